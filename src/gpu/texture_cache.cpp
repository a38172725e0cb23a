/*
 * Shares one TEXTURE among requests for the same full path, using a linked list searched from the
 * head and extended at the tail. A hit and an insertion both raise use_count, so each pointer
 * handed out counts as a holder.
 */
#include "gpu/texture_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/texture.h"

TEXTURE_CACHE texture_cache;

TEXTURE *texture_cache_find(const std::string &full_path) {
    for (TEXTURE *texture = texture_cache.head; texture; texture = texture->next) {
        if (texture->full_path == full_path) {
            texture->use_count++;
            return texture;
        }
    }
    return nullptr;
}

static void cache_append(TEXTURE *texture) {
    TEXTURE **tail = &texture_cache.head;
    while (*tail) tail = &(*tail)->next;
    *tail = texture;
    texture_cache.count++;
    texture->use_count++;
}

TEXTURE *texture_acquire(const char *name, const char *directory) {
    const std::string path = texture_path(name, directory);
    if (TEXTURE *cached = texture_cache_find(path)) return cached;
    TEXTURE *texture = new TEXTURE;
    // The directory's own dots ("models.v2/") must not pick the reader: the name after it does.
    const size_t directory_length = directory ? std::min(strlen(directory), path.size()) : 0;
    // For "models.v2/" and "./wood.png" the offset is 10, which leaves "wood.png". The min above
    // keeps it inside a path that was cut.
    texture_load_file(path.c_str(), texture, path.c_str() + directory_length);
    texture->name = name;
    texture->directory = directory ? directory : "";
    texture->full_path = path;
    texture->reserved = 0;
    cache_append(texture);
    return texture;
}

// No search is made for an existing entry: with a duplicate full_path, lookups would keep finding
// the earlier record.
void texture_cache_adopt(TEXTURE *record) {
    texture_make_gl(record);
    cache_append(record);
}
