#include "model/model_file.h"

#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/texture_record.h"
#include "model/model.h"
#include "model/model_file_extras.h"
#include "model/skeleton.h"
#include "model/skinning.h"
#include "platform/file.h"
#include "platform/file_kind.h"
#include "platform/log.h"

// Smallest encodings of the repeated records: a count is checked against the bytes left before
// anything is allocated for it, so no count can make the reader allocate more than the file
// can hold.
constexpr size_t HEADER_BYTES = 24;
constexpr size_t MATRIX_BYTES = 64;
static_assert(sizeof(MATRIX) == MATRIX_BYTES, "keyframe matrices are copied as one block");
constexpr size_t TEXTURE_REF_MIN_BYTES = 16; // two reserved, kind, name length
constexpr size_t MATERIAL_MIN_BYTES = 68;    // four modes, transparency, alpha flag, parameters, six flags, count
constexpr size_t NODE_MIN_BYTES = 88;        // marker, reserved, matrix, mesh kind 0, marker, child count
constexpr size_t SUBMESH_MIN_BYTES = 8;      // material, index count
constexpr size_t JOINT_MIN_BYTES = 16 + 2 * MATRIX_BYTES; // counts, parent, flag, two matrices
constexpr size_t ROOT_LINK_BYTES = 8;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "reals are copied as they stand: the file stores them little-endian, as this host does");

static uint32_t big_endian_u32(const uint8_t *p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}

// Whole arrays, once the caller has checked that they lie within the file: each is one loop with no
// call and no check inside, which the compiler turns into vector moves and shuffles.

static void copy_reals(const uint8_t *in, size_t count, float *out) { memcpy(out, in, count * sizeof(float)); }

// Keeps the low 16 bits of each number (a mesh addresses its vertices with 16 bits); returns the
// largest vertex number, so that one comparison checks them all. Two plain loops, shifts rather
// than a byte swap: the compiler turns each into vector code, but only out of line (inlined into
// the recursive node reader they stay scalar).
__attribute__((noinline)) static uint32_t decode_indices(const uint8_t *in, uint32_t count, uint16_t *out) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t number;
        memcpy(&number, in + 4 * (size_t)i, sizeof number);
        out[i] = (uint16_t)(((number >> 24) & 0xff) | ((number >> 8) & 0xff00));
    }
    uint16_t largest = 0;
    for (uint32_t i = 0; i < count; i++) largest = out[i] > largest ? out[i] : largest;
    return largest;
}

// A file vertex is position, normal, SETS pairs of texture coordinates and, when SKINNED, four joint
// numbers and four weights. Every byte of the VERTEX is written: w is 1, what the file lacks is 0.
// A skinned vertex goes to the bind pose as well, while it is still in cache.
template <uint32_t SETS, bool SKINNED>
static void decode_vertices(const uint8_t *in, uint32_t count, VERTEX *out, VERTEX *bind) {
    constexpr size_t SURFACE = 12 + 8 * SETS;                    // normal and texture coordinates
    constexpr size_t STRIDE = 12 + SURFACE + (SKINNED ? 32 : 0); // bytes of one vertex in the file
    constexpr size_t JOINTS = offsetof(VERTEX, joint_indices);
    static_assert(offsetof(VERTEX, normal) + SURFACE <= JOINTS, "texture coordinates end before the joints");
    const float one = 1;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *from = in + STRIDE * (size_t)i;
        uint8_t *to = reinterpret_cast<uint8_t *>(out + i);
        memcpy(to, from, 12);
        memcpy(to + 12, &one, 4);
        memcpy(to + offsetof(VERTEX, normal), from + 12, SURFACE);
        memset(to + offsetof(VERTEX, normal) + SURFACE, 0, JOINTS - offsetof(VERTEX, normal) - SURFACE);
        if (SKINNED) {
            memcpy(to + JOINTS, from + 12 + SURFACE, sizeof(VERTEX) - JOINTS);
            memcpy(bind + i, to, sizeof(VERTEX));
        } else {
            memset(to + JOINTS, 0, sizeof(VERTEX) - JOINTS);
        }
    }
}

