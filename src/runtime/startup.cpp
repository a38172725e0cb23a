#include "runtime/startup.h"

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
