// A small JSON writer for the glTF writer: objects and arrays opened and closed in order, commas
// placed by the writer, numbers in the shortest form that reads back to the same float.
// Nothing is checked: the callers write well-formed documents.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JSON_OUT {
    std::string text;
    std::vector<bool> first; // per open object or array: nothing written in it yet
};

void json_open_object(JSON_OUT &out, const char *key = nullptr); // with a key inside an object
void json_open_array(JSON_OUT &out, const char *key = nullptr);
void json_close_object(JSON_OUT &out);
void json_close_array(JSON_OUT &out);
void json_string(JSON_OUT &out, const char *key, std::string_view value);
void json_number(JSON_OUT &out, const char *key, double value); // finite values; others write 0
void json_float(JSON_OUT &out, const char *key, float value);   // shortest text of the float
void json_integer(JSON_OUT &out, const char *key, int64_t value);
void json_bool(JSON_OUT &out, const char *key, bool value);
void json_floats(JSON_OUT &out, const char *key, const float *values, size_t count); // an array
void json_integers(JSON_OUT &out, const char *key, const std::vector<int> &values);  // an array
// A value written elsewhere (an element made by another JSON_OUT), placed as it stands.
void json_raw(JSON_OUT &out, const char *key, std::string_view text);
