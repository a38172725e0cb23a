// Meshes read whole with 32-bit indices, and cut into parts that the engine's 16-bit indices
// address: shared by the importers.
#pragma once
#include <cstdint>
#include <vector>

#include "gpu/buffer_records.h"
#include "model/model.h"

constexpr uint32_t MAX_MESH_VERTICES = 65536; // 16-bit indices

struct MESH_DATA {
    std::vector<VERTEX> vertices;
    std::vector<uint32_t> positions;            // the position each vertex came from
    std::vector<float> colors;                  // RGBA per vertex; empty: the mesh has none
    std::vector<std::vector<uint32_t>> indices; // one list per kept primitive, by its kind
    std::vector<PRIMITIVE_KIND> kinds;          // one per list; none: every list holds triangles
};

struct MESH_PART {
    std::vector<VERTEX> vertices;
    std::vector<uint32_t> positions;            // the position each vertex came from
    std::vector<float> colors;                  // RGBA per vertex; empty: the mesh has none
    std::vector<std::vector<uint16_t>> indices; // one list per primitive read
};

// Where a cut puts things, before any vertex is copied: each part's vertices as numbers of the
// whole mesh's, and its index lists.
struct PART_PLAN {
    std::vector<uint32_t> vertices;
    std::vector<std::vector<uint16_t>> indices; // one list per primitive read
};

// kinds: one per list (none: triangles); a triangle, segment or point is never split between parts.
std::vector<PART_PLAN> plan_parts(size_t vertex_count, const std::vector<std::vector<uint32_t>> &indices,
                                  const std::vector<PRIMITIVE_KIND> &kinds = {});
std::vector<MESH_PART> cut_into_parts(const MESH_DATA &data);
