// The in-memory model: a tree of MODEL3D nodes, each an ACTOR with drawing properties, a local
// matrix and optionally a mesh, a skeleton and an animation player. Meshes keep vertices and
// per-material index lists in memory; the upload pass (render/model_upload.h) gives them GL
// buffers named through the slot pools when the tree enters a world. Nothing here needs GL.
// A node owns its mesh, skeleton, player and children; materials belong to the tree that loaded
// them (shared between submeshes, released once); cached textures belong to the texture cache,
// a loader's texture records to their material.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gpu/buffer_records.h"
#include "gpu/texture_record.h"
#include "model/material_pbr.h"
#include "model/model_light.h"
#include "model/skeleton.h"
#include "scene/scene.h"

struct MORPH;
struct SHADER_PROGRAM;

// The drawing modes, as model files store them. A cull mode other than CULL_BACK turns culling
// off; a depth or blend mode outside the list leaves that GL state as the previous draw left it.
enum {
    CULL_BACK = 1,
    CULL_NONE = 2
};
enum {
    DEPTH_UNCHANGED = 0,
    DEPTH_TEST_ONLY = 1,
    DEPTH_WRITE_ONLY = 2,
    DEPTH_TEST_AND_WRITE = 3
};
enum {
    BLEND_OFF = 0,
    BLEND_ADDITIVE = 1,
    BLEND_ALPHA = 2
};

// Shared by MODEL3D, MATERIAL and SPRITE_BASE.
struct DRAW_PROPERTIES {
    void *owner = nullptr; // the RENDER_WORLD of a MODEL3D; none in a MATERIAL
    int32_t cull_mode = CULL_BACK;
    int32_t depth_mode = DEPTH_TEST_AND_WRITE;
    int32_t blend_mode = BLEND_OFF;
    bool has_alpha = false; // the texture has texels with alpha below 255; never consulted
    float transparency = 1; // opacity factor, 1 = opaque
};

struct MATERIAL : DRAW_PROPERTIES {
    float reserved_parameters[4] = {0, 0, 0, 0};
    SHADER_PROGRAM *program = nullptr; // a sprite quad's program; drawing takes the program from the draw entry
    int32_t reserved_number = 0;
    int32_t texture_count = 0;
    TEXTURE **textures = nullptr; // malloc'd table; texture i goes to unit i
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float specular[4] = {0, 0, 0, 1};
    float shininess = 0;
    float emission[4] = {0, 0, 0, 1};
    float reserved_color[4] = {0, 0, 0, 1};
    // whether each value came from the source: diffuse, ambient, specular, shininess, emission, reserved colour
    bool present[6] = {true, true, false, false, true, false};
    float texture_offset0[2] = {0, 0};
    float texture_offset1[2] = {0, 0};
    ANIMATION_PLAYER *texture_animation = nullptr; // animates texture_offset0 when present
    int32_t users = 0;                             // submeshes pointing here; the last one to go releases the material
    std::string name;                              // as the source names it; empty when it has none
    std::unique_ptr<MATERIAL_PBR> pbr;             // a glTF material's own model; none: Blinn-Phong
};

// What a submesh's indices draw: three per triangle, two per line segment, one per point.
enum class PRIMITIVE_KIND {
    TRIANGLES,
    LINES,
    POINTS
};
inline uint32_t primitive_corners(PRIMITIVE_KIND kind) {
    return kind == PRIMITIVE_KIND::TRIANGLES ? 3 : kind == PRIMITIVE_KIND::LINES ? 2 : 1;
}

struct SUBMESH {
    MATERIAL *material = nullptr;
    PRIMITIVE_KIND kind = PRIMITIVE_KIND::TRIANGLES;
    float box_min[4] = {0, 0, 0, 1};
    float box_max[4] = {0, 0, 0, 1};
    INDEXBUFFER indices; // by kind, into the mesh's drawable_vertices
    SUBMESH *next = nullptr;
};

// What only some meshes carry beside the 76-byte vertex: one element per drawable vertex.
struct VERTEX_EXTRA {
    float tangent[4]; // xyz along +u in the mesh's space, w = ±1 the bitangent's sign
    float color[4];   // linear RGBA, multiplying the base colour
};
struct VERTEX_EXTRAS {
    bool has_tangents = false;
    bool has_colors = false;
    std::vector<VERTEX_EXTRA> vertices; // as drawn: skinning rewrites the tangents of a skinned mesh
    std::vector<VERTEX_EXTRA> bind;     // skinned meshes only: as loaded
    int32_t gl_buffer = -1;             // vertex_buffer_pool slot of the GL side's buffer; -1 until uploaded
    VERTEX_EXTRAS() = default;
    VERTEX_EXTRAS(const VERTEX_EXTRAS &) = delete;
    VERTEX_EXTRAS &operator=(const VERTEX_EXTRAS &) = delete;
    ~VERTEX_EXTRAS(); // the GL buffer's slot
};

struct MESH {
    bool skinned = false;
    float box_min[4] = {0, 0, 0, 1};
    float box_max[4] = {0, 0, 0, 1};
    SUBMESH *submeshes = nullptr;
    SUBMESH *last_submesh = nullptr; // the list's tail, where mesh_add_submesh appends
    int32_t submesh_count = 0;
    // The boxes no longer match the drawable vertices: whatever rewrites them sets this, and the
    // drawing walk then recomputes the boxes before it uses them.
    bool bounds_stale = true;
    VERTEXBUFFER drawable_vertices;        // what is drawn; CPU skinning overwrites it
    VERTEXBUFFER bind_vertices;            // skinned meshes only: the vertices as loaded
    MORPH *morph = nullptr;                // targets whose weights an animation drives (model/morph.h)
    std::unique_ptr<VERTEX_EXTRAS> extras; // tangents and colours; none for most meshes
    MESH() = default;
    MESH(const MESH &) = delete;
    MESH &operator=(const MESH &) = delete;
    ~MESH(); // morph, submeshes; the last submesh using a material releases it with its own textures
};

