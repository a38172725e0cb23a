#include <cstring>
#include <vector>

#include "model/model.h"
#include "gpu/pools.h"
#include "model/morph.h"

// The defaults are the record's own; what the node pointed to is left alone, not released.
void model_init(MODEL3D *model, void *owner) {
    *model = MODEL3D();
    model->owner = owner;
}

ACTOR *model_last_child(MODEL3D *model) {
    ACTOR *last = model->children;
    while (last && last->next) last = last->next;
    return last;
}

MODEL3D *model_add_child(MODEL3D *parent) {
    ACTOR *last = model_last_child(parent);
    return model_append_child(parent, last);
}

MODEL3D *model_append_child(MODEL3D *parent, ACTOR *&last) {
    MODEL3D *child = new MODEL3D;
    model_init(child, parent->owner);
    if (last)
        last->next = child;
    else
        parent->children = child;
    last = child;
    parent->child_count++;
    return child;
}

void model_adopt_children(MODEL3D *to, MODEL3D *from) {
    if (!from->children) return;
    actor_append(to->children, from->children);
    to->child_count += from->child_count;
    from->children = nullptr;
    from->child_count = 0;
}

SUBMESH *mesh_add_submesh(MESH *mesh) {
    SUBMESH *part = new SUBMESH;
    (mesh->last_submesh ? mesh->last_submesh->next : mesh->submeshes) = part;
    mesh->last_submesh = part;
    mesh->submesh_count++;
    return part;
}

// The record goes with its texture table and its texture animation, if one was attached.
void material_destroy(MATERIAL *material) {
    material_release(material);
    delete material->texture_animation;
    delete material;
}

static void material_drop_user(MATERIAL *material) {
    if (material && --material->users <= 0) material_destroy(material);
}

void submesh_set_material(SUBMESH *submesh, MATERIAL *material) {
    if (material) material->users++;
    material_drop_user(submesh->material);
    submesh->material = material;
}

void material_release(MATERIAL *material) {
    for (int32_t i = 0; i < material->texture_count; i++) {
        TEXTURE *texture = material->textures[i];
        if (!texture || texture->use_count != 0) continue; // cached textures live for the run
        texture_destroy(texture);
        delete texture;
        material->textures[i] = nullptr;
    }
    free(material->textures);
    material->textures = nullptr;
    material->texture_count = 0;
}

VERTEX_EXTRAS::~VERTEX_EXTRAS() { pool_delete_slot(&vertex_buffer_pool, &gl_buffer); }

MESH::~MESH() {
    delete morph;
    while (submeshes) {
        SUBMESH *part = submeshes;
        submeshes = part->next;
        material_drop_user(part->material);
        delete part;
    }
    last_submesh = nullptr;
}

MODEL3D::~MODEL3D() {
    delete player;
    player = nullptr;
    delete skeleton;
    skeleton = nullptr;
    delete mesh;
    mesh = nullptr;
    delete light;
    light = nullptr;
    // Each child's own children take its place in the list before it goes, so that a tree of any
    // depth is freed without a destructor running inside another.
    while (MODEL3D *child = children) {
        ACTOR *rest = child->next;
        if (MODEL3D *grandchildren = child->children) {
            ACTOR *tail = grandchildren;
            while (tail->next) tail = tail->next;
            tail->next = rest;
            rest = grandchildren;
            child->children = nullptr;
        }
        children = static_cast<MODEL3D *>(rest);
        delete child;
    }
    child_count = 0;
}

// Lowest and highest of a submesh's positions, x, y and z in the first three lanes. Taking the
// smaller and the larger of each pair gives what "below the minimum, else above the maximum"
// gives: the box starts at the first vertex, so its minimum never exceeds its maximum, and a
// coordinate that is not a number changes neither.
typedef float BOUND_LANES __attribute__((vector_size(16)));

