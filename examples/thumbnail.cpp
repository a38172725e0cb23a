// Writes a picture of any model file the engine reads, offscreen whether or not there is a
// display: thumbnail FILE OUT.png [--size WxH].
#include <cstdio>

#include "engine.h"

int main(int argc, char **argv) {
    ENGINE_DESC desc;
    desc.name = "thumbnail";
    desc.arguments = "FILE OUT.png";
    desc.headless = true;
    desc.sound_effects = false;
    const ENGINE_OPENED opened = engine_open(argc, argv, desc);
    if (!opened.run) return opened.exit_code;
    if (opened.arguments.size() != 2) {
        fprintf(stderr, "thumbnail: FILE OUT.png expected (see --help)\n");
        return 2;
    }
    RENDER_WORLD *world = render_world_new();
    MODEL3D *model = world_add_model(world, load_model(opened.arguments[0].c_str()).tree, nullptr);
    if (!model) return 1; // the loader said why on stderr
    CAMERA3D *camera = add_camera(world);
    LIGHT *light = add_light(world);
    light->type = LIGHT_TYPE_POINT;
    light->color[0] = light->color[1] = light->color[2] = 1;
    for (int i = 0; i < 3; i++) world->ambient[i] = 0.2f;
    world->box_outlines = false;
    for (int i = 0; i < 3; i++) display_info->clear_color[i] = 0.25f;
    ORBIT orbit;
    orbit.yaw = 0.6f;
    orbit.pitch = 0.4f;
    orbit_frame(&orbit, model_tree_bounds(model), double(camera->viewport[2]) / camera->viewport[3]);
    orbit_place(orbit, camera, light);
    app_options.screenshot = opened.arguments[1]; // written after the one frame
    app_options.frames = 1;
    const int status = engine_run(world);
    render_world_destroy(world);
    engine_close();
    return status;
}