using VERTEX_DECODER = void (*)(const uint8_t *, uint32_t, VERTEX *, VERTEX *);
static const VERTEX_DECODER VERTEX_DECODERS[2][TEXCOORD_SETS_MAX + 1] = {
    {decode_vertices<0, false>, decode_vertices<1, false>, decode_vertices<2, false>},
    {decode_vertices<0, true>, decode_vertices<1, true>, decode_vertices<2, true>},
};

// Says why the file is refused, on stderr and in the reader; returns false.
static bool refuse_file(MODEL_FILE_READER *reader, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static bool refuse_file(MODEL_FILE_READER *reader, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string what = format_text(fmt, args);
    va_end(args);
    return import_refuse(&reader->report, "model file", what);
}

namespace {

// A cursor over the file contents. Every read is bounds-checked; the first failure logs the
// reason and makes every caller return false.
struct DECODER {
    MODEL_FILE_READER *reader;
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool keep_vertices = true; // false: they and the keyframes are checked where they lie in the file, not decoded

    bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        const std::string message = format_text(fmt, args);
        va_end(args);
        return refuse_file(reader, "%s: %s", reader->path, message.c_str());
    }

    size_t left() const { return size - at; }

    // A section may start at the very end of the file: it then holds nothing, which is all an
    // empty section needs.
    bool seek(uint32_t offset, const char *section) {
        if (offset > size)
            return fail("the %s offset %u lies beyond the end of the file (%zu bytes)", section, offset, size);
        at = offset;
        return true;
    }

    // count records of at least unit bytes each must fit in what is left.
    bool room(uint64_t count, size_t unit, const char *what) {
        if (unit && count > left() / unit)
            return fail("%s count %llu needs at least %llu bytes but only %zu are left at offset %zu", what,
                        (unsigned long long)count, (unsigned long long)unit * count, left(), at);
        return true;
    }

    bool u32(uint32_t *value, const char *what) {
        if (left() < 4) return fail("truncated at offset %zu: %s needs 4 bytes, %zu left", at, what, left());
        *value = big_endian_u32(data + at);
        at += 4;
        return true;
    }

    bool reals(float *values, int count, const char *what) {
        if (left() < (size_t)count * 4)
            return fail("truncated at offset %zu: %s needs %d bytes, %zu left", at, what, count * 4, left());
        copy_reals(data + at, (size_t)count, values);
        at += (size_t)count * 4;
        return true;
    }

    bool matrix(MATRIX *m, const char *what) { return reals(m->m, 16, what); }

    // After a room() check: reads that cannot run past the end.
    uint32_t next_u32() {
        const uint32_t value = big_endian_u32(data + at);
        at += 4;
        return value;
    }
    const uint8_t *skip(size_t bytes) {
        const uint8_t *start = data + at;
        at += bytes;
        return start;
    }
};

} // namespace

static bool read_texture_refs(DECODER &in, uint32_t count) {
    if (!in.room(count, TEXTURE_REF_MIN_BYTES, "texture reference")) return false;
    in.reader->texture_refs.resize(count);
    for (MODEL_FILE_TEXTURE_REF &ref : in.reader->texture_refs) {
        uint32_t reserved = 0, length = 0;
        if (!in.u32(&reserved, "texture reference") || !in.u32(&reserved, "texture reference") ||
            !in.u32(&ref.kind, "texture path kind") || !in.u32(&length, "texture name length"))
            return false;
        if (length > TEXTURE_NAME_MAX)
            return in.fail("texture name of %u bytes at offset %zu (at most %u)", length, in.at, TEXTURE_NAME_MAX);
        if (!in.room(length, 1, "texture name byte")) return false;
        ref.name.assign((const char *)in.skip(length), length);
    }
    return true;
}

// Each value is there only when its presence flag is set; an absent one keeps the default.
static bool read_optional_values(DECODER &in, MATERIAL *material) {
    const struct {
        float *values;
        int count;
        const char *what;
    } optional[6] = {{material->diffuse, 4, "diffuse colour"},   {material->ambient, 4, "ambient colour"},
                     {material->specular, 4, "specular colour"}, {&material->shininess, 1, "shininess"},
                     {material->emission, 4, "emission colour"}, {material->reserved_color, 4, "reserved colour"}};
    for (int i = 0; i < 6; i++) {
        uint32_t present = 0;
        if (!in.u32(&present, "presence flag")) return false;
        material->present[i] = present != 0;
        if (present && !in.reals(optional[i].values, optional[i].count, optional[i].what)) return false;
    }
    return true;
}

