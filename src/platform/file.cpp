#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/log.h"

// Swapping with a temporary gives the memory back too; clear() would keep the capacity of a partly
// read file.
static FILE_READ refuse(FILE_READ outcome, int status, std::vector<uint8_t> *bytes) {
    outcome.status = status;
    std::vector<uint8_t>().swap(*bytes);
    return outcome;
}

FILE_READ read_whole_file(const char *path, uint64_t max_size, std::vector<uint8_t> *bytes, size_t spare) {
    FILE_READ outcome;
    bytes->clear();
    FILE *file = fopen(path, "rb");
    if (!file) {
        outcome.error = errno;
        return refuse(outcome, FILE_CANNOT_OPEN, bytes);
    }
    // A regular file's size is known ahead: refuse it at once, or read it straight into place.
    // Whatever follows (a file that grew meanwhile, or one of unknown size) streams in by blocks.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        outcome.size = (uint64_t)info.st_size;
        if (outcome.size > max_size) {
            fclose(file);
            return refuse(outcome, FILE_TOO_LARGE, bytes);
        }
        // Room for the spare is taken first, so a file that keeps its size needs no second
        // allocation.
        bytes->reserve((size_t)outcome.size + spare);
        bytes->resize((size_t)outcome.size);
        // A file that shrank since fstat gives fewer bytes, and the vector is cut to what was
        // read.
        bytes->resize(fread(bytes->data(), 1, bytes->size(), file));
    }
    uint8_t block[65536];
    size_t got = 0;
    // A direct read of exactly the expected size has not met the end yet, so one more fread looks
    // for it.
    while (!feof(file) && (got = fread(block, 1, sizeof block, file)) > 0) {
        // Checked before the insert, so the vector never holds more than the limit: with a limit
        // of 100, 90 bytes held and 20 more read, the file is refused with size 110.
        if (bytes->size() + got > max_size) {
            outcome.size = bytes->size() + got;
            fclose(file);
            return refuse(outcome, FILE_TOO_LARGE, bytes);
        }
        bytes->insert(bytes->end(), block, block + got);
    }
    const bool failed = ferror(file) != 0;
    // Taken before fclose, which may change errno; it means something only if the read failed, and
    // is cleared below otherwise.
    outcome.error = errno;
    fclose(file);
    if (failed) return refuse(outcome, FILE_READ_FAILED, bytes);
    outcome.error = 0;
    outcome.size = bytes->size();
    bytes->reserve(bytes->size() + spare);
    return outcome;
}

// Expects a file record without a mapping: data is overwritten without unmapping what it held.
void map_whole_file(const char *path, uint64_t max_size, MAPPED_FILE *file) {
    // Anything but a regular file is left unopened: opening a pipe would take what its writer sends
    // from the reading the caller falls back on.
    struct stat named;
    if (stat(path, &named) == 0 && !S_ISREG(named.st_mode)) {
        file->status = FILE_READ_FAILED;
        return;
    }
    const int descriptor = open(path, O_RDONLY);
    if (descriptor < 0) {
        file->status = FILE_CANNOT_OPEN;
        file->error = errno;
        return;
    }
    struct stat info;
    // Checked again on the descriptor, since the path may name something else by now. mmap refuses
    // a length of zero, so empty files stop here.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        file->status = FILE_READ_FAILED;
        close(descriptor);
        return;
    }
    if ((uint64_t)info.st_size > max_size) {
        file->status = FILE_TOO_LARGE;
        close(descriptor);
        return;
    }
    // The mapping outlives the descriptor, which is closed at once; errno is saved before close
    // can change it.
    void *mapped = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    file->error = errno;
    close(descriptor);
    if (mapped == MAP_FAILED) {
        file->status = FILE_READ_FAILED;
        return;
    }
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    file->data = (const uint8_t *)mapped;
    file->size = (size_t)info.st_size;
    // Rounded up to whole pages: with pages of 4096 bytes, a size of 5000 gives 8192, while a size
    // of 8192 has no slack.
    file->readable = (file->size + page - 1) / page * page;
    file->status = FILE_READ_OK;
    file->error = 0;
}

FILE_READ map_or_read_whole_file(const char *path, uint64_t max_size, MAPPED_FILE *file, std::vector<uint8_t> *bytes,
                                 size_t spare) {
    map_whole_file(path, max_size, file);
    if (file->status == FILE_READ_OK) return FILE_READ{FILE_READ_OK, 0, file->size};
    if (file->status == FILE_CANNOT_OPEN || file->status == FILE_TOO_LARGE)
        return FILE_READ{file->status, file->error, 0};
    return read_whole_file(path, max_size, bytes, spare);
}

MAPPED_FILE::~MAPPED_FILE() {
    if (data) munmap((void *)data, size);
}

bool write_whole_file(const char *path, const void *bytes, size_t size, const char *subsystem) {
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        log_warning(subsystem, "%s: cannot create: %s", path, strerror(errno));
        return false;
    }
    const uint8_t *at = static_cast<const uint8_t *>(bytes);
    size_t left = size;
    int error = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call (EINTR) sets no error and is simply repeated.
    while (left > 0 && !error) {
        const ssize_t written = write(descriptor, at, left);
        if (written > 0) {
            at += written;
            left -= (size_t)written;
        } else if (written == 0) {
            error = ENOSPC; // nothing taken and no reason given: the device is full
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    // Only a regular file is removed: a device or a pipe named as the output stays as it was.
    struct stat info;
    const bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    // close can report a write error that was delayed until now; an earlier error is kept as the
    // reason.
    if (close(descriptor) != 0 && !error) error = errno;
    if (!error) return true;
    if (regular) unlink(path);
    log_warning(subsystem, "%s: cannot write: %s", path, strerror(error));
    return false;
}

// The separator stays on, so a name can be appended directly: "data/x.png" gives "data/".
std::string directory_of(const std::string &path, const char *without_one) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? without_one : path.substr(0, separator + 1);
}

// The result points into the caller's text and lasts only as long as it does; "data/" gives an
// empty name.
std::string_view file_name_of(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

const std::string *first_unreadable(const std::string &directory, const std::vector<std::string> &entries) {
    for (const std::string &entry : entries)
        if (access((directory + "/" + entry).c_str(), R_OK) != 0) return &entry;
    return nullptr;
}
