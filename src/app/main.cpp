#include <cstdio>
#include <string>

#include "app/engine_init.h"
#include "runtime/main_loop.h"
#include "runtime/options.h"
#include "runtime/resources.h"
#include "runtime/startup.h"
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
    if (!engine_enter("demo", &app_options, true, {"data"}, ENGINE_PACKAGE_RESOURCES)) return 1;
    engine_init();
    raise_process_priority();
    window_show(display_info->window_index);
    return run_main_loop(app_options);
}
