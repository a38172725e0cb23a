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
#include "runtime/startup_phases.h"

static ENGINE_OPENED refused(int exit_code) {
    ENGINE_OPENED opened;
    opened.exit_code = exit_code;
    return opened;
}

ENGINE_OPENED engine_open_from(int argc, char **argv, const ENGINE_DESC &desc, const char *package) {
    startup_phases_begin();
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
    // Every path the engine reads is relative to the resource directory: the program's own become absolute first.
    for (std::string &argument : opened.arguments) argument = absolute_path(argument);
    if (!parsed.screenshot.empty()) parsed.screenshot = absolute_path(parsed.screenshot);
    if (!parsed.capture_dir.empty()) parsed.capture_dir = absolute_path(parsed.capture_dir);
    parsed.headless = parsed.headless || desc.headless;
    app_options = parsed;
    if (!enter_resources(desc.name, {}, package)) return refused(1);
    if (app_options.fixed_time) clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    if (!platform_init(app_options, desc.sound_effects)) return refused(1);
    input_init();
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
