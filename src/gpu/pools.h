// Slot pools: records name their GL buffers and textures by slot numbers (-1 = none) in three
// global pools, and the slot holds the kind and the GL name. Also the texture cache, which loads
// every texture file once and hands the same TEXTURE to every material naming the same path.
#pragma once
#include <cstdint>
#include <vector>

struct TEXTURE;

enum {
    SLOT_KIND_RESERVED = 0,
    SLOT_KIND_FREE = 1,
    SLOT_KIND_VERTEX_BUFFER = 2,
    SLOT_KIND_INDEX_BUFFER = 3,
    SLOT_KIND_TEXTURE = 4,
};

struct POOL_SLOT {
    int32_t kind = SLOT_KIND_RESERVED;
    uint32_t name = 0; // GL object name, 0 when none
};

struct SLOT_POOL {
    std::vector<POOL_SLOT> slots;  // a slot's position is its number
    std::vector<int32_t> free_list; // used as a stack
    SLOT_POOL();
    ~SLOT_POOL();
};

struct TEXTURE_CACHE {
    TEXTURE *head = nullptr;
    int32_t count = 0;
};

extern SLOT_POOL vertex_buffer_pool;
extern SLOT_POOL index_buffer_pool;
extern SLOT_POOL texture_pool;
extern TEXTURE_CACHE texture_cache;

int32_t pool_acquire(SLOT_POOL *pool);
void pool_release(SLOT_POOL *pool, int32_t slot);
TEXTURE *texture_acquire(const char *name, const char *directory); // directory may be null
