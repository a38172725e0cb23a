// The viewer's command line: the main loop's options (size, frames, screenshot, ...) and its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/collada/collada.h"
#include "runtime/options.h"

constexpr float VIEW_BACKGROUND[3] = {0.16f, 0.17f, 0.2f};

struct VIEW_OPTIONS {
    APP_OPTIONS app;
    std::vector<std::string> files;
    int64_t steps = 0; // update steps before the first frame
    float yaw = 35;    // degrees about the vertical, 0: looking along -z
    float pitch = 20;  // degrees above the horizon
    bool skeleton = false;
    bool boxes = false;
    bool wireframe = false;
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::AUTO; // of a COLLADA import
    int clip = 0; // the animation a glTF file plays, or a COLLADA document's clip (schema conventions)
    bool grid = true;
    float background[3] = {VIEW_BACKGROUND[0], VIEW_BACKGROUND[1], VIEW_BACKGROUND[2]}; // clear colour, 0 to 1
    bool environment_background = false; // the environment drawn behind the model instead
    std::string environment;             // a Radiance .hdr file lighting the model; none: the studio
};

// On OPTIONS_ERROR, error holds one line saying what is wrong and options is untouched.
OPTIONS_RESULT parse_view_options(int argc, const char *const *argv, VIEW_OPTIONS *options, std::string *error);
const char *view_usage();
