// A whole file in memory: the one way the loaders get their bytes. A regular file is mapped and
// its bytes used where they lie; anything else (a pipe, a file whose size is not known ahead) is
// read as a stream, which stops as soon as the bytes pass the caller's limit, so a file never
// costs more memory than the limit. Callers say why they refuse a file, in their own words, from
// the outcome.
// Also writing a whole file, the one way the tools and the model-file writer put bytes on disk,
// and the one rule for the directory a file lies in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum {
    FILE_READ_OK = 0,
    FILE_CANNOT_OPEN = 1,
    FILE_TOO_LARGE = 2,
    FILE_READ_FAILED = 3
};

struct FILE_READ {
    int status = FILE_READ_OK;
    int error = 0;     // errno of a failed open or read
    uint64_t size = 0; // bytes the file holds; for a file over the limit, at least the limit + 1
};

// bytes holds the whole file when the status is FILE_READ_OK, and nothing otherwise. spare: bytes of
// capacity kept beyond the content (a parser that reads past the end in blocks asks for them).
FILE_READ read_whole_file(const char *path, uint64_t max_size, std::vector<uint8_t> *bytes, size_t spare = 0);

// A whole regular file mapped read-only into memory: its bytes used where they lie, without a copy.
// readable counts the bytes that may be read from data on: the size, plus the zeros that fill the
// last page (a parser that reads a little past the end in blocks may use the bytes in place when
// that slack is enough). A file that cannot be mapped (not a regular file, empty) has no data;
// status and error then say why, as read_whole_file's do. Only a regular file is opened, so a pipe
// is still whole for read_whole_file to read.
struct MAPPED_FILE {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t readable = 0;
    int status = FILE_READ_OK;
    int error = 0;
    MAPPED_FILE() = default;
    MAPPED_FILE(const MAPPED_FILE &) = delete;
    MAPPED_FILE &operator=(const MAPPED_FILE &) = delete;
    ~MAPPED_FILE(); // unmaps
};

void map_whole_file(const char *path, uint64_t max_size, MAPPED_FILE *file);

// A regular file mapped into file, anything else (a pipe, an empty file) read whole into bytes with
// spare as read_whole_file's; the outcome as read_whole_file gives it. The file is opened once for
// each way it is tried, and a file that cannot be opened or is too large is not tried twice.
FILE_READ map_or_read_whole_file(const char *path, uint64_t max_size, MAPPED_FILE *file, std::vector<uint8_t> *bytes,
                                 size_t spare = 0);

// Creates or truncates path and writes size bytes to it. A regular file that could not be written
// in full is removed rather than left half-written. On failure one line under the caller's
// subsystem names the path and the system's reason ("bake: out/x.bin: cannot write: No space left
// on device").
bool write_whole_file(const char *path, const void *bytes, size_t size, const char *subsystem);

// The path up to and including its last separator ('/', or '\\' as written on Windows), read as
// text without asking the file system; without_one for a path that has no separator. Names
// relative to a file (textures, buffers, includes) are joined to it.
std::string directory_of(const std::string &path, const char *without_one = "");
// What follows the last separator, the whole path when it has none.
std::string_view file_name_of(std::string_view path);

// The first of entries (paths relative to directory) that cannot be read there; null when all can.
const std::string *first_unreadable(const std::string &directory, const std::vector<std::string> &entries);