static BOUND_LANES position_lanes(const float *position) {
    BOUND_LANES lanes;
    memcpy(&lanes, position, sizeof lanes);
    return lanes;
}

// The box of the positions the indices name (those naming no vertex are passed over); false when
// none names one. STRIDE is the distance between positions, in floats. An index naming no vertex
// takes the first one's place, and four boxes grow side by side, so that the loop has neither a
// branch nor one long chain of dependent minimums.
template <size_t STRIDE>
static bool indexed_box(const float *positions, uint32_t vertex_count, const INDEXBUFFER &indices, BOUND_LANES *low,
                        BOUND_LANES *high) {
    const uint16_t *index = indices.data;
    const uint16_t *end = index + indices.count;
    while (index < end && *index >= vertex_count) index++;
    if (index == end) return false;
    const uint16_t first = *index;
    auto position = [&](uint16_t i) { return position_lanes(positions + STRIDE * (i < vertex_count ? i : first)); };
    BOUND_LANES lo[4], hi[4];
    for (int k = 0; k < 4; k++) lo[k] = hi[k] = position(first);
    for (; end - index >= 4; index += 4)
        for (int k = 0; k < 4; k++) {
            const BOUND_LANES p = position(index[k]);
            lo[k] = p < lo[k] ? p : lo[k];
            hi[k] = p > hi[k] ? p : hi[k];
        }
    for (; index < end; index++) {
        const BOUND_LANES p = position(*index);
        lo[0] = p < lo[0] ? p : lo[0];
        hi[0] = p > hi[0] ? p : hi[0];
    }
    for (int k = 1; k < 4; k++) {
        lo[0] = lo[k] < lo[0] ? lo[k] : lo[0];
        hi[0] = hi[k] > hi[0] ? hi[k] : hi[0];
    }
    *low = lo[0];
    *high = hi[0];
    return true;
}

void compute_bounds(MESH *mesh) {
    for (int axis = 0; axis < 3; axis++) {
        mesh->box_min[axis] = 1000000000;
        mesh->box_max[axis] = -1000000000;
    }
    mesh->box_min[3] = mesh->box_max[3] = 1;
    mesh->bounds_stale = false;

    const VERTEX *vertices = mesh->drawable_vertices.data;
    const uint32_t vertex_count = mesh->drawable_vertices.count;
    // Indices jump about the vertices, and a vertex is 76 bytes: when a mesh is too large for the
    // cache and its indices outnumber its vertices, one streamed copy of the positions alone (16
    // bytes each) keeps the lookups in cache. Smaller meshes, drawn every frame, gather directly.
    constexpr uint32_t PACKED_FROM = 16384; // vertices: 1.2 MB of them
    size_t index_count = 0;
    for (const SUBMESH *part = mesh->submeshes; part; part = part->next) index_count += part->indices.count;
    std::vector<BOUND_LANES> packed;
    if (vertex_count >= PACKED_FROM && index_count > vertex_count) {
        packed.resize(vertex_count);
        for (uint32_t v = 0; v < vertex_count; v++) packed[v] = position_lanes(vertices[v].position);
    }
    for (SUBMESH *part = mesh->submeshes; part; part = part->next) {
        BOUND_LANES low, high;
        const bool named = packed.empty()
                               ? indexed_box<sizeof(VERTEX) / sizeof(float)>(reinterpret_cast<const float *>(vertices),
                                                                             vertex_count, part->indices, &low, &high)
                               : indexed_box<4>(reinterpret_cast<const float *>(packed.data()), vertex_count,
                                                part->indices, &low, &high);
        if (!named) continue;
        for (int axis = 0; axis < 3; axis++) {
            part->box_min[axis] = low[axis];
            part->box_max[axis] = high[axis];
            if (part->box_min[axis] < mesh->box_min[axis]) mesh->box_min[axis] = part->box_min[axis];
            if (part->box_max[axis] > mesh->box_max[axis]) mesh->box_max[axis] = part->box_max[axis];
        }
    }
}