// The numbers of the material's texture references; the textures themselves come in the second pass.
static bool read_material_textures(DECODER &in, uint32_t number, MATERIAL *material) {
    const uint32_t texture_count = (uint32_t)in.reader->texture_refs.size();
    uint32_t count = 0;
    if (!in.u32(&count, "material texture count") || !in.room(count, 4, "material texture")) return false;
    std::vector<uint32_t> &refs = in.reader->material_texture_refs[number];
    refs.resize(count);
    for (uint32_t &ref : refs) {
        ref = in.next_u32();
        if (ref >= texture_count)
            return in.fail("material %u names texture reference %u of %u", number, ref, texture_count);
    }
    if (count) {
        material->textures = (TEXTURE **)calloc(count, sizeof(TEXTURE *));
        material->texture_count = (int32_t)count;
    }
    return true;
}

static bool read_material(DECODER &in, uint32_t number, MATERIAL *material) {
    uint32_t value[5] = {};
    if (!in.u32(&value[0], "cull mode") || !in.u32(&value[1], "depth mode") || !in.u32(&value[2], "blend mode") ||
        !in.u32(&value[3], "material reserved number") ||
        !in.reals(&material->transparency, 1, "material transparency") || !in.u32(&value[4], "alpha flag") ||
        !in.reals(material->reserved_parameters, 4, "material parameters"))
        return false;
    material->cull_mode = (int32_t)value[0];
    material->depth_mode = (int32_t)value[1];
    material->blend_mode = (int32_t)value[2];
    material->reserved_number = (int32_t)value[3];
    material->has_alpha = value[4] != 0;
    return read_optional_values(in, material) && read_material_textures(in, number, material);
}

static bool read_material_section(DECODER &in) {
    MODEL_FILE_READER *reader = in.reader;
    uint32_t texture_count = 0, material_count = 0;
    if (!in.seek(reader->material_offset, "material section") || !in.u32(&texture_count, "texture count") ||
        !in.u32(&material_count, "material count") || !read_texture_refs(in, texture_count) ||
        !in.room(material_count, MATERIAL_MIN_BYTES, "material"))
        return false;
    reader->materials.reserve(material_count);
    reader->material_texture_refs.resize(material_count);
    for (uint32_t number = 0; number < material_count; number++) {
        reader->materials.push_back(new MATERIAL);
        if (!read_material(in, number, reader->materials.back())) return false;
    }
    return true;
}

// A mesh's vertices where they lie in the file: its joint numbers and weights are checked there
// once the skeleton is known.
struct FILE_VERTICES {
    const uint8_t *first = nullptr;
    size_t stride = 0;
    size_t influences = 0; // where a vertex's four joint numbers and four weights start
    uint32_t count = 0;
};

// V vertices of texcoord_sets texture coordinate sets, into the drawable copy and, for a skinned
// mesh, the bind pose as well.
static bool read_vertices(DECODER &in, MESH *mesh, uint32_t vertex_count, uint32_t texcoord_sets,
                          FILE_VERTICES &found) {
    if (texcoord_sets > TEXCOORD_SETS_MAX)
        return in.fail("%u texture coordinate sets at offset %zu (at most %u)", texcoord_sets, in.at - 4,
                       TEXCOORD_SETS_MAX);
    const size_t vertex_bytes = 4 * (6 + 2 * texcoord_sets + (mesh->skinned ? 8 : 0));
    if (!in.room(vertex_count, vertex_bytes, "vertex")) return false;
    if ((uint64_t)vertex_count * sizeof(VERTEX) > UINT32_MAX)
        return in.fail("vertex count %u is more than a buffer can hold", vertex_count);
    found = {in.data + in.at, vertex_bytes, 4 * (6 + 2 * (size_t)texcoord_sets), vertex_count};
    if (!in.keep_vertices) {
        in.skip(vertex_count * vertex_bytes);
        return true;
    }
    // The GL side of every buffer is the upload pass's (render/model_upload.h).
    buffer_alloc_cpu(&mesh->drawable_vertices, vertex_count, BUFFER_USAGE_STATIC);
    if (mesh->skinned) buffer_alloc_cpu(&mesh->bind_vertices, vertex_count, BUFFER_USAGE_STATIC);
    VERTEX_DECODERS[mesh->skinned][texcoord_sets](in.skip(vertex_count * vertex_bytes), vertex_count,
                                                  mesh->drawable_vertices.data, mesh->bind_vertices.data);
    return true;
}

