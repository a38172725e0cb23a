/*
 * Turns the command line into an APP_OPTIONS. parse_options splits each argument into a name and a
 * value, tries it as a flag, and otherwise passes it to set_value_option, which checks the value.
 * Everything is collected in a local record and copied out only once the whole line is accepted,
 * so help or an error leaves the caller's options unchanged.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

APP_OPTIONS app_options;

constexpr int64_t MAX_SIZE = 16384;

const char *options_usage() {
    return "usage: demo [options]\n"
           "  --headless         render offscreen, without a window (automatic without a display)\n"
           "  --size WxH         client size in pixels (default: the desktop work area)\n"
           "  --frames N         quit after N presented frames\n"
           "  --fixed-time       advance the clock by exactly one step per iteration (reproducible runs)\n"
           "  --screenshot FILE  write the last presented frame as a PNG\n"
           "  --capture-dir DIR  save right-click captures as PNG files in DIR\n"
           "  --stats            print frame and step timing and GL call counts at exit\n"
           "  --help             show this text\n";
}

// A whole decimal number in [1, max]; nothing else, no sign, no trailing text.
static bool parse_count(const char *text, int64_t max, int64_t *out) {
    // strtoll would accept leading spaces and a sign, and would stop quietly at trailing text, so
    // anything but digits is refused first.
    if (!*text || strspn(text, "0123456789") != strlen(text))
        return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (errno != 0 || value < 1 || value > max)
        return false;
    *out = value;
    return true;
}

// Splits at the first x: "800x600x2" leaves "600x2" as the height, which parse_count refuses. The
// outputs are written only when both halves are valid, and MAX_SIZE keeps them within int.
static bool parse_size(const std::string &text, int *width, int *height) {
    size_t x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !parse_count(text.substr(0, x).c_str(), MAX_SIZE, &w) ||
        !parse_count(text.substr(x + 1).c_str(), MAX_SIZE, &h))
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

// Returns the field to set, or null when the name is not a flag and may be an option with a value.
static bool *flag_option(APP_OPTIONS *o, const std::string &name) {
    if (name == "--headless")
        return &o->headless;
    if (name == "--fixed-time")
        return &o->fixed_time;
    if (name == "--stats")
        return &o->stats;
    return nullptr;
}

// The last branch serves both --screenshot and --capture-dir, as parse_options lets no other name
// through. An empty value never gets that far.
static bool set_value_option(APP_OPTIONS *o, const std::string &name, const std::string &value,
                             std::string *error) {
    if (name == "--size") {
        if (parse_size(value, &o->width, &o->height))
            return true;
        *error = "--size expects WxH with both between 1 and 16384, not '" + value + "'";
    } else if (name == "--frames") {
        if (parse_count(value.c_str(), INT64_MAX, &o->frames))
            return true;
        *error = "--frames expects a positive whole number, not '" + value + "'";
    } else if (value.empty()) {
        *error = "option " + name + " needs a non-empty value";
    } else {
        (name == "--screenshot" ? o->screenshot : o->capture_dir) = value;
        return true;
    }
    return false;
}

OPTIONS_RESULT parse_options(int argc, const char *const *argv, APP_OPTIONS *options, std::string *error) {
    APP_OPTIONS parsed;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i], name = arg, value;
        size_t equals = arg.find('=');
        // Only arguments starting with "--" are split, so "a=b" stays whole in the error message.
        // The first equals sign counts: "--screenshot=a=b.png" gives the value "a=b.png".
        bool inline_value = arg.rfind("--", 0) == 0 && equals != std::string::npos; // --name=value
        if (inline_value) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // Ends parsing at once, so mistakes after --help go unreported while an earlier one has
        // already returned an error.
        if (name == "--help" || name == "-h")
            return OPTIONS_HELP;
        if (bool *flag = flag_option(&parsed, name)) {
            if (inline_value) {
                *error = "option " + name + " takes no value";
                return OPTIONS_ERROR;
            }
            *flag = true;
            continue;
        }
        // Checked before a value is fetched, so an unknown last option is reported as unknown, not
        // as lacking a value.
        if (name != "--size" && name != "--frames" && name != "--screenshot" && name != "--capture-dir") {
            *error = arg[0] == '-' ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
            return OPTIONS_ERROR;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                *error = "option " + name + " needs a value";
                return OPTIONS_ERROR;
            }
            // Takes the next argument whatever it looks like, and the increment keeps the loop
            // from parsing it again as an option.
            value = argv[++i];
        }
        if (!set_value_option(&parsed, name, value, error))
            return OPTIONS_ERROR;
    }
    *options = parsed;
    return OPTIONS_RUN;
}
