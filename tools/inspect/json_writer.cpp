#include "json_writer.h"

#include <algorithm>
#include <cmath>

// Indentation stops growing past this many levels: a tree thousands of levels deep would otherwise
// spend almost all of its output on spaces (10 000 nodes: 1.8 GB).
constexpr size_t MAX_INDENTED_LEVELS = 100;

static int indentation(size_t levels) { return 2 * (int)std::min(levels, MAX_INDENTED_LEVELS); }

void JSON_WRITER::before_value() {
    if (after_key) {
        after_key = false;
        return;
    }
    if (levels.empty()) return;
    LEVEL &level = levels.back();
    if (!level.empty) fputc(',', out);
    if (level.one_line) {
        if (!level.empty) fputc(' ', out);
    } else {
        fprintf(out, "\n%*s", indentation(levels.size()), "");
    }
    level.empty = false;
}

void JSON_WRITER::close(char bracket) {
    const LEVEL level = levels.back();
    levels.pop_back();
    if (!level.one_line && !level.empty) fprintf(out, "\n%*s", indentation(levels.size()), "");
    fputc(bracket, out);
}

void JSON_WRITER::begin_object() {
    before_value();
    fputc('{', out);
    levels.push_back({false, true});
}

void JSON_WRITER::end_object() { close('}'); }

void JSON_WRITER::begin_array(bool one_line) {
    before_value();
    fputc('[', out);
    levels.push_back({one_line, true});
}

void JSON_WRITER::end_array() { close(']'); }

JSON_WRITER &JSON_WRITER::key(const char *name) {
    before_value();
    quoted(name);
    fputs(": ", out);
    after_key = true;
    return *this;
}

void JSON_WRITER::real(float value) {
    // Handed over before before_value runs, since string() calls it too and a second call would
    // add another comma.
    if (std::isnan(value)) return string("NaN");
    if (std::isinf(value)) return string(value > 0 ? "Infinity" : "-Infinity");
    before_value();
    fprintf(out, "%.9g", value);
}

void JSON_WRITER::reals(const float *values, int count) {
    begin_array(true);
    for (int i = 0; i < count; i++) real(values[i]);
    end_array();
}

void JSON_WRITER::integer(int64_t value) {
    before_value();
    fprintf(out, "%lld", (long long)value);
}

void JSON_WRITER::boolean(bool value) {
    before_value();
    fputs(value ? "true" : "false", out);
}

void JSON_WRITER::null() {
    before_value();
    fputs("null", out);
}

// Length of the well-formed UTF-8 sequence at p (at most left bytes), or 0.
static size_t utf8_sequence(const unsigned char *p, size_t left) {
    const unsigned char c = p[0];
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The chain above gives 3 for these bytes too, though none of them can start a sequence.
    if (c >= 0xF5) length = 0;
    if (length == 0 || length > left) return 0;
    for (size_t i = 1; i < length; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] >= 0x90))
        return 0;
    return length;
}

void JSON_WRITER::string(const std::string &text) {
    before_value();
    quoted(text);
}

void JSON_WRITER::quoted(const std::string &text) {
    fputc('"', out);
    const unsigned char *p = (const unsigned char *)text.data();
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            fprintf(out, "\\%c", c);
        } else if (c == '\n') {
            fputs("\\n", out);
        } else if (c == '\t') {
            fputs("\\t", out);
        } else if (c < 0x20 || c == 0x7F) {
            fprintf(out, "\\u%04x", c);
        } else if (c >= 0x80) {
            const size_t length = utf8_sequence(p + i, size - i);
            if (length == 0) {
                fputs("\\ufffd", out);
                i++;
                continue;
            }
            fwrite(p + i, 1, length, out);
            i += length;
            continue;
        } else {
            fputc(c, out);
        }
        i++;
    }
    fputc('"', out);
}

void JSON_WRITER::finish() { fputc('\n', out); }
