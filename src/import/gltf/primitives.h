// A glTF primitive read into engine vertices and a triangle list with 32-bit indices.
#pragma once
#include <vector>

#include "gpu/buffer_records.h"
#include "import/gltf/gltf_local.h"

struct PRIMITIVE_DATA {
    std::vector<VERTEX> vertices;
    std::vector<uint32_t> triangles; // three per triangle
    bool skinned = false;            // influences were read
};

// weights: of the mesh's morph targets. joint_count: of the skin the mesh is bound to (0: none;
// influences are then not read). false: the primitive is skipped (with a warning).
bool read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index, const std::vector<float> &weights, uint32_t joint_count,
                    PRIMITIVE_DATA &data);
