// A glTF primitive read into engine vertices and a triangle list with 32-bit indices.
#pragma once
#include <vector>

#include "gpu/buffer_records.h"
#include "import/gltf/gltf_local.h"

// Allocates without value-initialising: a mesh's vertices are written whole by the reading, and
// zeroing them first would cost a pass over memory as large as the mesh.
template <typename T> struct UNINITIALIZED_ALLOCATOR : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UNINITIALIZED_ALLOCATOR<U>;
    };
    UNINITIALIZED_ALLOCATOR() = default;
    template <typename U> UNINITIALIZED_ALLOCATOR(const UNINITIALIZED_ALLOCATOR<U> &) {}
    template <typename U> void construct(U *) noexcept {}
    template <typename U, typename... ARGS> void construct(U *p, ARGS &&...args) { ::new ((void *)p) U(std::forward<ARGS>(args)...); }
};
using VERTEX_LIST = std::vector<VERTEX, UNINITIALIZED_ALLOCATOR<VERTEX>>;

// Appends the primitive's vertices to vertices and gives its triangles (three indices each,
// numbering vertices in that list). weights: of the mesh's morph targets. joint_count: of the skin
// the mesh is bound to (0: none; influences are then not read). skinned: influences were read.
// false: the primitive is skipped (with a warning), nothing appended.
bool read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index, const std::vector<float> &weights, uint32_t joint_count,
                    VERTEX_LIST &vertices, std::vector<uint32_t> &triangles, bool &skinned);
