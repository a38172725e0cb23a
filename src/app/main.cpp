#include <cstdio>
#include <string>

#include "app/engine_init.h"
#include "runtime/main_loop.h"
#include "runtime/options.h"
#include "runtime/resources.h"
#include "runtime/startup.h"
#include "runtime/startup_phases.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    std::string error;
    switch (parse_options(argc, argv, &app_options, &error)) {
    case OPTIONS_HELP: fputs(options_usage(), stdout); return 0;
    case OPTIONS_ERROR: fprintf(stderr, "demo: %s (see --help)\n", error.c_str()); return 2;
    case OPTIONS_RUN: break;
    }
    // The demo reads data/, shaders/ and sfx.wav relative to where it runs: from elsewhere it
    // moves to the source tree above its build directory or to its installed share/engine, and
    // without them it does not start.
    if (!app_options.screenshot.empty()) app_options.screenshot = absolute_path(app_options.screenshot);
    if (!app_options.capture_dir.empty()) app_options.capture_dir = absolute_path(app_options.capture_dir);
    if (!enter_program_resources("demo", {"data"})) return 1;
    startup_phases_begin();
    if (app_options.fixed_time) clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    if (!platform_init(app_options)) return 1;
    if (!app_options.headless && !display_available() && app_options.frames == 0)
        fprintf(stderr, "demo: no display: rendering headless until interrupted (--frames N stops after N frames)\n");
    input_init();
    engine_init();
    raise_process_priority();
    window_show(display_info->window_index);
    return run_main_loop(app_options);
}
