#include "app/engine_init.h"

#include <cstdio>

#include "app/camera_controller.h"
#include "app/demo_scene.h"
#include "platform/platform.h"
#include "render/render_world.h"
#include "runtime/engine_start.h"
#include "runtime/main_loop.h"

void engine_init() {
    window_set_title(display_info->window_index, "engine demo");
    camera_controller.cursor_shown = true;
    engine_start(build_demo_scene); // the scene also starts the background sound
    app_program.update_step = update_step;
    app_program.render_frame = render_frame;
    app_program.handle_input = nullptr;
    app_program.world = demo_scene.world;
    printf("\nPOST-IT: Se ignora la camara de la escena (si hay)");
    fflush(stdout);
    CAMERA3D *camera = add_camera(demo_scene.world); // the world's active camera from now on
    camera->position = {0, 0, 0};
    double aspect = camera->viewport[3] > 0 ? double(camera->viewport[2]) / camera->viewport[3] : 1.0;
    set_perspective(camera, 60, aspect, camera->near_plane, camera->far_plane);
    demo_scene.app_camera = camera;
}
