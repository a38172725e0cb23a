#include "runtime/engine_open.h"

#include <cstdio>

#include "platform/platform.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/renderer.h"
#include "render/render_world.h"
#include "runtime/engine_start.h"
#include "runtime/main_loop.h"
#include "runtime/options.h"
#include "runtime/startup.h"

static ENGINE_OPENED refused(int exit_code) {
    ENGINE_OPENED opened;
    opened.exit_code = exit_code;
    return opened;
}

ENGINE_OPENED engine_open_from(int argc, char **argv, const ENGINE_DESC &desc, const char *package) {
    ENGINE_OPENED opened;
    APP_OPTIONS parsed;
    std::string error;
    const bool takes_arguments = desc.arguments[0] != '\0';
    const OPTIONS_RESULT result = walk_command_line(
        argc, argv, app_option_kind,
        [&parsed](const std::string &name, const std::string &value, std::string *why) {
            return set_app_option(&parsed, name, value, why);
        },
        takes_arguments ? &opened.arguments : nullptr, &error);
    if (result == OPTIONS_HELP) {
        printf("usage: %s [options]%s%s\n%s  --help             show this text\n", desc.name,
               takes_arguments ? " " : "", desc.arguments, app_options_usage().c_str());
        return refused(0);
    }
    if (result == OPTIONS_ERROR) {
        fprintf(stderr, "%s: %s (see --help)\n", desc.name, error.c_str());
        return refused(2);
    }
    if (takes_arguments && opened.arguments.empty()) {
        fprintf(stderr, "%s: %s expected (see --help)\n", desc.name, desc.arguments);
        return refused(2);
    }
    // The files named become absolute before the resource directory is entered.
    for (std::string &argument : opened.arguments) argument = absolute_path(argument);
    parsed.headless = parsed.headless || desc.headless;
    app_options = parsed;
    if (!engine_enter(desc.name, &app_options, desc.sound_effects, {}, package)) return refused(1);
    engine_start(nullptr);
    window_show(display_info->window_index);
    opened.run = true;
    return opened;
}

static RENDER_WORLD *run_world = nullptr; // engine_run's, for the step and frame it supplies

static void update_world() { world_update(run_world); }

static void draw_run_world() {
    begin_frame();
    draw_world(run_world);
}

int engine_run(RENDER_WORLD *world) {
    run_world = world;
    app_program.world = world;
    if (!app_program.update_step) app_program.update_step = update_world;
    if (!app_program.render_frame) app_program.render_frame = draw_run_world;
    return run_main_loop(app_options);
}

void engine_close() {
    if (app_fonts) font_library_destroy(app_fonts);
    app_fonts = nullptr;
    sound_shutdown();
}
