// Vertex layouts: where, in the bound vertex buffer, the arrays a draw reads lie. The renderer
// keeps the four fixed arrays (position, normal, the two texture coordinate sets) enabled at all
// times, so every layout points all four into the buffer it draws from; generic attribute arrays
// are enabled only for the draws that want them. The state cache remembers where each array
// points, so only arrays that move are pointed again.
#pragma once
#include <cstddef>
#include <cstdint>

struct FIXED_ARRAYS {
    int32_t stride = 0;  // bytes from one vertex to the next
    size_t position = 0; // four floats
    size_t normal = 0;   // three floats
    size_t uv0 = 0;      // two floats each
    size_t uv1 = 0;
};

struct GENERIC_ARRAY {
    int32_t location = -1; // none (or beyond the 32 tracked) is passed over
    size_t offset = 0;     // four floats
};

void point_fixed_arrays(const FIXED_ARRAYS &arrays);
// Points these generic arrays and switches off every other one left enabled: it would keep
// pointing into an earlier buffer, and a later draw of more vertices could make GL read past it.
void point_generic_arrays(const GENERIC_ARRAY *arrays, int count, int32_t stride);

void set_static_layout();  // position, normal and both texture coordinate sets of a VERTEX
void set_skinned_layout(); // the static layout plus the joint attributes of the current program
