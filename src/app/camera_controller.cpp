#include "app/camera_controller.h"

#include <cmath>

#include "app/demo_scene.h"
#include "model/model.h"
#include "platform/input.h"
#include "render/render_world.h"
#include "scene/scene.h"

CAMERA_CONTROLLER camera_controller;

constexpr double NUDGE = 0.25;

// position += axis * factor, each product in double precision, each sum stored as float.
static void nudge(VEC3 &position, const VEC3 &axis, double factor) {
    position.x = (float)((double)position.x + (double)axis.x * factor);
    position.y = (float)((double)position.y + (double)axis.y * factor);
    position.z = (float)((double)position.z + (double)axis.z * factor);
}

static void set_cursor_shown(bool shown) {
    if (camera_controller.cursor_shown == shown) return;
    cursor_show(shown);
    camera_controller.cursor_shown = shown;
}

// The left button captures the cursor at the point it went down until it is released. A press
// that fell in an iteration without a step was not seen; the held button then captures at once,
// at the cursor's current place, rather than leaving the cursor free until the release.
static void capture_cursor() {
    CAMERA_CONTROLLER &c = camera_controller;
    const bool held = mouse_state.held[MOUSE_BUTTON_LEFT];
    if (held && (mouse_state.pressed[MOUSE_BUTTON_LEFT] || c.capture_x == -1)) {
        c.capture_x = mouse_state.x;
        c.capture_y = mouse_state.y;
        set_cursor_shown(false);
    } else if (held) {
        pin_cursor(c.capture_x, c.capture_y);
    } else if (c.capture_x != -1) {
        pin_cursor(c.capture_x, c.capture_y);
        c.capture_x = -1;
        set_cursor_shown(true);
    }
}

void camera_controller_step() {
    CAMERA_CONTROLLER &c = camera_controller;
    CAMERA3D *camera = demo_scene.app_camera;

    c.orbit_time = (float)((double)c.orbit_time + 0.0047);
    const float t = c.orbit_time;
    // The products are formed in double and rounded once to single: 1.4f * t would round 1.4 first
    // and land one unit in the last place off in about one step in seven.
    const float t14 = (float)(1.4 * t), t25 = (float)(2.5 * t);
    camera->position = {std::cos(t14) * 20, std::sin(t25) * 2 * 4.5f, std::sin(t) * 2 + 2};

    if (mouse_state.pressed[MOUSE_BUTTON_RIGHT]) demo_scene.world->capture_requested = true;

    capture_cursor();

    const VEC3 &teapot = demo_scene.teapot_model->position;
    engine.current_camera->target = {-teapot.x, -teapot.y, -teapot.z};
    engine.current_camera->look_at = true;

    VEC3 &position = camera->position;
    nudge(position, camera->axis_x, -NUDGE * pad_state.left_stick[0]);
    nudge(position, camera->axis_z, NUDGE * pad_state.left_stick[1]);
    if (keyboard_state.held[KEY_A])
        nudge(position, camera->axis_x, NUDGE);
    else if (keyboard_state.held[KEY_D])
        nudge(position, camera->axis_x, -NUDGE);
    if (keyboard_state.held[KEY_W])
        nudge(position, camera->axis_z, NUDGE);
    else if (keyboard_state.held[KEY_S])
        nudge(position, camera->axis_z, -NUDGE);
    if (keyboard_state.held[KEY_SPACE]) nudge(position, camera->axis_y, -NUDGE);
    if (pad_state.button_a) nudge(position, camera->axis_y, -NUDGE);
    if (pad_state.button_b) nudge(position, camera->axis_y, NUDGE);
}
