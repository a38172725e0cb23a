// A small JSON emitter for the inspect tool: objects and arrays of objects one item per line,
// indented; arrays of scalars on one line. Reals are printed with 9 significant digits, which
// read back to the same single-precision value; reals that are not finite become the strings
// "NaN", "Infinity" and "-Infinity". Strings are escaped; bytes that are not UTF-8 become U+FFFD.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class JSON_WRITER {
public:
    explicit JSON_WRITER(FILE *out) : out(out) {}
    void begin_object();
    void end_object();
    void begin_array(bool one_line = false);
    void end_array();
    JSON_WRITER &key(const char *name); // the value follows
    void real(float value);
    void reals(const float *values, int count); // an array on one line
    void integer(int64_t value);
    void boolean(bool value);
    void null();
    void string(const std::string &text);
    void finish(); // the closing line feed

private:
    struct LEVEL {
        bool one_line;
        bool empty;
    };
    void before_value();
    void close(char bracket);
    void quoted(const std::string &text);
    FILE *out;
    std::vector<LEVEL> levels;
    bool after_key = false;
};
