// Small file helpers of the generator; each logs one line naming the file when it fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool make_directories(const std::string &path); // like mkdir -p
bool write_file(const std::string &path, const void *data, size_t size);
bool write_text_file(const std::string &path, const std::string &text);
bool copy_file(const std::string &from, const std::string &to);
