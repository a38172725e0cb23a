// The Khronos glTF validator (which scripts/deps installs into build/) run on files the tests write.
#pragma once
#include <string>
#include <vector>

// "" when no file has an error, else the validator's report.
std::string validator_errors(const std::vector<std::string> &paths);
