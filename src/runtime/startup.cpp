#include "runtime/startup.h"

#include <cstdio>

#include "runtime/main_loop.h"
#include "runtime/resources.h"
#include "runtime/startup_phases.h"
#include "runtime/step_gate.h"
#include "platform/platform.h"

bool platform_init(const APP_OPTIONS &options, bool sound_effects) {
    register_window_class(options.headless);
    // Standard output already is the console here.
    if (!create_display(options.width, options.height)) return false;
    startup_phase_end("context");
    keyboard_create();
    mouse_create();
    if (sound_effects) init_sound_effects(); // without effects the program runs on silently
    step_gate_start();
    startup_phase_end("input and sound");
    return true;
}

void input_init() {
    quit_requested = false;
    input_timer = timer_create();
}

bool engine_enter(const char *name, APP_OPTIONS *options, bool sound_effects,
                  const std::vector<std::string> &also_needed, const char *package) {
    // Every path the engine reads is relative to the resource directory: the program's own become absolute first.
    if (!options->screenshot.empty()) options->screenshot = absolute_path(options->screenshot);
    if (!options->capture_dir.empty()) options->capture_dir = absolute_path(options->capture_dir);
    if (!enter_resources(name, also_needed, package)) return false;
    startup_phases_begin();
    if (options->fixed_time) clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    if (!platform_init(*options, sound_effects)) return false;
    if (!options->headless && !display_available() && options->frames == 0)
        fprintf(stderr, "%s: no display: rendering headless until interrupted (--frames N stops after N frames)\n",
                name);
    input_init();
    return true;
}
