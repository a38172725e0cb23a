// The demo's command line. With no arguments the demo runs as the plain program: a window on
// the work area, real time, an endless loop until Escape or close. The options that shape a run
// of the main loop are shared with the other programs on it.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/command_line.h"

struct APP_OPTIONS {
    bool headless = false;     // offscreen rendering even where there is a display
    int width = 0, height = 0; // client size; 0: the work area
    int64_t frames = 0;        // quit after this many presented frames; 0: no limit
    bool fixed_time = false;   // every iteration advances the clock by exactly one step
    std::string screenshot;    // PNG or JPEG (by its ending) of the last presented frame, written at exit
    std::string capture_dir;   // where captures are saved
    bool stats = false;        // frame/step timing and GL call counts at exit
};

extern APP_OPTIONS app_options; // as main parsed them, for the parts that act on them

// The main loop's options: which names they are, and storing one.
OPTION_KIND app_option_kind(const std::string &name);
bool set_app_option(APP_OPTIONS *options, const std::string &name, const std::string &value, std::string *error);
// Their lines of a usage text; a program that reads --size its own way gives its own line for it.
extern const char *const APP_SIZE_USAGE;
std::string app_options_usage(const char *size_line = APP_SIZE_USAGE);

// On OPTIONS_ERROR, error holds one line saying what is wrong and options is untouched.
OPTIONS_RESULT parse_options(int argc, const char *const *argv, APP_OPTIONS *options, std::string *error);
const char *options_usage();
