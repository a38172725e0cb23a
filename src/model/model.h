// The in-memory model: a tree of MODEL3D nodes, each an ACTOR with drawing properties, a local
// matrix and optionally a mesh, a skeleton and an animation player. Meshes keep vertices and
// per-material index lists in memory and in GL buffers named through the slot pools.
// A node owns its mesh, skeleton, player and children; materials belong to the tree that loaded
// them (shared between submeshes, released once); textures belong to the texture cache.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "model/skeleton.h"
#include "scene/scene.h"

struct RENDER_WORLD;
struct SHADER_PROGRAM;
struct TEXTURE;

// Shared by MODEL3D, MATERIAL and SPRITE_BASE.
struct DRAW_PROPERTIES {
    void *owner = nullptr;  // the RENDER_WORLD of a MODEL3D; none in a MATERIAL
    int32_t cull_mode = 1;  // 1: back faces culled; other: culling off
    int32_t depth_mode = 3; // 1: test on, writes off; 2: test off, writes on; 3: both on
    int32_t blend_mode = 0; // 0: off; 1: additive; 2: alpha blending
    bool has_alpha = false; // the texture has texels with alpha below 255; never consulted
    float transparency = 1; // opacity factor, 1 = opaque
};

struct VERTEX {
    float position[4];       // w is 1 after loading
    float normal[3];
    float uv0[2];            // texture unit 0
    float uv1[2];            // texture unit 1
    float joint_indices[4];  // truncated when used; -1 = the bind shape alone
    float joint_weights[4];
};
static_assert(sizeof(VERTEX) == 76, "the interleaved vertex is 76 bytes in memory and in GL");

enum { BUFFER_USAGE_STATIC = 0, BUFFER_USAGE_DYNAMIC = 2 };

// CPU side of a buffer; the derived classes own the GL buffer named through the slot.
template <typename ELEMENT> struct NAMEDBUFFER {
    int32_t slot = -1;           // vertex_buffer_pool or index_buffer_pool slot
    ELEMENT *data = nullptr;     // grown with realloc, never shrunk
    uint32_t capacity = 0;       // bytes allocated at data
    int32_t usage = BUFFER_USAGE_DYNAMIC;
    bool needs_storage = false;  // the GL storage must be specified again at capacity
    uint32_t count = 0;          // elements in use
    NAMEDBUFFER() = default;
    NAMEDBUFFER(const NAMEDBUFFER &) = delete;
    NAMEDBUFFER &operator=(const NAMEDBUFFER &) = delete;
    virtual ~NAMEDBUFFER() {
        free(data);
        data = nullptr;
        capacity = 0;
        usage = BUFFER_USAGE_DYNAMIC;
    }
};
using NAMEDBUFFERVERT = NAMEDBUFFER<VERTEX>;
using NAMEDBUFFERIDX = NAMEDBUFFER<uint16_t>;

struct VERTEXBUFFER : NAMEDBUFFERVERT {
    ~VERTEXBUFFER() override;
};
struct INDEXBUFFER : NAMEDBUFFERIDX {
    ~INDEXBUFFER() override;
};

struct MATERIAL : DRAW_PROPERTIES {
    float reserved_parameters[4] = {0, 0, 0, 0};
    SHADER_PROGRAM *program = nullptr; // set to the entry's program just before drawing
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
    int32_t users = 0; // submeshes pointing here; the last one to go releases the material
};

struct SUBMESH {
    MATERIAL *material = nullptr;
    float box_min[4] = {0, 0, 0, 1};
    float box_max[4] = {0, 0, 0, 1};
    INDEXBUFFER indices; // three per triangle, into the mesh's drawable_vertices
    SUBMESH *next = nullptr;
};

