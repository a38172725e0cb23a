#include "app/demo_scene.h"
#include "app/engine_init.h"
#include "runtime/engine_start.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "render/stats_overlay.h"

void render_frame() {
    begin_frame();
    draw_grid();
    draw_axes();
    draw_world(demo_scene.world);
    stats_draw_overlay(app_fonts->current_face); // nothing unless F1 turned it on
}
