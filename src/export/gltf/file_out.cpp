#include "export/gltf/file_out.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/log.h"

bool write_file_whole(const std::string &path, const std::vector<BYTE_SPAN> &parts, const char *subsystem) {
    const std::string temporary = path + ".part" + std::to_string((long)getpid());
    FILE *file = fopen(temporary.c_str(), "wb");
    int error = file ? 0 : errno;
    for (size_t i = 0; file && !error && i < parts.size(); i++)
        if (parts[i].second && fwrite(parts[i].first, 1, parts[i].second, file) != parts[i].second)
            error = errno ? errno : EIO;
    if (file && !error && fflush(file) != 0) error = errno;
    if (file && fclose(file) != 0 && !error) error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        if (file) remove(temporary.c_str());
        log_warning(subsystem, "%s: cannot write: %s", path.c_str(), strerror(error));
        return false;
    }
    return true;
}