static bool read_submesh(DECODER &in, MESH *mesh, uint32_t vertex_count) {
    const std::vector<MATERIAL *> &materials = in.reader->materials;
    uint32_t material = 0, index_count = 0;
    if (!in.u32(&material, "submesh material") || !in.u32(&index_count, "index count")) return false;
    if (material >= materials.size())
        return in.fail("submesh at offset %zu names material %u of %zu", in.at - 8, material, materials.size());
    if (!in.room(index_count, 4, "index")) return false;
    SUBMESH *part = mesh_add_submesh(mesh);
    submesh_set_material(part, materials[material]);
    buffer_alloc_cpu(&part->indices, index_count, BUFFER_USAGE_STATIC);
    const size_t first = in.at;
    const uint32_t largest = decode_indices(in.skip(4 * (size_t)index_count), index_count, part->indices.data);
    if (index_count && largest >= vertex_count) {
        uint32_t i = 0;
        while (part->indices.data[i] < vertex_count) i++;
        return in.fail("index at offset %zu names vertex %u of a mesh of %u", first + 4 * (size_t)i,
                       part->indices.data[i], vertex_count);
    }
    return true;
}

static bool read_mesh_block(DECODER &in, MODEL3D *model, FILE_VERTICES &vertices) {
    uint32_t marker = 0, kind = 0;
    if (!in.u32(&marker, "section marker") || !in.u32(&kind, "mesh kind")) return false;
    if (kind == 0) return true;

    uint32_t vertex_count = 0, submesh_count = 0, texcoord_sets = 0;
    if (!in.u32(&marker, "section marker") || !in.u32(&vertex_count, "vertex count") ||
        !in.u32(&submesh_count, "submesh count") || !in.u32(&texcoord_sets, "texture coordinate set count"))
        return false;
    MESH *mesh = new MESH;
    model->mesh = mesh;
    mesh->skinned = kind == 2;
    if (!read_vertices(in, mesh, vertex_count, texcoord_sets, vertices) || !in.u32(&marker, "section marker") ||
        !in.room(submesh_count, SUBMESH_MIN_BYTES, "submesh"))
        return false;
    for (uint32_t s = 0; s < submesh_count; s++)
        if (!read_submesh(in, mesh, vertex_count)) return false;
    return in.u32(&marker, "section marker");
}

// The child lists must make a forest: a joint listed as a child twice is refused where it is read,
// and a cycle would make pose evaluation loop for ever. Each joint is climbed from once: a climb
// stops at a joint an earlier climb cleared, and meeting a joint of its own climb is a cycle.
static bool check_joint_nesting(DECODER &in, const std::vector<uint32_t> &list_parent) {
    enum : uint8_t {
        UNSEEN,
        CLIMBING,
        CLEARED
    };
    const uint32_t count = (uint32_t)list_parent.size();
    std::vector<uint8_t> state(count, UNSEEN);
    for (uint32_t first = 0; first < count; first++) {
        uint32_t joint = first;
        for (; joint != MODEL_FILE_NO_JOINT && state[joint] == UNSEEN; joint = list_parent[joint])
            state[joint] = CLIMBING;
        if (joint != MODEL_FILE_NO_JOINT && state[joint] == CLIMBING)
            return in.fail("the child lists of joint %u form a cycle", joint);
        for (joint = first; joint != MODEL_FILE_NO_JOINT && state[joint] == CLIMBING; joint = list_parent[joint])
            state[joint] = CLEARED;
    }
    return true;
}

// Skinning addresses joints by the numbers the vertices carry, truncated towards zero: an influence
// that weighs anything must name -1 (the bind shape) or a joint of the skeleton. One of weight 0
// adds nothing, and skinning passes it over whatever it names. The four influences of a vertex
// are checked side by side; a lane is all ones where an influence is unsound.
typedef float INFLUENCE_LANES __attribute__((vector_size(16)));
typedef int32_t INFLUENCE_MASK __attribute__((vector_size(16)));

