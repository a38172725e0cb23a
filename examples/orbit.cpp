// Opens any model file the engine reads and orbits it: it turns on its own, a left drag turns it,
// the wheel zooms, Escape quits. Without a display it renders offscreen; --frames N ends the run.
#include "engine.h"

static RENDER_WORLD *world;
static CAMERA3D *camera;
static LIGHT *light;
static ORBIT orbit;

static void handle_input() {
    if (mouse_state.held[MOUSE_BUTTON_LEFT]) orbit_turn(&orbit, mouse_state.dx, mouse_state.dy);
    orbit_zoom(&orbit, mouse_state.wheel_up - mouse_state.wheel_down);
}

static void update_step() {
    if (!mouse_state.held[MOUSE_BUTTON_LEFT]) orbit.yaw += 0.01f;
    orbit_place(orbit, camera, light); // the light at the eye
    world_update(world);
}

int main(int argc, char **argv) {
    const ENGINE_OPENED opened = engine_open(argc, argv, {"orbit", "FILE"});
    if (!opened.run) return opened.exit_code;
    world = render_world_new();
    auto loaded = load_model(opened.arguments[0].c_str());
    if (!loaded.tree) return 1; // the loader said why on stderr
    MODEL3D *model = world_add_model(world, std::move(loaded.tree), nullptr);
    camera = add_camera(world);
    light = add_light(world);
    light->type = LIGHT_TYPE_POINT;
    light->color[0] = light->color[1] = light->color[2] = 1;
    for (int i = 0; i < 3; i++) world->ambient[i] = 0.2f;
    world->box_outlines = false;
    orbit.pitch = 0.4f;
    orbit_frame(&orbit, model_tree_bounds(model), double(camera->viewport[2]) / camera->viewport[3]);
    app_program.handle_input = handle_input;
    app_program.update_step = update_step;
    const int status = engine_run(world);
    render_world_destroy(world);
    engine_close();
    return status;
}
