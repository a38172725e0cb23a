#include "runtime/engine_start.h"

#include "render/font.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "runtime/startup_phases.h"

FONT_LIBRARY *app_fonts = nullptr;

void engine_start(void (*build_scene)()) {
    renderer_init();
    startup_phase_end("shaders");
    if (build_scene) build_scene();
    app_fonts = font_library_create();
    font_open_default(app_fonts);
    line_primitive_create();
    startup_phase_end("font and lines");
}
