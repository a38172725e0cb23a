#include "gpu/pools.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/texture.h"

SLOT_POOL vertex_buffer_pool;
SLOT_POOL index_buffer_pool;
SLOT_POOL texture_pool;
TEXTURE_CACHE texture_cache;

// The reservation is a starting size, not a limit.
SLOT_POOL::SLOT_POOL() {
    slots.reserve(512);
    free_list.reserve(512);
}

// Buffers destroyed after the pools at exit must find them empty (and skip their GL deletion), so
// the arrays are released and left empty here rather than only destroyed.
SLOT_POOL::~SLOT_POOL() {
    std::vector<POOL_SLOT>().swap(slots);
    std::vector<int32_t>().swap(free_list);
}

int32_t pool_acquire(SLOT_POOL *pool) {
    if (!pool->free_list.empty()) {
        const int32_t slot = pool->free_list.back();
        pool->free_list.pop_back();
        pool->slots[slot].kind = SLOT_KIND_RESERVED;
        return slot;
    }
    pool->slots.push_back(POOL_SLOT{SLOT_KIND_RESERVED, 0});
    return (int32_t)pool->slots.size() - 1;
}

void pool_release(SLOT_POOL *pool, int32_t slot) {
    pool->slots[slot] = POOL_SLOT{SLOT_KIND_FREE, 0};
    pool->free_list.push_back(slot);
}

constexpr size_t MAX_TEXTURE_PATH = 2047; // characters of a full path; longer ones are cut

// With a directory, a name starting with "." (as in "./wood.png") loses its first two characters.
static std::string texture_path(const char *name, const char *directory) {
    std::string path;
    if (directory) {
        path = directory;
        if (name[0] == '.') name += name[1] ? 2 : 1; // a lone "." must not skip its terminator
    }
    path += name;
    if (path.size() > MAX_TEXTURE_PATH) path.resize(MAX_TEXTURE_PATH);
    return path;
}

TEXTURE *texture_acquire(const char *name, const char *directory) {
    const std::string path = texture_path(name, directory);
    TEXTURE **tail = &texture_cache.head;
    for (; *tail; tail = &(*tail)->next) {
        if ((*tail)->full_path == path) {
            (*tail)->use_count++;
            return *tail;
        }
    }
    TEXTURE *texture = new TEXTURE;
    *tail = texture;
    texture_cache.count++;
    // The directory's own dots ("models.v2/") must not pick the reader: the name after it does.
    const size_t directory_length = directory ? std::min(strlen(directory), path.size()) : 0;
    texture_load_file(path.c_str(), texture, path.c_str() + directory_length);
    texture->name = name;
    texture->directory = directory ? directory : "";
    texture->full_path = path;
    texture->reserved = 0;
    texture->use_count++;
    return texture;
}
