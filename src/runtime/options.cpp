#include "runtime/options.h"

#include <cstdint>

#include "platform/image/picture_write.h"

APP_OPTIONS app_options;

const char *const APP_SIZE_USAGE = "  --size WxH         client size in pixels (default: the desktop work area)\n";

std::string app_options_usage(const char *size_line) {
    return std::string("  --headless         render offscreen, without a window (automatic without a display)\n") +
           size_line +
           "  --frames N         quit after N presented frames\n"
           "  --fixed-time       advance the clock by exactly one step per iteration (reproducible runs)\n"
           "  --screenshot FILE  write the last presented frame as FILE.png, or as JPEG for .jpg or .jpeg\n"
           "  --capture-dir DIR  save captures as PNG files in DIR\n"
           "  --stats            print frame and step timing and GL call counts at exit\n";
}

const char *options_usage() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string usage =
        std::string("usage: demo [options]\n") + app_options_usage() + "  --help             show this text\n";
    return usage.c_str();
}

OPTION_KIND app_option_kind(const std::string &name) {
    if (name == "--headless" || name == "--fixed-time" || name == "--stats") return OPTION_FLAG;
    if (name == "--size" || name == "--frames" || name == "--screenshot" || name == "--capture-dir")
        return OPTION_VALUE;
    return OPTION_UNKNOWN;
}

bool set_app_option(APP_OPTIONS *o, const std::string &name, const std::string &value, std::string *error) {
    if (name == "--headless")
        o->headless = true;
    else if (name == "--fixed-time")
        o->fixed_time = true;
    else if (name == "--stats")
        o->stats = true;
    else if (name == "--size") {
        if (parse_size(value, &o->width, &o->height)) return true;
        *error = "--size expects WxH with both between 1 and 16384, not '" + value + "'";
        return false;
    } else if (name == "--frames") {
        if (parse_whole(value.c_str(), 1, INT64_MAX, &o->frames)) return true;
        *error = "--frames expects a positive whole number, not '" + value + "'";
        return false;
    } else if (value.empty()) {
        *error = "option " + name + " needs a non-empty value";
        return false;
    } else if (name == "--screenshot" && picture_format_of(value.c_str()) == PICTURE_FORMAT::NONE) {
        *error = "--screenshot writes FILE.png, .jpg or .jpeg, not '" + value + "'";
        return false;
    } else {
        (name == "--screenshot" ? o->screenshot : o->capture_dir) = value;
    }
    return true;
}

OPTIONS_RESULT parse_options(int argc, const char *const *argv, APP_OPTIONS *options, std::string *error) {
    APP_OPTIONS parsed;
    // The null argument list makes a stray word such as "demo scene" an error.
    const OPTIONS_RESULT result = walk_command_line(
        argc, argv, app_option_kind,
        [&parsed](const std::string &name, const std::string &value, std::string *why) {
            return set_app_option(&parsed, name, value, why);
        },
        nullptr, error);
    // Options are collected in a local copy, so after help or an error the caller's options are
    // unchanged, even if some were already parsed.
    if (result == OPTIONS_RUN) *options = parsed;
    return result;
}
