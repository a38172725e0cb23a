/*
 * Creates directory chains and copies whole files through memory, with each failure logged and
 * returned to the caller as false.
 */
#include "files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/log.h"

constexpr uint64_t MAX_COPIED_SIZE = 256u << 20;

bool make_directories(const std::string &path) {
    for (size_t end = 1; end <= path.size(); end++) {
        // Stops at each slash and at the end, so parents come before children: "a/b" makes "a",
        // then "a/b". Starting at 1 keeps a leading slash from giving an empty prefix.
        if (end < path.size() && path[end] != '/') continue;
        const std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            log_warning("make-demo-data", "%s: cannot create directory: %s", prefix.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool copy_file(const std::string &from, const std::string &to) {
    std::vector<uint8_t> bytes;
    const FILE_READ read = read_whole_file(from.c_str(), MAX_COPIED_SIZE, &bytes);
    if (read.status != FILE_READ_OK) {
        const char *why = read.status == FILE_TOO_LARGE ? "larger than 256 MB" : strerror(read.error);
        log_warning("make-demo-data", "%s: cannot read: %s", from.c_str(), why);
        return false;
    }
    return write_whole_file(to.c_str(), bytes.data(), bytes.size(), "make-demo-data");
}
