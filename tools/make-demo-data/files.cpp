#include "files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/log.h"

bool make_directories(const std::string &path) {
    for (size_t end = 1; end <= path.size(); end++) {
        if (end < path.size() && path[end] != '/') continue;
        const std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            log_warning("make-demo-data", "%s: cannot create directory: %s", prefix.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool write_file(const std::string &path, const void *data, size_t size) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        log_warning("make-demo-data", "%s: cannot create: %s", path.c_str(), strerror(errno));
        return false;
    }
    const bool written = fwrite(data, 1, size, file) == size;
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        log_warning("make-demo-data", "%s: cannot write %zu bytes", path.c_str(), size);
        return false;
    }
    return true;
}

bool write_text_file(const std::string &path, const std::string &text) {
    return write_file(path, text.data(), text.size());
}

bool copy_file(const std::string &from, const std::string &to) {
    FILE *file = fopen(from.c_str(), "rb");
    if (!file) {
        log_warning("make-demo-data", "%s: cannot open: %s", from.c_str(), strerror(errno));
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        log_warning("make-demo-data", "%s: cannot read", from.c_str());
        return false;
    }
    return write_file(to, bytes.data(), bytes.size());
}
