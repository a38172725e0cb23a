// Shader source assembly, without GL: the cache of files read from disk, the block of engine
// definitions put in front of every shader file, and the include directives the engine resolves
// itself. Every include is resolved against the directory of the top-level file, at any depth.
// Cached files stay until file_cache_release, which a shader reload calls so that it reads the
// files as they are on disk now.
#pragma once
#include <cstdint>
#include <string>

struct LOADED_FILE {
    char *path = nullptr;  // copy of the path as passed
    char *bytes = nullptr; // size bytes, then room for the extra bytes
    int32_t size = 0;      // bytes read
    int32_t capacity = 0;  // size plus the extra byte count in force when read
    int32_t reserved = 0;
    int32_t use_count = 1;
    LOADED_FILE *next = nullptr;
};

struct FILE_CACHE {
    LOADED_FILE *head = nullptr;
    int32_t count = 0;
    int32_t extra_bytes = 0; // room reserved after each newly read file; shader assembly sets 1
};

extern FILE_CACHE file_cache;

constexpr int MAX_MATERIAL_TEXTURES = 2; // texture units the shaders sample
constexpr int MAX_INCLUDE_NAME = 2046;
constexpr size_t MAX_SHADER_SOURCE = 1 << 20; // bytes; stops an include that multiplies itself

LOADED_FILE *load_file_cached(const char *path); // null when the file cannot be read
void file_cache_release();                       // every cached file; the next reads go to disk
void inject_defines(std::string &source);
void resolve_includes(std::string &source, const char *path);

// The whole text of one stage: define block, the program's own definitions (lines of text, none
// for most programs), file text up to its first zero byte, includes resolved. False (source left
// empty) when the file cannot be read.
bool assemble_shader_source(std::string &source, const char *path, const std::string &definitions = std::string());
