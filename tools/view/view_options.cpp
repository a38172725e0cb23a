#include "view_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/collada/collada.h"

const char *view_usage() {
    static const std::string usage =
        std::string("usage: view [options] FILE...\n"
                    "Shows each FILE (a COLLADA .dae document, a glTF .gltf or .glb file, or any other name as a\n"
                    "binary model file unless its first bytes say glTF or XML) framed\n"
                    "on the reference grid. With --headless --screenshot it is a thumbnail maker: the same file\n"
                    "and options give the same picture on every run (exit 1 when the file was refused).\n"
                    "\n") +
        app_options_usage("  --size WxH|N       client size in pixels, N for a square N x N picture as thumbnailers\n"
                          "                     ask for one (default: the desktop work area)\n") +
        "  --steps N          advance the animation N update steps before the first frame\n"
        "  --yaw DEG          orbit angle about the vertical for the first frame (default 35)\n"
        "  --pitch DEG        orbit angle above the horizon for the first frame (default 20)\n"
        "  --skeleton         start with the skeleton shown\n"
        "  --boxes            start with the bounding boxes shown\n"
        "  --wireframe        start in wireframe\n"
        "  --no-grid          start without the grid and axes\n"
        "  --background R,G,B the clear colour, each from 0 to 1 (default 0.16,0.17,0.2)\n"
        "  --background environment  the environment drawn behind the model\n"
        "  --environment FILE a Radiance .hdr image whose light is the only light on the model\n"
        "                     besides the file's own lights (E turns the viewer's own light on\n"
        "                     and off, O the file's)\n"
        "  --conventions auto|engine|schema  how COLLADA documents are read: auto (the default)\n"
        "                     picks engine for the engine's own documents, schema for any other\n"
        "  --clip N           the animation a glTF file plays, or the clip of a COLLADA document\n"
        "                     under schema conventions, counted from 0 (default 0; a clip the file\n"
        "                     does not offer is refused)\n"
        "  --help             show this text\n"
        "\n"
        "Mouse: left drag orbits, right or middle drag pans, the wheel zooms.\n"
        "Keys: F frame again, Space pause, Left/Right one keyframe while paused, Home restart,\n"
        "K skeleton, B boxes, L wireframe, T textures, G grid and axes, E the viewer's light, O the file's\n"
        "lights, N/P next/previous file, C/Shift+C next/previous clip, [ and ] half or double speed,\n"
        "drag the time bar to seek,\n"
        "F5 reload shaders, F1 overlay, F12 screenshot, Escape quit. Dropping a file opens it.\n";
    return usage.c_str();
}

static OPTION_KIND view_option_kind(const std::string &name) {
    if (name == "--skeleton" || name == "--boxes" || name == "--wireframe" || name == "--no-grid") return OPTION_FLAG;
    if (name == "--steps" || name == "--yaw" || name == "--pitch" || name == "--conventions" || name == "--clip" ||
        name == "--background" || name == "--environment")
        return OPTION_VALUE;
    return app_option_kind(name);
}

static bool set_view_option(VIEW_OPTIONS *o, const std::string &name, const std::string &value, std::string *error) {
    if (name == "--skeleton")
        o->skeleton = true;
    else if (name == "--boxes")
        o->boxes = true;
    else if (name == "--wireframe")
        o->wireframe = true;
    else if (name == "--no-grid")
        o->grid = false;
    else if (name == "--environment")
        o->environment = value;
    else if (name == "--background" && value == "environment")
        o->environment_background = true;
    else if (name == "--background") {
        float rgb[3] = {0, 0, 0};
        char extra = 0;
        if (sscanf(value.c_str(), "%f,%f,%f%c", &rgb[0], &rgb[1], &rgb[2], &extra) == 3 &&
            std::all_of(rgb, rgb + 3, [](float c) { return c >= 0 && c <= 1; })) {
            std::copy(rgb, rgb + 3, o->background);
            o->environment_background = false;
            return true;
        }
        *error = "--background expects R,G,B with each from 0 to 1 or environment, not '" + value + "'";
        return false;
    } else if (name == "--steps") {
        if (parse_whole(value.c_str(), 0, 100000000, &o->steps)) return true;
        *error = "--steps expects a whole number from 0 to 100000000, not '" + value + "'";
        return false;
    } else if (name == "--clip") {
        int64_t clip = 0;
        if (parse_whole(value.c_str(), 0, 1000000, &clip)) {
            o->clip = (int)clip;
            return true;
        }
        *error = "--clip expects a whole number from 0, not '" + value + "'";
        return false;
    } else if (name == "--conventions") {
        if (parse_conventions(value.c_str(), &o->conventions)) return true;
        *error = "--conventions takes auto, engine or schema, not '" + value + "'";
        return false;
    } else if (name == "--yaw" || name == "--pitch") {
        float *angle = name == "--yaw" ? &o->yaw : &o->pitch;
        if (parse_real(value, angle) && std::fabs(*angle) <= 360) return true;
        *error = name + " expects degrees from -360 to 360, not '" + value + "'";
        return false;
    } else if (name == "--size" && !value.empty() && value.find('x') == std::string::npos) {
        return set_app_option(&o->app, name, value + "x" + value, error); // a thumbnailer's square side
    } else {
        return set_app_option(&o->app, name, value, error);
    }
    return true;
}

OPTIONS_RESULT parse_view_options(int argc, const char *const *argv, VIEW_OPTIONS *options, std::string *error) {
    // Starts from the defaults, not from what *options holds, so a successful parse overwrites
    // anything set there earlier.
    VIEW_OPTIONS parsed;
    OPTIONS_RESULT result = walk_command_line(
        argc, argv, view_option_kind,
        [&parsed](const std::string &name, const std::string &value, std::string *why) {
            return set_view_option(&parsed, name, value, why);
        },
        &parsed.files, error);
    // Tested after the walk, since FILE may come after --screenshot on the command line. An
    // earlier error or a request for help skips the test and keeps its own result.
    if (result == OPTIONS_RUN && !parsed.app.screenshot.empty() && parsed.files.empty()) {
        *error = "--screenshot needs a FILE to show";
        result = OPTIONS_ERROR;
    }
    // For help or an error the caller's options stay as they were.
    if (result == OPTIONS_RUN) *options = parsed;
    return result;
}
