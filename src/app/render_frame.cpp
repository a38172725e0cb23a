#include <GL/glew.h>

#include "app/demo_scene.h"
#include "app/engine_init.h"
#include "platform/display.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/state_cache.h"

void render_frame() {
    const float *c = display_info->clear_color;
    set_clear_color(c[0], c[1], c[2], 1.0f);
    glDepthMask(GL_TRUE); // the depth mask is never cached
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_grid();
    draw_axes();
    draw_world(demo_scene.world);
}
