/*
 * Turns argument strings into option calls and checked numbers. The walker asks kind_of what a
 * name is, finds its value inline or in the next argument, and passes both to set, stopping at the
 * first failure. The parsers accept a string whole or not at all and write their outputs only on
 * success.
 */
#include "runtime/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

constexpr int64_t MAX_SIZE = 16384;

bool parse_whole(const char *text, int64_t min, int64_t max, int64_t *out) {
    // Refuses the empty string, and the signs and leading spaces that strtoll would accept.
    if (!*text || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    // On overflow strtoll returns the largest value, which would pass the range test when max is
    // INT64_MAX; errno tells the two apart.
    if (errno != 0 || value < min || value > max) return false;
    *out = value;
    return true;
}

bool parse_size(const std::string &text, int *width, int *height) {
    size_t x = text.find('x');
    int64_t w = 0, h = 0;
    // Splits at the first x: 1280x720 gives 1280 and 720, while 1x2x3 leaves "2x3" as the height
    // and fails the digit test.
    if (x == std::string::npos || !parse_whole(text.substr(0, x).c_str(), 1, MAX_SIZE, &w) ||
        !parse_whole(text.substr(x + 1).c_str(), 1, MAX_SIZE, &h))
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool parse_real(const std::string &text, float *out) {
    // The character set keeps out inf, nan, hexadecimal and leading spaces, all of which strtof
    // understands.
    if (text.empty() || strspn(text.c_str(), "+-.0123456789eE") != text.size()) return false;
    char *end = nullptr;
    const float value = strtof(text.c_str(), &end);
    // "1.5.2" stops at the second dot and is refused; 1e99 overflows to infinity and fails the
    // finite test.
    if (*end || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

OPTIONS_RESULT walk_command_line(int argc, const char *const *argv, const OPTION_KIND_OF &kind_of,
                                 const OPTION_SETTER &set, std::vector<std::string> *arguments, std::string *error) {
    // A pass of its own, so help wins even over a mistake earlier on the line.
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return OPTIONS_HELP;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i], name = arg, value;
        size_t equals = arg.find('=');
        bool inline_value = arg.rfind("--", 0) == 0 && equals != std::string::npos; // --name=value
        if (inline_value) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const OPTION_KIND kind = kind_of(name);
        if (kind == OPTION_UNKNOWN) {
            // A lone "-" counts as a plain argument.
            if (arg[0] == '-' && arg.size() > 1) {
                *error = "unknown option '" + arg + "'";
                return OPTIONS_ERROR;
            }
            if (!arguments) {
                *error = "unexpected argument '" + arg + "'";
                return OPTIONS_ERROR;
            }
            arguments->push_back(arg);
            continue;
        }
        if (kind == OPTION_FLAG && inline_value) {
            *error = "option " + name + " takes no value";
            return OPTIONS_ERROR;
        }
        if (kind == OPTION_VALUE && !inline_value) {
            if (i + 1 >= argc) {
                *error = "option " + name + " needs a value";
                return OPTIONS_ERROR;
            }
            // The next argument is taken whatever it looks like: "--frames --stats" makes
            // "--stats" the value.
            value = argv[++i];
        }
        if (!set(name, value, error)) return OPTIONS_ERROR;
    }
    return OPTIONS_RUN;
}
