// The texture cache: every texture file is loaded once, and the same TEXTURE goes to every
// material naming the same full path (texture_path); cached textures live for the run.
#pragma once
#include <cstdint>

#include "gpu/texture_record.h"

struct TEXTURE_CACHE {
    TEXTURE *head = nullptr;
    int32_t count = 0;
};

extern TEXTURE_CACHE texture_cache;

// The cached texture of name (relative to directory, which may be null), loaded now if new; its
// use count goes up by one.
TEXTURE *texture_acquire(const char *name, const char *directory);
// The cached texture of full_path, its use count up by one; null when none is cached.
TEXTURE *texture_cache_find(const std::string &full_path);
// Puts a record whose image is read, and which has no GL texture yet, into the cache with its GL
// texture, held once.
void texture_cache_adopt(TEXTURE *record);
