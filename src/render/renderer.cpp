#include "render/renderer.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/state_cache.h"
#include "platform/display.h"
#include "platform/file.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

// Without its shaders every program would fail and every picture be black: a program that starts
// the renderer in a directory without them (engine_open moves to one that holds them) ends here.
static void refuse_without_shaders() {
    const std::vector<std::string> files = program_set_files();
    const std::string *missing = first_unreadable(".", files);
    if (!missing) return;
    std::error_code error;
    fprintf(stderr,
            "renderer: cannot read %s in %s (engine_open finds the resource directory, "
            "set_resource_directory names it)\n",
            missing->c_str(), std::filesystem::current_path(error).c_str());
    exit(1);
}

void renderer_init() {
    refuse_without_shaders();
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