static INFLUENCE_MASK unsound_influences(const uint8_t *influences, float joint_limit) {
    INFLUENCE_LANES joint, weight;
    memcpy(&joint, influences, sizeof joint);
    memcpy(&weight, influences + sizeof joint, sizeof weight);
    const INFLUENCE_MASK sound = (joint > -2.0f) & ((joint <= -1.0f) | (joint < joint_limit));
    return (weight != 0.0f) & ~sound;
}

static bool check_vertex_joints(DECODER &in, const FILE_VERTICES &vertices, uint32_t joint_count) {
    // With no joint, numbers in (-1, 0) would truncate to a joint 0 that does not exist.
    const float joint_limit = joint_count ? (float)joint_count : -1.0f;
    const uint8_t *influences = vertices.first + vertices.influences;
    INFLUENCE_MASK unsound = {0, 0, 0, 0};
    for (uint32_t v = 0; v < vertices.count; v++)
        unsound |= unsound_influences(influences + v * vertices.stride, joint_limit);
    if (!(unsound[0] | unsound[1] | unsound[2] | unsound[3])) return true;
    for (uint32_t v = 0;; v++) { // ends at the influence the first pass found
        const uint8_t *vertex = influences + v * vertices.stride;
        const INFLUENCE_MASK found = unsound_influences(vertex, joint_limit);
        for (int k = 0; k < MAX_INFLUENCES; k++)
            if (found[k]) {
                float joint;
                memcpy(&joint, vertex + 4 * k, sizeof joint);
                return in.fail("vertex %u names joint %g of a skeleton of %u joints", v, joint, joint_count);
            }
    }
}

// Reads the joint records in number order, building the child lists as the file gives them;
// list_parent receives the joint whose child list names each joint.
static bool read_joints(DECODER &in, SKELETON *skeleton, std::vector<uint32_t> &list_parent) {
    const uint32_t joint_count = skeleton->joint_count;
    for (uint32_t i = 0; i < joint_count; i++) {
        JOINT *joint = skeleton->joints[i];
        uint32_t child_count = 0, parent = 0, animated = 0;
        if (!in.u32(&child_count, "joint child count") || !in.u32(&parent, "parent joint") ||
            !in.room(child_count, 4, "child joint"))
            return false;
        joint->parent = parent < joint_count ? skeleton->joints[parent] : nullptr;
        JOINT **link = &joint->first_child;
        for (uint32_t c = 0; c < child_count; c++) {
            const uint32_t child = in.next_u32();
            if (child >= joint_count)
                return in.fail("joint %u lists child %u of a skeleton of %u joints", i, child, joint_count);
            if (list_parent[child] != MODEL_FILE_NO_JOINT)
                return in.fail("joint %u is listed as a child twice (by joints %u and %u)", child, list_parent[child],
                               i);
            list_parent[child] = i;
            *link = joint->last_child = skeleton->joints[child];
            link = &(*link)->next_sibling;
        }
        joint->child_count = (int32_t)child_count;
        if (!in.u32(&animated, "joint animated flag") || !in.matrix(&joint->rest_matrix, "joint rest matrix") ||
            !in.matrix(&joint->inverse_bind_matrix, "joint inverse bind matrix"))
            return false;
        joint->animated = animated != 0;
        static const int rotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int k = 0; k < 9; k++) joint->inverse_bind_rotation[k] = joint->inverse_bind_matrix[rotation[k]];
    }
    return true;
}

