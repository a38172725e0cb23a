// Small file helpers of the generator; each logs one line naming the file when it fails. Files
// are written with write_whole_file (platform/file.h).
#pragma once
#include <string>

bool make_directories(const std::string &path); // like mkdir -p
bool copy_file(const std::string &from, const std::string &to);
