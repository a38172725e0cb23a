// A glTF primitive read into engine vertices and a triangle list with 32-bit indices.
#pragma once
#include <vector>

#include "gpu/buffer_records.h"
#include "model/model.h"
#include "platform/memory.h"
#include "import/gltf/gltf_local.h"

// Allocates without value-initialising: a mesh's vertices are written whole by the reading, and
// zeroing them first would cost a pass over memory as large as the mesh.
template <typename T> struct UNINITIALIZED_ALLOCATOR : std::allocator<T> {
    template <typename U> struct rebind { using other = UNINITIALIZED_ALLOCATOR<U>; };
    UNINITIALIZED_ALLOCATOR() = default;
    template <typename U> UNINITIALIZED_ALLOCATOR(const UNINITIALIZED_ALLOCATOR<U> &) {}
    T *allocate(size_t n) {
        T *block = std::allocator<T>::allocate(n);
        advise_huge_pages(block, n * sizeof(T));
        return block;
    }
    template <typename U> void construct(U *) noexcept {}
    template <typename U, typename... ARGS> void construct(U *p, ARGS &&...args) {
        ::new ((void *)p) U(std::forward<ARGS>(args)...);
    }
};
using VERTEX_LIST = std::vector<VERTEX, UNINITIALIZED_ALLOCATOR<VERTEX>>;

// Morph targets kept for animated weights: 6 numbers (position, normal) per vertex for the base,
// and per vertex per target for the deltas, row for row with the mesh's vertex list.
struct MORPH_ROWS {
    size_t targets = 0; // kept per vertex (0: none kept)
    std::vector<float> base, deltas;
    bool normals = false;       // a primitive has normals, so their deltas apply
    std::vector<float> weights; // the static ones, one per target
};

// What one primitive gave.
struct PRIMITIVE_READ {
    bool kept = false;              // false: the primitive is skipped (with a warning), nothing appended
    std::vector<uint32_t> elements; // by kind, numbering vertices in the mesh's list
    PRIMITIVE_KIND kind = PRIMITIVE_KIND::TRIANGLES;
    bool skinned = false; // influences were read
};

// Appends the primitive's vertices to the mesh's list, vertices. weights: of the mesh's morph
// targets. joint_count: of the skin the mesh is bound to (0: none; influences are then not read).
// morph: when it keeps targets, receives the rows of the vertices appended (a primitive with fewer
// targets gets zero deltas for the rest). extras: receives the tangent and colour rows of the
// vertices appended (import/gltf/vertex_extras.h).
struct VERTEX_EXTRA_ROWS;
PRIMITIVE_READ read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index,
                              const std::vector<float> &weights, uint32_t joint_count, VERTEX_LIST &vertices,
                              MORPH_ROWS &morph, VERTEX_EXTRA_ROWS &extras);