static bool read_skeleton_block(DECODER &in, MODEL3D *model, const FILE_VERTICES &vertices) {
    uint32_t joint_count = 0, root_count = 0;
    if (!in.u32(&joint_count, "joint count") || !in.u32(&root_count, "root link count") ||
        !in.room(joint_count, JOINT_MIN_BYTES, "joint"))
        return false;
    SKELETON *skeleton = new SKELETON;
    model->skeleton = skeleton;
    skeleton_init(skeleton, joint_count);
    for (uint32_t i = 0; i < joint_count; i++) {
        skeleton->joints[i] = new JOINT;
        skeleton->joints[i]->index = (int32_t)i;
    }
    std::vector<uint32_t> list_parent(joint_count, MODEL_FILE_NO_JOINT);
    if (!in.matrix(&skeleton->bind_shape_matrix, "bind shape matrix") || !read_joints(in, skeleton, list_parent) ||
        !in.room(root_count, ROOT_LINK_BYTES, "root link"))
        return false;
    for (uint32_t r = 0; r < root_count; r++) {
        ROOT_LINK *link = skeleton_add_root(skeleton);
        link->number = (int32_t)in.next_u32();
        const uint32_t joint = in.next_u32();
        link->joint = joint < joint_count ? skeleton->joints[joint] : nullptr;
    }
    return check_joint_nesting(in, list_parent) && check_vertex_joints(in, vertices, joint_count);
}

// One node's own part of its block: everything before its children.
static bool read_node_head(DECODER &in, MODEL3D *model, FILE_VERTICES &vertices, uint32_t *child_count) {
    uint32_t marker = 0, reserved = 0;
    return in.u32(&marker, "section marker") && in.u32(&reserved, "node reserved value") &&
           in.matrix(&model->local_matrix, "node matrix") && read_mesh_block(in, model, vertices) &&
           in.u32(&marker, "section marker") && in.u32(child_count, "child count") &&
           in.room(*child_count, NODE_MIN_BYTES, "child node");
}

// A node's block holds its children's blocks, then its skeleton. The levels are kept in memory of
// their own, so a tree of any depth is read; every child takes at least NODE_MIN_BYTES of the file,
// which bounds the nodes by the bytes.
static bool read_nodes(DECODER &in, MODEL3D *root) {
    struct LEVEL {
        MODEL3D *model = nullptr;
        FILE_VERTICES vertices;
        uint32_t children_left = 0;
        ACTOR *last = nullptr; // a node has no children before its list
    };
    std::vector<LEVEL> levels(1);
    levels[0].model = root;
    if (!read_node_head(in, root, levels[0].vertices, &levels[0].children_left)) return false;
    while (!levels.empty()) {
        LEVEL &level = levels.back();
        if (level.children_left == 0) {
            MODEL3D *model = level.model;
            const FILE_VERTICES vertices = level.vertices;
            levels.pop_back();
            if (model->mesh && model->mesh->skinned && !read_skeleton_block(in, model, vertices)) return false;
            continue;
        }
        level.children_left--;
        LEVEL child;
        child.model = model_append_child(level.model, level.last);
        if (!read_node_head(in, child.model, child.vertices, &child.children_left)) return false;
        levels.push_back(child);
    }
    return true;
}

// One block per node with a skeleton, a node before its children.
static bool read_animation_block(DECODER &in, MODEL3D *model) {
    SKELETON *skeleton = model->skeleton;
    if (!skeleton) return true;
    const uint32_t joints = skeleton->joint_count;
    uint32_t keyframe_count = 0;
    if (!in.u32(&keyframe_count, "keyframe count") ||
        !in.room(keyframe_count, 4 + (size_t)joints * MATRIX_BYTES, "keyframe"))
        return false;
    model->player = new ANIMATION_PLAYER;
    float step = 0;
    memcpy(&step, &in.reader->reserved, sizeof step);
    if (in.reader->reserved != 0 && std::isfinite(step) && step > 0) model->player->step = step;
    if (!in.keep_vertices) { // a check: the keyframes are only bytes that must fit
        in.skip(keyframe_count * (4 + (size_t)joints * MATRIX_BYTES));
    } else if (keyframe_count) {
        player_alloc_keyframes(model->player, (int32_t)keyframe_count, (int32_t)joints);
        for (uint32_t k = 0; k < keyframe_count; k++) {
            KEYFRAME &keyframe = model->player->keyframes[k];
            keyframe.frame = in.next_u32();
            memcpy(keyframe.matrices, in.skip((size_t)joints * MATRIX_BYTES), (size_t)joints * MATRIX_BYTES);
        }
    }
    return true;
}

static bool read_animation_blocks(DECODER &in, MODEL3D *root) {
    bool ok = true;
    model_walk(root, [&](MODEL3D *model) { return ok = ok && read_animation_block(in, model); });
    return ok;
}

static void clear_tables(MODEL_FILE_READER *reader) {
    reader->materials.clear();
    reader->texture_refs.clear();
    reader->material_texture_refs.clear();
}