struct MESH {
    bool skinned = false;
    float box_min[4] = {0, 0, 0, 1};
    float box_max[4] = {0, 0, 0, 1};
    SUBMESH *submeshes = nullptr;
    int32_t submesh_count = 0;
    VERTEXBUFFER drawable_vertices; // what is drawn; CPU skinning overwrites it
    VERTEXBUFFER bind_vertices;     // skinned meshes only: the vertices as loaded
    MESH() = default;
    MESH(const MESH &) = delete;
    MESH &operator=(const MESH &) = delete;
    ~MESH(); // submeshes; the last submesh using a material releases it with its own textures
};

extern KEYFRAME pose_never_applied; // last_keyframe of a model whose pose was never computed

struct MODEL3D : ACTOR, DRAW_PROPERTIES {
    bool cpu_skinning = true;
    MATRIX local_matrix; // applied after the ACTOR transform
    MODEL3D *children = nullptr; // linked through ACTOR::next
    int32_t child_count = 0;
    MESH *mesh = nullptr;
    SKELETON *skeleton = nullptr;
    ANIMATION_PLAYER *player = nullptr;
    KEYFRAME *last_keyframe = &pose_never_applied;
    MODEL3D() { transparency = 0.999f; }
    ~MODEL3D() override; // player, skeleton, mesh (materials released once), children
};

MODEL3D *model_new(); // appended to layer 0 of the current world
void model_init(MODEL3D *model, void *owner);
MODEL3D *model_add_child(MODEL3D *parent); // initialised with the parent's owner, appended at the tail
SUBMESH *mesh_add_submesh(MESH *mesh);
void submesh_set_material(SUBMESH *submesh, MATERIAL *material); // counts the use
void vertexbuffer_resize(VERTEXBUFFER *buffer, uint32_t count, int32_t usage);
void indexbuffer_resize(INDEXBUFFER *buffer, uint32_t count);
void vertexbuffer_upload(VERTEXBUFFER *buffer);
void indexbuffer_upload(INDEXBUFFER *buffer);
void upload_model_buffers(MODEL3D *model);

// Loaders that decode without a GL context fill the CPU copy alone: count elements, the usage
// recorded and the GL storage still to be specified. create_model_buffers later gives every buffer
// so filled in a tree its GL buffer, as vertexbuffer_resize / indexbuffer_resize would have.
// buffer_alloc_cpu leaves the elements for the caller to write, every byte of them; buffer_fill_cpu
// zeroes them.
template <typename ELEMENT> void buffer_alloc_cpu(NAMEDBUFFER<ELEMENT> *buffer, uint32_t count, int32_t usage) {
    if ((uint64_t)count * sizeof(ELEMENT) > UINT32_MAX) throw std::bad_alloc(); // capacity counts bytes in 32 bits
    free(buffer->data);
    buffer->data = (ELEMENT *)malloc(count ? count * sizeof(ELEMENT) : 1);
    if (!buffer->data) throw std::bad_alloc();
    buffer->capacity = count * (uint32_t)sizeof(ELEMENT);
    buffer->count = count;
    buffer->usage = usage;
    buffer->needs_storage = count > 0;
}
template <typename ELEMENT> void buffer_fill_cpu(NAMEDBUFFER<ELEMENT> *buffer, uint32_t count, int32_t usage) {
    buffer_alloc_cpu(buffer, count, usage);
    memset(buffer->data, 0, (size_t)count * sizeof(ELEMENT));
}
inline void create_model_buffers(MODEL3D *model) {
    if (MESH *mesh = model->mesh) {
        for (VERTEXBUFFER *buffer : {&mesh->drawable_vertices, &mesh->bind_vertices})
            if (buffer->data) vertexbuffer_resize(buffer, buffer->count, buffer->usage);
        for (SUBMESH *part = mesh->submeshes; part; part = part->next)
            if (part->indices.data) indexbuffer_resize(&part->indices, part->indices.count);
    }
    for (ACTOR *child = model->children; child; child = child->next) create_model_buffers(static_cast<MODEL3D *>(child));
}
void compute_bounds(MESH *mesh);
void material_release(MATERIAL *material);
void material_destroy(MATERIAL *material); // material_release, then the record; for one no submesh uses
