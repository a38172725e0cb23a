// view: a model viewer on the engine. Opens each FILE with the engine's readers, frames it on the
// reference grid and runs the engine's main loop; headless with --screenshot it makes thumbnails.
#include <cstdio>
#include <string>

#include "runtime/engine_start.h"
#include "runtime/main_loop.h"
#include "runtime/resources.h"
#include "runtime/startup.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "viewer.h"

// Headless without a frame count or a picture named, the viewer makes a thumbnail here.
static const char *const DEFAULT_THUMBNAIL = "view.png";

int main(int argc, char **argv) {
    VIEW_OPTIONS &options = viewer.options;
    std::string error;
    switch (parse_view_options(argc, argv, &options, &error)) {
    case OPTIONS_HELP: fputs(view_usage(), stdout); return 0;
    case OPTIONS_ERROR: fprintf(stderr, "view: %s (see --help)\n", error.c_str()); return 2;
    case OPTIONS_RUN: break;
    }
    APP_OPTIONS &app = options.app;
    const bool headless = app.headless || !display_available();
    if (headless) reserve_heap_in_huge_pages(); // a thumbnail: one tree built, one frame drawn, then out
    if (options.files.empty() && headless) {
        fputs(view_usage(), stderr);
        return 2;
    }
    const bool default_thumbnail = headless && app.frames == 0 && app.screenshot.empty();
    if (default_thumbnail) app.screenshot = DEFAULT_THUMBNAIL;
    for (std::string &file : options.files) file = absolute_path(file);
    if (!options.environment.empty()) options.environment = absolute_path(options.environment);
    viewer.capture_dir = absolute_path(app.capture_dir.empty() ? "." : app.capture_dir);
    app.capture_dir.clear(); // no right-click captures: the right button pans
    // Headless runs repeat exactly: one step per iteration, and a thumbnail is one frame.
    if (headless) app.fixed_time = true;
    if (!app.screenshot.empty() && app.frames == 0) app.frames = 1;
    if (!engine_enter("view", &app, false, {}, ENGINE_PACKAGE_RESOURCES)) return 1;
    engine_start(build_view_scene);
    if (!use_view_environment()) return 1;
    app_program.update_step = view_update_step;
    app_program.render_frame = view_render_frame;
    app_program.handle_input = view_handle_input;
    app_program.world = viewer.world;
    // A run that counts frames or writes a picture waits for its file, so that every run draws the
    // same frames; one on screen shows the file loading.
    const bool wait = headless || app.fixed_time || app.frames > 0 || !app.screenshot.empty();
    if (wait && !view_file(0) && !app.screenshot.empty()) return 1; // the loader said why on stderr
    if (!wait) view_file_in_background(0);
    window_show(display_info->window_index);
    const int status = run_main_loop(app);
    if (default_thumbnail && status == 0) printf("view: wrote %s\n", app.screenshot.c_str());
    return status;
}