// Materials no submesh took belong to nobody: they go now.
static void drop_unused_materials(MODEL_FILE_READER *reader) {
    for (MATERIAL *&material : reader->materials) {
        if (material && material->users == 0) {
            material_destroy(material);
            material = nullptr;
        }
    }
}

// Decodes the file into a new tree (no GL). On failure nothing of it remains.
static MODEL3D *decode_tree(MODEL_FILE_READER *reader, void *owner, bool keep_vertices = true) {
    clear_tables(reader);
    DECODER in{reader, reader->bytes, reader->size};
    in.keep_vertices = keep_vertices;
    if (reader->node_offset == 0 || reader->material_offset == 0) {
        in.fail("the header gives no %s", reader->node_offset == 0 ? "node tree" : "material section");
        close_model_file(reader);
        return nullptr;
    }
    MODEL3D *tree = new MODEL3D;
    model_init(tree, owner);
    const bool ok = read_material_section(in) && in.seek(reader->node_offset, "node tree") && read_nodes(in, tree) &&
                    (reader->animation_offset == 0 ||
                     (in.seek(reader->animation_offset, "animation section") && read_animation_blocks(in, tree)));
    // The optional block needs the meshes' vertices, which a check does not decode.
    if (ok && keep_vertices) read_model_extras(reader, tree);
    drop_unused_materials(reader); // before the tree goes: those it used are released with it
    if (!ok) {
        delete tree;
        clear_tables(reader);
        return nullptr;
    }
    return tree;
}

// The file's root node fills the caller's root; what the root held before goes with the scratch node.
static void adopt_tree(MODEL3D *root, MODEL3D *tree) {
    std::swap(root->local_matrix, tree->local_matrix);
    std::swap(root->mesh, tree->mesh);
    std::swap(root->skeleton, tree->skeleton);
    std::swap(root->player, tree->player);
    root->last_keyframe = &pose_never_applied;
    if (tree->children) {
        actor_append(root->children, tree->children);
        root->child_count += tree->child_count;
        tree->children = nullptr;
        tree->child_count = 0;
    }
    delete tree;
    // The boxes are left stale: whatever uses them (the drawing walk, model_tree_bounds, the printed
    // tree) computes them first, so computing them here as well would only do the work twice.
}

// Each material entry gets a record of its own naming the file, which the upload pass reads
// through the texture cache; a reference of another path kind names none.
static void attach_texture_records(MODEL_FILE_READER *reader) {
    for (size_t m = 0; m < reader->materials.size(); m++) {
        MATERIAL *material = reader->materials[m];
        if (!material) continue;
        const std::vector<uint32_t> &refs = reader->material_texture_refs[m];
        for (size_t k = 0; k < refs.size(); k++) {
            const MODEL_FILE_TEXTURE_REF &ref = reader->texture_refs[refs[k]];
            if (ref.kind != TEXTURE_PATH_RELATIVE && ref.kind != TEXTURE_PATH_AS_IS) continue;
            const char *directory = ref.kind == TEXTURE_PATH_RELATIVE ? reader->directory.c_str() : nullptr;
            TEXTURE *texture = new TEXTURE;
            texture->name = ref.name;
            texture->directory = directory ? directory : "";
            texture->full_path = texture_path(ref.name.c_str(), directory);
            texture->upload = TEXTURE_UPLOAD::CACHE_FILE;
            material->textures[k] = texture;
        }
    }
}

bool decode_model_file(MODEL_FILE_READER *reader, MODEL3D *root) {
    MODEL3D *tree = decode_tree(reader, root->owner);
    if (!tree) return false;
    adopt_tree(root, tree);
    return true;
}

bool check_model_file(MODEL_FILE_READER *reader) {
    MODEL3D *tree = decode_tree(reader, nullptr, false);
    const bool passed = tree != nullptr;
    delete tree;
    clear_tables(reader);
    return passed;
}

bool load_model_file(MODEL_FILE_READER *reader, MODEL3D *root) {
    MODEL3D *tree = decode_tree(reader, root->owner);
    if (!tree) return false;
    attach_texture_records(reader);
    adopt_tree(root, tree);
    clear_tables(reader);
    return true;
}

