// The command-line conventions every program on the engine follows: options as "--name value" or
// "--name=value", --help or -h anywhere asks for the usage text, and every mistake is one line
// saying what is wrong. The programs say which names they know and what a value sets.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum OPTIONS_RESULT {
    OPTIONS_RUN,
    OPTIONS_HELP,
    OPTIONS_ERROR
};
enum OPTION_KIND {
    OPTION_UNKNOWN,
    OPTION_FLAG,
    OPTION_VALUE
};

using OPTION_KIND_OF = std::function<OPTION_KIND(const std::string &name)>;
// Stores one option (a flag gets an empty value); false with *error set when the value is wrong.
using OPTION_SETTER = std::function<bool(const std::string &name, const std::string &value, std::string *error)>;

// Arguments that are not options go to *arguments in order; with arguments null they are an error.
OPTIONS_RESULT walk_command_line(int argc, const char *const *argv, const OPTION_KIND_OF &kind_of,
                                 const OPTION_SETTER &set, std::vector<std::string> *arguments, std::string *error);

// A whole decimal number in [min, max]; nothing else, no sign, no trailing text.
bool parse_whole(const char *text, int64_t min, int64_t max, int64_t *out);
bool parse_size(const std::string &text, int *width, int *height); // WxH, each in [1, 16384]
bool parse_real(const std::string &text, float *out);              // a finite decimal real
