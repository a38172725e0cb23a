// Shared by the skinning kernels: the per-influence maps both of them read.
#pragma once
#include <cstdint>

struct VERTEX;

// What one influence does to a bind-pose vertex, formed once per pose: the position map
// pose * inverse_bind * bind_shape and the normal map pose3 * inverse_bind_rotation * bind_shape3.
// Each of the three matrices acts as an affine map: the vertex's w is 1 again after every step, so
// their fourth rows take no part. Both maps are kept side by side as columns of eight lanes, the
// position's four (the fourth unused) then the normal's, so that one vector product serves both:
// x, y, z and the translation against the lanes' (x x x x nx nx nx nx), (y ... ny), (z ... nz) and 1.
// The normal has no translation: its lanes there hold -0, which added to any number leaves it as
// it is, sign of zero included, so each lane sees the same operations in the same order as a
// position and a normal transformed apart.
typedef float LANES __attribute__((vector_size(32)));
struct SKIN_MATRIX {
    LANES column[4]; // x, y, z, translation
};

// Every kernel gives each vertex the same operations in the same order, so their results agree to
// the bit: per influence ((x * c0 + y * c1) + z * c2) + c3 for each position and normal component,
// times the weight, added to a sum that starts at zero; an influence without weight or with a joint
// number outside (-2, joint_limit) is skipped; the normal is divided by its length unless that is 0.

// Sixteen vertices at a time, one in each lane, where the processor has AVX-512 and the table has
// at most 48 entries (entries is the table's length). Returns how many of the first count vertices
// it wrote: a multiple of sixteen, 0 where it does not apply.
uint32_t skin_vertices_by_sixteen(const SKIN_MATRIX *table, uint32_t entries, const VERTEX *source, VERTEX *target,
                                  uint32_t count);
