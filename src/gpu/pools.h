// Slot pools: records name their GL buffers and textures by slot numbers (-1 = none) in three
// global pools, and the slot holds the kind and the GL name. The pools are plain data: the GL code
// that names objects in a pool gives it the deletion of its names, so records that die release
// their slots without GL code of their own (a record made without GL has no slot to release).
#pragma once
#include <cstdint>
#include <vector>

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
    std::vector<POOL_SLOT> slots;                 // a slot's position is its number
    std::vector<int32_t> free_list;               // used as a stack
    void (*delete_name)(uint32_t name) = nullptr; // deletes a GL object named here, and forgets its binding
    SLOT_POOL();
    ~SLOT_POOL();
};

extern SLOT_POOL vertex_buffer_pool;
extern SLOT_POOL index_buffer_pool;
extern SLOT_POOL texture_pool;

int32_t pool_acquire(SLOT_POOL *pool);
void pool_release(SLOT_POOL *pool, int32_t slot);
// Deletes the GL object a slot names and releases the slot; *slot becomes -1. Nothing happens
// for no slot, or once the pools are gone at exit.
void pool_delete_slot(SLOT_POOL *pool, int32_t *slot);