extern KEYFRAME pose_never_applied; // last_keyframe of a model whose pose was never computed

// A node's ACTOR transform as the drawing walk last composed it, with the values it came from.
// Kept apart from the node, made by its first walk: the nodes stay as small as the walks over
// them (update, queue) want, and the walk finds the transforms in the order it made them.
struct COMPOSED_TRANSFORM {
    VEC3 position, rotation, scale;
    MATRIX matrix;
};
// Holds a node's COMPOSED_TRANSFORM. It is only a cache: a copied or reinitialised node starts
// without one.
struct COMPOSED_TRANSFORM_HOLDER {
    std::unique_ptr<COMPOSED_TRANSFORM> held;
    COMPOSED_TRANSFORM_HOLDER() = default;
    COMPOSED_TRANSFORM_HOLDER(const COMPOSED_TRANSFORM_HOLDER &) {}
    COMPOSED_TRANSFORM_HOLDER &operator=(const COMPOSED_TRANSFORM_HOLDER &) {
        held.reset();
        return *this;
    }
};

struct MODEL3D : ACTOR, DRAW_PROPERTIES {
    bool cpu_skinning = true;
    MATRIX local_matrix;         // applied after the ACTOR transform
    MODEL3D *children = nullptr; // linked through ACTOR::next
    int32_t child_count = 0;
    MESH *mesh = nullptr;
    SKELETON *skeleton = nullptr;
    ANIMATION_PLAYER *player = nullptr;
    KEYFRAME *last_keyframe = &pose_never_applied;
    COMPOSED_TRANSFORM_HOLDER composed; // render/draw_walk.cpp
    std::string name;                   // the source's node name; empty when it has none
    MODEL_LIGHT *light = nullptr;       // a light the node carries; none for most
    MODEL3D() { transparency = 0.999f; }
    ~MODEL3D() override; // player, skeleton, mesh (materials released once), light, children
};

void model_init(MODEL3D *model, void *owner);
// Visits root and its descendants depth first, a node before its children and these in list order,
// with the levels kept in memory of its own: a tree of any depth. enter(node) returns whether to
// go into the node; leave(node) follows the children of each node entered. NODE is MODEL3D or
// const MODEL3D.
template <class NODE, class ENTER, class LEAVE> void model_walk(NODE *root, ENTER enter, LEAVE leave) {
    using LINK = std::conditional_t<std::is_const_v<NODE>, const ACTOR, ACTOR>;
    struct LEVEL {
        NODE *node;
        LINK *next_child;
    };
    if (!enter(root)) return;
    std::vector<LEVEL> levels{{root, root->children}};
    while (!levels.empty()) {
        LINK *child = levels.back().next_child;
        if (!child) {
            leave(levels.back().node);
            levels.pop_back();
            continue;
        }
        levels.back().next_child = child->next;
        NODE *node = static_cast<NODE *>(child);
        if (enter(node)) levels.push_back({node, node->children});
    }
}
template <class NODE, class ENTER> void model_walk(NODE *root, ENTER enter) {
    model_walk(root, enter, [](NODE *) {});
}
// model_walk with each node's world matrix: placement (the root's parent's) times every ACTOR
// transform and local matrix on the way down, composed on a list of the levels. visit(node, world).
template <class VISIT> void model_walk_placed(MODEL3D *root, const MATRIX &placement, VISIT visit) {
    std::vector<MATRIX> matrices{placement};
    model_walk(
        root,
        [&](MODEL3D *node) {
            MATRIX m = matrices.back();
            mat_multiply(m, mat_compose(node->position, node->rotation, node->scale));
            mat_multiply(m, node->local_matrix);
            matrices.push_back(m);
            visit(node, m);
            return true;
        },
        [&](MODEL3D *) { matrices.pop_back(); });
}
// The first node of root's tree, in model_walk's order, for which test(node) holds; none if none.
template <class NODE, class TEST> NODE *model_find(NODE *root, TEST test) {
    NODE *found = nullptr;
    model_walk(root, [&](NODE *node) {
        if (!found && test(node)) found = node;
        return !found;
    });
    return found;
}
MODEL3D *model_add_child(MODEL3D *parent); // initialised with the parent's owner, appended at the tail
// The same after last, the parent's last child (none: it has none), which then names the new one:
// for adding many children, where finding the tail each time would make it quadratic.
MODEL3D *model_append_child(MODEL3D *parent, ACTOR *&last);
ACTOR *model_last_child(MODEL3D *model); // none for none; walks the list (children are spliced in place)
// Moves every child of from to the tail of to's children: an import builds its tree apart, then hands it over.
void model_adopt_children(MODEL3D *to, MODEL3D *from);
SUBMESH *mesh_add_submesh(MESH *mesh);
void submesh_set_material(SUBMESH *submesh, MATERIAL *material); // counts the use
void compute_bounds(MESH *mesh);                                 // clears bounds_stale
void material_release(MATERIAL *material);
void material_destroy(MATERIAL *material); // material_release, then the record; for one no submesh uses
