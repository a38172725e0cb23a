#include "render/renderer.h"

#include <GL/glew.h>

#include "gpu/state_cache.h"
#include "platform/display.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

void renderer_init() {
    // On EGL glewInit reports an error (it looks for GLX) yet loads every entry point.
    glewInit();

    glEnable(GL_MULTISAMPLE);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_POLYGON_SMOOTH);
    glFrontFace(GL_CCW);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (int unit = 0; unit < 2; unit++) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    set_blend_off();
    set_culling(true);

    engine.matrix_stack = stack_create(MATRIX_STACK_SLOTS);
    build_programs();
    engine.default_camera = new CAMERA3D;
    engine.current_camera = engine.default_camera;
}

void clear_frame() {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void begin_frame() {
    const float *c = display_info->clear_color;
    set_clear_color(c[0], c[1], c[2], 1.0f);
    clear_frame();
}
