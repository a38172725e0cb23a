#include "app/engine_init.h"

#include <cstdio>

#include "app/demo_scene.h"
#include "app/main_loop.h"
#include "app/startup_phases.h"
#include "render/font.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "scene/scene.h"

FONT_LIBRARY *app_fonts = nullptr;

void engine_start(void (*build_scene)()) {
    renderer_init();
    startup_phase_end("shaders");
    build_scene();
    app_fonts = font_library_create();
    font_open_default(app_fonts);
    line_primitive_create();
    startup_phase_end("font and lines");
}

void engine_init() {
    engine_start(build_demo_scene); // the scene also starts the background sound
    app_program.update_step = update_step;
    app_program.render_frame = render_frame;
    app_program.handle_input = nullptr;
    printf("\nPOST-IT: Se ignora la camara de la escena (si hay)");
    fflush(stdout);
    CAMERA3D *camera = add_camera(); // the world's active camera from now on
    camera->position = {0, 0, 0};
    double aspect = camera->viewport[3] > 0 ? double(camera->viewport[2]) / camera->viewport[3] : 1.0;
    set_perspective(camera, 60, aspect, camera->near_plane, camera->far_plane);
    demo_scene.app_camera = camera;
}
