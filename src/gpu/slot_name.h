// The GL name held by a slot of one of the slot pools; 0 for no slot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gpu/pools.h"

inline uint32_t slot_name(const SLOT_POOL &pool, int32_t slot) {
    return slot >= 0 && static_cast<size_t>(slot) < pool.slots.size() ? pool.slots[slot].name : 0;
}