static bool read_header(MODEL_FILE_READER *reader) {
    DECODER in{reader, reader->bytes, reader->size};
    if (in.size < HEADER_BYTES) return in.fail("%zu bytes are too few for the %zu-byte header", in.size, HEADER_BYTES);
    if (memcmp(in.data, MODEL_FILE_VERSION, sizeof MODEL_FILE_VERSION) != 0) {
        const FILE_KIND kind = file_kind_of(in.data, in.size);
        if (kind != FILE_KIND::UNKNOWN) return in.fail("is %s, not a model file", file_kind_name(kind));
        return in.fail("not a model file of version %.8s", MODEL_FILE_VERSION);
    }
    in.at = sizeof MODEL_FILE_VERSION;
    reader->node_offset = in.next_u32();
    reader->material_offset = in.next_u32();
    reader->animation_offset = in.next_u32();
    reader->reserved = in.next_u32();
    return true;
}

static bool set_path(const char *path, MODEL_FILE_READER *reader) {
    close_model_file(reader);
    const size_t length = strlen(path);
    if (length > (size_t)MODEL_FILE_PATH_MAX)
        return refuse_file(reader, "%.64s...: path of %zu characters (at most %d)", path, length, MODEL_FILE_PATH_MAX);
    memcpy(reader->path, path, length + 1);
    reader->directory = directory_of(path, "./");
    return true;
}

static bool adopt_bytes(MODEL_FILE_READER *reader) {
    if (read_header(reader)) return true;
    close_model_file(reader);
    return false;
}

static bool adopt_contents(MODEL_FILE_READER *reader, std::vector<uint8_t> &&contents) {
    reader->contents = std::move(contents);
    reader->mapped.reset();
    reader->bytes = reader->contents.data();
    reader->size = reader->contents.size();
    return adopt_bytes(reader);
}

bool open_model_file(const char *path, MODEL_FILE_READER *reader) {
    if (!set_path(path, reader)) return false;
    // A regular file is decoded where the system maps it: reading it into memory first would write
    // every byte twice (zeroed, then filled) before the decoder reads it.
    auto mapped = std::make_shared<MAPPED_FILE>();
    std::vector<uint8_t> contents;
    const FILE_READ read = map_or_read_whole_file(path, UINT32_MAX, mapped.get(), &contents);
    if (read.status == FILE_CANNOT_OPEN) return refuse_file(reader, "%s: cannot open (%s)", path, strerror(read.error));
    if (read.status == FILE_TOO_LARGE)
        return refuse_file(reader, "%s: larger than the 4 GiB a model file can address", path);
    if (read.status != FILE_READ_OK) {
        close_model_file(reader);
        return refuse_file(reader, "%s: cannot read (%s)", path, strerror(read.error));
    }
    if (!mapped->data) return adopt_contents(reader, std::move(contents));
    reader->bytes = mapped->data;
    reader->size = mapped->size;
    reader->mapped = std::move(mapped);
    std::vector<uint8_t>().swap(reader->contents);
    return adopt_bytes(reader);
}

bool open_model_buffer(const uint8_t *data, size_t size, const char *path, MODEL_FILE_READER *reader) {
    if (!set_path(path, reader)) return false;
    if (size > UINT32_MAX) return refuse_file(reader, "%s: larger than the 4 GiB a model file can address", path);
    return adopt_contents(reader, std::vector<uint8_t>(data, data + size));
}

bool open_model_bytes(std::vector<uint8_t> &&bytes, const char *path, MODEL_FILE_READER *reader) {
    if (!set_path(path, reader)) return false;
    if (bytes.size() > UINT32_MAX)
        return refuse_file(reader, "%s: larger than the 4 GiB a model file can address", path);
    return adopt_contents(reader, std::move(bytes));
}

void close_model_file(MODEL_FILE_READER *reader) {
    reader->bytes = nullptr;
    reader->size = 0;
    reader->mapped.reset();
    std::vector<uint8_t>().swap(reader->contents);
    clear_tables(reader);
}

bool model_file_load(const char *path, MODEL3D *root) {
    MODEL_FILE_READER reader;
    const bool ok = open_model_file(path, &reader) && load_model_file(&reader, root);
    close_model_file(&reader);
    return ok;
}
