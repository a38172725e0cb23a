#include "export/gltf/json_out.h"

#include <charconv>
#include <cmath>

namespace {

void separate(JSON_OUT &out, const char *key) {
    if (!out.first.empty()) {
        if (!out.first.back()) out.text += ',';
        out.first.back() = false;
    }
    if (!key) return;
    out.text += '"';
    out.text += key;
    out.text += "\":";
}

// The length of the well-formed UTF-8 sequence at i (no overlong forms, surrogates or code points
// past U+10FFFF), or 0.
size_t utf8_length(std::string_view value, size_t i) {
    const unsigned char lead = (unsigned char)value[i];
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || i + length > value.size()) return 0;
    for (size_t k = 1; k < length; k++)
        if (((unsigned char)value[i + k] & 0xc0) != 0x80) return 0;
    const unsigned char second = (unsigned char)value[i + 1];
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second >= 0x90))
        return 0;
    return length;
}

// JSON text is UTF-8: a byte that starts no well-formed sequence (names from a file in another
// encoding) is written as U+FFFD.
void quoted(std::string &text, std::string_view value) {
    static const char HEX[] = "0123456789abcdef";
    text += '"';
    for (size_t i = 0; i < value.size(); i++) {
        const char c = value[i];
        const unsigned char u = (unsigned char)c;
        if (u >= 0x80) {
            const size_t length = utf8_length(value, i);
            if (length == 0) {
                text += "\ufffd";
            } else {
                text.append(value.substr(i, length));
                i += length - 1;
            }
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (u < 0x20) {
            text += "\\u00";
            text += HEX[u >> 4];
            text += HEX[u & 15];
        } else {
            text += c;
        }
    }
    text += '"';
}

} // namespace

void json_open_object(JSON_OUT &out, const char *key) {
    separate(out, key);
    out.text += '{';
    out.first.push_back(true);
}

void json_open_array(JSON_OUT &out, const char *key) {
    separate(out, key);
    out.text += '[';
    out.first.push_back(true);
}

void json_close_object(JSON_OUT &out) {
    out.text += '}';
    out.first.pop_back();
}

void json_close_array(JSON_OUT &out) {
    out.text += ']';
    out.first.pop_back();
}

void json_string(JSON_OUT &out, const char *key, std::string_view value) {
    separate(out, key);
    quoted(out.text, value);
}

void json_number(JSON_OUT &out, const char *key, double value) {
    separate(out, key);
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0).ptr;
    out.text.append(buffer, end);
}

void json_float(JSON_OUT &out, const char *key, float value) {
    separate(out, key);
    char buffer[32];
    if (value == 0) value = 0; // no "-0"
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0f).ptr;
    out.text.append(buffer, end);
}

void json_integer(JSON_OUT &out, const char *key, int64_t value) {
    separate(out, key);
    out.text += std::to_string(value);
}

void json_bool(JSON_OUT &out, const char *key, bool value) {
    separate(out, key);
    out.text += value ? "true" : "false";
}

void json_floats(JSON_OUT &out, const char *key, const float *values, size_t count) {
    json_open_array(out, key);
    for (size_t i = 0; i < count; i++) json_float(out, nullptr, values[i]);
    json_close_array(out);
}

void json_integers(JSON_OUT &out, const char *key, const std::vector<int> &values) {
    json_open_array(out, key);
    for (const int value : values) json_integer(out, nullptr, value);
    json_close_array(out);
}

void json_raw(JSON_OUT &out, const char *key, std::string_view text) {
    separate(out, key);
    out.text += text;
}
