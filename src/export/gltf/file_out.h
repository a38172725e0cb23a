// Files written whole or not at all: the bytes go to a temporary file beside the target, which is
// renamed over it once complete; a failure removes the temporary file and logs one line with the
// system's reason.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using BYTE_SPAN = std::pair<const void *, size_t>;
bool write_file_whole(const std::string &path, const std::vector<BYTE_SPAN> &parts, const char *subsystem);
