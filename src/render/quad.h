// The quads of sprites, glyphs and the line object: four corners drawn as the two triangles
// (0, 1, 2) and (0, 2, 3).
#pragma once
#include <cstdint>

// Indices of quads stored back to back: quad q takes the vertices 4q to 4q + 3.
inline void fill_quad_indices(uint16_t *indices, uint32_t quads) {
    static const uint16_t QUAD[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t q = 0; q < quads; q++)
        for (int k = 0; k < 6; k++) indices[q * 6 + k] = uint16_t(q * 4 + QUAD[k]);
}
