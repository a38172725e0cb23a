// A glTF primitive read into engine vertices and a triangle list with 32-bit indices.
#pragma once
#include <vector>

#include "gpu/buffer_records.h"
#include "import/gltf/gltf_local.h"

struct PRIMITIVE_DATA {
    std::vector<VERTEX> vertices;
    std::vector<uint32_t> triangles; // three per triangle
    bool skinned = false;            // influences were read
    // Morph targets kept for animated weights: 6 numbers (position, normal) per vertex for the
    // base, and per target per vertex for the deltas.
    std::vector<float> morph_base, morph_deltas;
    bool morph_normals = false; // the base has normals, so their deltas apply
};

// weights: of the mesh's morph targets. kept_targets: how many targets to keep for blending later
// (0: none; a primitive with fewer gets zero deltas for the rest). joint_count: of the skin the
// mesh is bound to (0: none; influences are then not read). false: the primitive is skipped (with
// a warning).
bool read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index, const std::vector<float> &weights,
                    size_t kept_targets, uint32_t joint_count, PRIMITIVE_DATA &data);
