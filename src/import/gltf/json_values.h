// Reading values of the glTF JSON through simdjson's on-demand API: each helper checks the value's
// type and range and refuses the file naming the object ("accessor 3: count ...") otherwise.
// Fields are visited in document order; unknown ones are skipped unread.
#pragma once
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "import/gltf/gltf_local.h"

using JSON = simdjson::ondemand::value;
using JSON_TYPE = simdjson::ondemand::json_type;

// The object being read, for messages: "accessor 3" ("asset" when index is NONE).
struct WHERE {
    const char *kind;
    int64_t index = NONE;
};

[[noreturn]] inline void refuse_at(const WHERE &where, std::string_view field, const char *problem) {
    if (where.index == NONE) gltf_refuse("%s: %.*s %s", where.kind, (int)field.size(), field.data(), problem);
    gltf_refuse("%s %lld: %.*s %s", where.kind, (long long)where.index, (int)field.size(), field.data(), problem);
}

// A value of the wrong type is the file's fault in the format's terms; any other error is the JSON's.
inline void check_json(simdjson::error_code error, const WHERE &where, std::string_view field, const char *problem) {
    if (error == simdjson::SUCCESS) return;
    if (error != simdjson::INCORRECT_TYPE) gltf_refuse("JSON: %s", simdjson::error_message(error));
    refuse_at(where, field, problem);
}

// The value's text as it stands in the document, without the blanks after it.
inline std::string_view json_token(JSON value) {
    std::string_view token = value.raw_json_token();
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    return token;
}

// Tokens this long may hold more than 19 significant digits, which the parser (simdjson 3.0.1)
// misreads: they are read again from their text, exactly.
constexpr size_t LONG_NUMBER_TOKEN = 20;

// The number a long token (its blanks after it included) writes; parsed when it cannot be read
// (a value beyond a double's range).
__attribute__((noinline)) inline double exact_number(std::string_view token, double parsed) {
    while (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t')
        token.remove_suffix(1);
    double exact = 0;
    const std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), exact);
    return read.ec == std::errc() && read.ptr == token.data() + token.size() ? exact : parsed;
}

// The number as the parser reads it.
inline double parsed_number(JSON value, const WHERE &where, std::string_view field) {
    double number = 0;
    check_json(value.get_double().get(number), where, field, "is not a number");
    if (!std::isfinite(number)) refuse_at(where, field, "is not a number");
    return number;
}

inline double json_number(JSON value, const WHERE &where, std::string_view field) {
    const std::string_view token = value.raw_json_token();
    const double number = parsed_number(value, where, field);
    return token.size() >= LONG_NUMBER_TOKEN ? exact_number(token, number) : number;
}

// Integers up to 2^53, as JSON numbers carry them exactly. They are not read again: an index or a
// count is written as a whole number, and one of more than 19 digits is beyond that range anyway.
inline int64_t json_integer(JSON value, const WHERE &where, std::string_view field, int64_t low) {
    const double number = parsed_number(value, where, field);
    if (number != std::floor(number) || number < (double)low || number > 9007199254740992.0)
        refuse_at(where, field, low == 0 ? "is not a non-negative integer" : "is not an integer in range");
    return (int64_t)number;
}

inline int64_t json_index(JSON value, const WHERE &where, std::string_view field) {
    return json_integer(value, where, field, 0);
}

inline bool json_bool(JSON value, const WHERE &where, std::string_view field) {
    bool flag = false;
    check_json(value.get_bool().get(flag), where, field, "is not a boolean");
    return flag;
}

inline std::string_view json_string(JSON value, const WHERE &where, std::string_view field) {
    std::string_view text;
    check_json(value.get_string().get(text), where, field, "is not a string");
    return text;
}

// A string that may run to megabytes (a buffer's data: URI): without escapes it is seen where it
// lies in the text, sparing the parser a copy of it; with escapes it is unescaped as any other.
inline std::string_view json_long_string(JSON value, const WHERE &where, std::string_view field) {
    const std::string_view token = json_token(value);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view text = token.substr(1, token.size() - 2);
        if (text.find('\\') == std::string_view::npos) return text;
    }
    return json_string(value, where, field);
}

inline simdjson::ondemand::array json_array(JSON value, const WHERE &where, std::string_view field) {
    simdjson::ondemand::array array;
    check_json(value.get_array().get(array), where, field, "is not an array");
    return array;
}

inline simdjson::ondemand::object json_object(JSON value, const WHERE &where, std::string_view field) {
    simdjson::ondemand::object object;
    check_json(value.get_object().get(object), where, field, "is not an object");
    return object;
}

// Exactly n numbers.
inline void json_floats(JSON value, const WHERE &where, std::string_view field, float *out, size_t n) {
    size_t i = 0;
    for (JSON number : json_array(value, where, field)) {
        if (i == n) refuse_at(where, field, "has too many numbers");
        out[i++] = (float)json_number(number, where, field);
    }
    if (i != n) refuse_at(where, field, "has too few numbers");
}

inline std::vector<float> json_float_list(JSON value, const WHERE &where, std::string_view field) {
    std::vector<float> numbers;
    for (JSON number : json_array(value, where, field)) numbers.push_back((float)json_number(number, where, field));
    return numbers;
}

inline std::vector<int64_t> json_index_list(JSON value, const WHERE &where, std::string_view field) {
    std::vector<int64_t> indices;
    for (JSON number : json_array(value, where, field)) indices.push_back(json_index(number, where, field));
    return indices;
}

// f(key, value) for each field of an object.
template <typename F> void json_fields(JSON value, const WHERE &where, std::string_view field, F f) {
    for (simdjson::ondemand::field member : json_object(value, where, field)) {
        std::string_view key;
        check_json(member.unescaped_key().get(key), where, field, "has a key that cannot be read");
        f(key, member.value());
    }
}

// f(i, element) for each element of an array of objects (a glTF top-level array).
template <typename F> void json_elements(JSON value, const char *field, F f) {
    int64_t i = 0;
    for (JSON element : json_array(value, WHERE{"document"}, field)) f(i++, element);
}

// The top-level arrays read outside document.cpp.
void parse_buffers(GLTF_IMPORT &in, JSON value);
void parse_buffer_views(GLTF_IMPORT &in, JSON value);
void parse_accessors(GLTF_IMPORT &in, JSON value);
void parse_meshes(GLTF_IMPORT &in, JSON value);
void parse_materials(GLTF_IMPORT &in, JSON value);
void parse_textures(GLTF_IMPORT &in, JSON value);
void parse_images(GLTF_IMPORT &in, JSON value);
void parse_samplers(GLTF_IMPORT &in, JSON value);
void parse_lights(GLTF_IMPORT &in, JSON value); // the document's KHR_lights_punctual extension
