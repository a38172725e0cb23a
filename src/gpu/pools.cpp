#include "gpu/pools.h"

#include "gpu/slot_name.h"

SLOT_POOL vertex_buffer_pool;
SLOT_POOL index_buffer_pool;
SLOT_POOL texture_pool;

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

void pool_delete_slot(SLOT_POOL *pool, int32_t *slot) {
    if (*slot >= 0 && !pool->slots.empty()) {
        if (pool->delete_name) pool->delete_name(slot_name(*pool, *slot));
        pool_release(pool, *slot);
    }
    *slot = -1;
}
