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

// The length of the valid UTF-8 sequence at the start of text, 0 when it is not one.
size_t utf8_length(std::string_view text) {
    const unsigned char lead = (unsigned char)text[0];
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; i++) {
        if (((unsigned char)text[i] >> 6) != 2) return 0;
        code = code << 6 | ((unsigned char)text[i] & 0x3f);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000}; // overlong forms are not UTF-8
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// JSON text must be UTF-8: names from a file in another encoding get U+FFFD for each byte that is not.
void quoted(std::string &text, std::string_view value) {
    static const char HEX[] = "0123456789abcdef";
    text += '"';
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        const unsigned char u = (unsigned char)c;
        const size_t length = utf8_length(value.substr(i));
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            i++;
        } else if (length > 1) {
            text.append(value.data() + i, length);
            i += length;
        } else {
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (u < 0x20) {
                text += "\\u00";
                text += HEX[u >> 4];
                text += HEX[u & 15];
            } else {
                text += c;
            }
            i++;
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
