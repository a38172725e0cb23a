/*
 * Draws one frame from back to front in call order: the clear, the grid and axes, the world, then
 * the statistics overlay on top.
 */
#include "app/demo_scene.h"
#include "app/engine_init.h"
#include "runtime/engine_start.h"
#include "gpu/state_cache.h"
#include "platform/display.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "render/stats_overlay.h"

void render_frame() {
    const float *c = display_info->clear_color;
    // Alpha is fixed at 1; only the colour comes from the display settings.
    set_clear_color(c[0], c[1], c[2], 1.0f);
    clear_frame();
    draw_grid();
    draw_axes();
    draw_world(demo_scene.world);
    stats_draw_overlay(app_fonts->current_face); // nothing unless F1 turned it on
}
