// The front door's start-up and main loop, for a program on engine.h: from the command line to a
// window (an offscreen context where there is no display), input, sound and the renderer in one
// call, and a main loop that steps and draws one world unless the program says otherwise.
#pragma once
#include <string>
#include <vector>

#include "runtime/resources.h"

struct RENDER_WORLD;

struct ENGINE_DESC {
    const char *name = "program"; // the program's name, which starts its messages
    const char *arguments = "";   // what its usage line shows after [options] ("FILE"); "": none taken
    bool sound_effects = true;    // false: sfx.wav and the effect voices are left alone
    bool headless = false;        // offscreen even where there is a display (a thumbnail maker)
};

struct ENGINE_OPENED {
    bool run = false;                   // false: main returns exit_code; the usage or the reason was printed
    int exit_code = 0;                  // 0 after --help, 2 for a wrong command line, 1 when it cannot start
    std::vector<std::string> arguments; // the other arguments of the command line, made absolute paths
};

// The run options into app_options (--headless, --size, --frames, --fixed-time, --screenshot,
// --capture-dir, --stats), the resource directory (the calling program's package is the last
// place looked in), the platform (window, input, sound, step clock), then engine_start: renderer,
// fonts, lines. The program makes its world after it.
ENGINE_OPENED engine_open_from(int argc, char **argv, const ENGINE_DESC &desc, const char *package);
static inline ENGINE_OPENED engine_open(int argc, char **argv, const ENGINE_DESC &desc = {}) {
    return engine_open_from(argc, argv, desc, ENGINE_PACKAGE_RESOURCES);
}

// The main loop over world until Escape, a close or --frames, with the screenshot written at the
// end. What app_program leaves null is done for the program: each step world_update(world), each
// frame begin_frame and draw_world(world). Returns main's exit code.
int engine_run(RENDER_WORLD *world);

// The end of a run: the fonts and the sound released. The window and its context end with the process.
void engine_close();
