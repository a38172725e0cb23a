#include "render/screen_space.h"

#include <GL/glew.h>

#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "platform/display.h"
#include "render/render_world.h"
#include "scene/scene.h"

void enter_2d_state() {
    const DISPLAY_INFO defaults;
    const DISPLAY_INFO &display = display_info ? *display_info : defaults;
    if (CAMERA3D *camera = engine.current_camera) {
        const float w = (float)display.virtual_width, h = (float)display.virtual_height;
        const MATRIX screen = {{2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}};
        stack_push(&camera->view_stack);
        stack_load(&camera->view_stack, screen);
        stack_push(&camera->projection_stack);
        stack_load_identity(&camera->projection_stack);
    }
    enter_2d_draw_state();
}

void leave_2d_state() {
    if (CAMERA3D *camera = engine.current_camera) {
        stack_pop(&camera->view_stack);
        stack_pop(&camera->projection_stack);
    }
    leave_2d_draw_state();
}

void enter_2d_draw_state() {
    set_culling(false);
    glDisable(GL_DEPTH_TEST);
    set_blend_alpha();
}

void leave_2d_draw_state() {
    set_blend_off();
    glEnable(GL_DEPTH_TEST);
    set_culling(true);
}
