#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "gpu/texture_record.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_file_extras.h"
#include "model/skeleton.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/memory.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "reals are stored as they stand: the file holds them little-endian, as this host does");

// Appends to a vector owned by the caller. Integers are swapped to big-endian on the way, reals
// are copied as they lie in memory.
struct ENCODER {
    std::vector<uint8_t> &out;

    // Room for bytes more at the end, to be written through the pointer returned.
    uint8_t *grow(size_t bytes) {
        const size_t at = out.size();
        out.resize(at + bytes);
        // The pointer holds only until the next append, which may move the vector's storage; fill
        // the room before calling anything else here.
        return out.data() + at;
    }
    void u32(uint32_t value) {
        value = __builtin_bswap32(value);
        memcpy(grow(4), &value, 4);
    }
    void real(float value) { reals(&value, 1); }
    void reals(const float *values, int count) { memcpy(grow((size_t)count * 4), values, (size_t)count * 4); }
    void matrix(const MATRIX &m) { reals(m.m, 16); }
    void patch_u32(size_t at, uint32_t value) {
        // Overwrites four bytes already written, highest byte first, and never grows the output:
        // 0x00000120 becomes 00 00 01 20.
        for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(value >> (24 - 8 * i));
    }
};

// Numbers the materials and texture references in the order the depth-first walk meets them.
struct TABLES {
    // A material's position here is its number in the file; the map beside it gives the number
    // back from the pointer. Both must be extended together.
    std::vector<const MATERIAL *> materials;
    std::unordered_map<const MATERIAL *, uint32_t> material_number;
    std::vector<const TEXTURE *> textures; // null: a reference that yields no texture
    // A null texture is a key like any other, so the null references of all materials share one
    // number.
    std::unordered_map<const TEXTURE *, uint32_t> texture_number;
};

struct WRITER {
    const char *path = nullptr;
    MODEL_FILE_TEXTURES texture_paths = MODEL_FILE_TEXTURES::RELATIVE;
    std::string directory; // of the output, as the reader will derive it
    TABLES tables;
    size_t bytes = 0; // nearly what the file takes (nodes, meshes, keyframes): the output's room is made at once
    bool any_player = false;
    uint32_t left_out = 0;                // line and point submeshes: the file holds triangles only
    float step = ANIMATION_PLAYER().step; // of the first skeleton's player that differs from the default

    bool fail(const char *message) {
        log_warning("model file", "%s: %s", path, message);
        return false;
    }
};

} // namespace

// A material may count texture references and still have no table; each of them then reads as null
// and keeps its place in the file.
static TEXTURE *material_texture(const MATERIAL *material, int32_t i) {
    return material->textures ? material->textures[i] : nullptr;
}

// A player that keys no joints only times a morph's weights, which a model file does not hold.
static const ANIMATION_PLAYER *skeleton_player(const MODEL3D *model) {
    return model->skeleton && model->player && model->player->joint_count > 0 ? model->player : nullptr;
}

static bool collect_node(WRITER &w, const MODEL3D *model) {
    w.bytes += 88; // marker, reserved, matrix, mesh kind, marker, child count
    const size_t joints = model->skeleton ? model->skeleton->joint_count : 0;
    if (model->mesh && model->mesh->skinned) // counts, matrix, joints with a child link each, root links
        w.bytes += 72 + 148 * joints + 8 * (size_t)(model->skeleton ? model->skeleton->root_count : 0);
    if (const ANIMATION_PLAYER *player = skeleton_player(model)) {
        w.bytes += 4 + (size_t)player->keyframe_count * (4 + 64 * joints);
        if (!w.any_player || w.step == ANIMATION_PLAYER().step) w.step = model->player->step;
        w.any_player = true;
    }
    if (model->mesh) {
        w.bytes += (model->mesh->skinned ? 72 : 40) * (size_t)model->mesh->drawable_vertices.count + 32;
        for (const SUBMESH *part = model->mesh->submeshes; part; part = part->next) {
            if (part->kind != PRIMITIVE_KIND::TRIANGLES) {
                w.left_out++;
                continue;
            }
            const MATERIAL *material = part->material;
            if (!material) return w.fail("a submesh has no material");
            w.bytes += 4 * (size_t)part->indices.count + 8;
            if (!w.tables.material_number.emplace(material, (uint32_t)w.tables.materials.size()).second) continue;
            w.tables.materials.push_back(material);
            for (int32_t i = 0; i < described_texture_count(material); i++) {
                const TEXTURE *texture = material_texture(material, i);
                if (w.tables.texture_number.emplace(texture, (uint32_t)w.tables.textures.size()).second)
                    w.tables.textures.push_back(texture);
            }
        }
    }
    return true;
}

// Every node's tables and sizes, a node before its children: a tree of any depth.
static bool collect(WRITER &w, const MODEL3D *root) {
    bool ok = true;
    model_walk(root, [&](const MODEL3D *model) { return ok = ok && collect_node(w, model); });
    return ok;
}

// The reader builds directory + name, and drops the first two characters of a name starting
// with "."; a relative name that starts with "." is therefore written behind "./".
static void texture_name(const WRITER &w, const TEXTURE *texture, uint32_t *kind, std::string *name) {
    const std::string &full = texture->full_path;
    *kind = TEXTURE_PATH_AS_IS;
    *name = full;
    if (w.texture_paths != MODEL_FILE_TEXTURES::RELATIVE) return;
    std::string relative;
    // With directory "out/", "out/tex/a.png" becomes "tex/a.png". When the directory is "./", a
    // path like "tex/a.png" lacks that prefix but still lies below it, so the second branch takes
    // it whole, leaving out absolute paths and those starting with "../".
    if (full.compare(0, w.directory.size(), w.directory) == 0)
        relative = full.substr(w.directory.size());
    else if (w.directory == "./" && !full.empty() && full[0] != '/' && full.compare(0, 3, "../") != 0)
        relative = full;
    else
        return;
    *kind = TEXTURE_PATH_RELATIVE;
    *name = !relative.empty() && relative[0] == '.' ? "./" + relative : relative;
}

static void write_material_section(WRITER &w, ENCODER &out) {
    out.u32((uint32_t)w.tables.textures.size());
    out.u32((uint32_t)w.tables.materials.size());
    for (const TEXTURE *texture : w.tables.textures) {
        uint32_t kind = 2; // a kind the reader turns into no texture
        std::string name;
        if (texture) texture_name(w, texture, &kind, &name);
        out.u32(0);
        out.u32(0);
        out.u32(kind);
        out.u32((uint32_t)name.size());
        out.out.insert(out.out.end(), name.begin(), name.end());
    }
    for (const MATERIAL *material : w.tables.materials) {
        out.u32((uint32_t)material->cull_mode);
        out.u32((uint32_t)material->depth_mode);
        out.u32((uint32_t)material->blend_mode);
        out.u32((uint32_t)material->reserved_number);
        out.real(material->transparency);
        out.u32(material->has_alpha);
        out.reals(material->reserved_parameters, 4);
        const float *values[6] = {material->diffuse,    material->ambient,  material->specular,
                                  &material->shininess, material->emission, material->reserved_color};
        const int counts[6] = {4, 4, 4, 1, 4, 4};
        for (int i = 0; i < 6; i++) {
            out.u32(material->present[i]);
            if (material->present[i]) out.reals(values[i], counts[i]);
        }
        out.u32((uint32_t)described_texture_count(material));
        for (int32_t i = 0; i < described_texture_count(material); i++)
            out.u32(w.tables.texture_number.at(material_texture(material, i)));
    }
}

static bool is_zero(const float *values, int count) {
    for (int i = 0; i < count; i++) {
        uint32_t bits;
        // Compares bits rather than values, so a negative zero counts as content and is kept
        // instead of coming back as plain zero.
        memcpy(&bits, &values[i], sizeof bits);
        if (bits) return false;
    }
    return true;
}

// As few texture coordinate sets as keep every value: the reader zeroes the sets it does not read.
static uint32_t texcoord_sets_needed(const VERTEXBUFFER &vertices) {
    uint32_t sets = 0;
    for (uint32_t i = 0; i < vertices.count && sets < 2; i++) {
        // The second set is tested first because sets are stored from the first one on: a value in
        // uv1 needs both, even where uv0 is zero. Nothing higher can follow, so the loop stops
        // there.
        if (!is_zero(vertices.data[i].uv1, 2))
            sets = 2;
        else if (!is_zero(vertices.data[i].uv0, 2))
            sets = 1;
    }
    return sets;
}

static void write_mesh_block(WRITER &w, ENCODER &out, const MESH *mesh) {
    out.u32(SECTION_MARKER);
    if (!mesh) {
        out.u32(0);
        return;
    }
    const VERTEXBUFFER &vertices = mesh->skinned ? mesh->bind_vertices : mesh->drawable_vertices;
    const uint32_t sets = texcoord_sets_needed(vertices);
    out.u32(mesh->skinned ? 2 : 1);
    out.u32(SECTION_MARKER);
    out.u32(vertices.count);
    uint32_t triangle_parts = 0;
    for (const SUBMESH *part = mesh->submeshes; part; part = part->next)
        triangle_parts += part->kind == PRIMITIVE_KIND::TRIANGLES;
    out.u32(triangle_parts);
    out.u32(sets);
    // Written field by field into room made once: the block is most of a file.
    const size_t surface = 12 + 8 * (size_t)sets, stride = 12 + surface + (mesh->skinned ? 32 : 0);
    uint8_t *to = out.grow(stride * vertices.count);
    static_assert(offsetof(VERTEX, uv0) == offsetof(VERTEX, normal) + 12 &&
                      offsetof(VERTEX, uv1) == offsetof(VERTEX, uv0) + 8 &&
                      offsetof(VERTEX, joint_weights) == offsetof(VERTEX, joint_indices) + 16,
                  "the file's runs of fields lie side by side in the vertex too");
    for (uint32_t i = 0; i < vertices.count; i++, to += stride) {
        const uint8_t *from = reinterpret_cast<const uint8_t *>(vertices.data + i);
        memcpy(to, from, 12);
        memcpy(to + 12, from + offsetof(VERTEX, normal), surface);
        if (mesh->skinned) memcpy(to + 12 + surface, from + offsetof(VERTEX, joint_indices), 32);
    }
    out.u32(SECTION_MARKER);
    for (const SUBMESH *part = mesh->submeshes; part; part = part->next) {
        if (part->kind != PRIMITIVE_KIND::TRIANGLES) continue;
        out.u32(w.tables.material_number.at(part->material));
        out.u32(part->indices.count);
        uint8_t *to = out.grow(4 * (size_t)part->indices.count);
        for (uint32_t i = 0; i < part->indices.count; i++) {
            const uint32_t number = __builtin_bswap32(part->indices.data[i]);
            memcpy(to + 4 * (size_t)i, &number, 4);
        }
    }
    out.u32(SECTION_MARKER);
}

// The skeleton block and the keyframe blocks each call this and must get the same order, because
// keyframe matrices are matched to joints by position alone.
std::vector<const JOINT *> skeleton_joint_order(const SKELETON *skeleton) {
    std::vector<const JOINT *> order(skeleton->joints, skeleton->joints + skeleton->joint_count);
    std::unordered_set<const JOINT *> numbered(order.begin(), order.end());
    std::vector<const JOINT *> pending; // joints whose child chains are still to be searched
    for (const JOINT *joint : order)
        if (joint) pending.push_back(joint);
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next)
        for (const JOINT *joint = link->joint; joint; joint = joint->next_sibling)
            if (numbered.insert(joint).second) order.push_back(joint), pending.push_back(joint);
    // The joint added last is searched first. With a table of A, whose children are B and C, where
    // B has child D and C has child E, the order is A, B, C, E, D. The set lets each joint in
    // once, so a child link back to an earlier joint does not start the search again.
    while (!pending.empty()) {
        const JOINT *joint = pending.back();
        pending.pop_back();
        for (const JOINT *child = joint->first_child; child; child = child->next_sibling)
            if (numbered.insert(child).second) order.push_back(child), pending.push_back(child);
    }
    return order;
}

static void write_skeleton_block(ENCODER &out, const SKELETON *skeleton) {
    if (!skeleton) { // a skinned mesh with no skeleton: an empty one
        out.u32(0);
        out.u32(0);
        out.matrix(MATRIX{});
        return;
    }
    const std::vector<const JOINT *> order = skeleton_joint_order(skeleton);
    std::unordered_map<const JOINT *, uint32_t> number;
    // A joint listed twice in the table keeps its first number, as emplace does not replace.
    for (uint32_t i = 0; i < order.size(); i++)
        if (order[i]) number.emplace(order[i], i);
    auto number_of = [&](const JOINT *joint) {
        auto found = joint ? number.find(joint) : number.end();
        return found == number.end() ? MODEL_FILE_NO_JOINT : found->second;
    };

    // May exceed the skeleton's joint_count, as joints found through links are included.
    out.u32((uint32_t)order.size());
    out.u32((uint32_t)skeleton->root_count);
    out.matrix(skeleton->bind_shape_matrix);
    for (const JOINT *joint : order) {
        if (!joint) { // an empty table entry keeps its number as a joint that does nothing
            const JOINT placeholder;
            out.u32(0);
            out.u32(MODEL_FILE_NO_JOINT);
            out.u32(0);
            out.matrix(placeholder.rest_matrix);
            out.matrix(placeholder.inverse_bind_matrix);
            continue;
        }
        // The count stands ahead of the child numbers, with the parent between them, so the
        // children are walked twice.
        uint32_t children = 0;
        for (const JOINT *child = joint->first_child; child; child = child->next_sibling) children++;
        out.u32(children);
        out.u32(number_of(joint->parent));
        for (const JOINT *child = joint->first_child; child; child = child->next_sibling) out.u32(number_of(child));
        out.u32(joint->animated);
        out.matrix(joint->rest_matrix);
        out.matrix(joint->inverse_bind_matrix);
    }
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next) {
        out.u32((uint32_t)link->number);
        out.u32(number_of(link->joint));
    }
}

// A node's block holds its children's blocks, then its skeleton.
static void write_nodes(WRITER &w, ENCODER &out, const MODEL3D *root) {
    model_walk(
        root,
        [&](const MODEL3D *model) {
            out.u32(SECTION_MARKER);
            out.u32(0);
            out.matrix(model->local_matrix);
            write_mesh_block(w, out, model->mesh);
            out.u32(SECTION_MARKER);
            out.u32((uint32_t)model->child_count);
            return true;
        },
        [&](const MODEL3D *model) {
            if (model->mesh && model->mesh->skinned) write_skeleton_block(out, model->skeleton);
        });
}

// Keyframe matrices are addressed by joint index; the file holds them by joint number.
static void write_animation_block(ENCODER &out, const MODEL3D *model) {
    if (model->mesh && model->mesh->skinned) {
        const ANIMATION_PLAYER *player = skeleton_player(model);
        const int32_t count = player ? player->keyframe_count : 0;
        out.u32((uint32_t)count);
        const std::vector<const JOINT *> order =
            model->skeleton ? skeleton_joint_order(model->skeleton) : std::vector<const JOINT *>();
        for (int32_t k = 0; k < count; k++) {
            const KEYFRAME &keyframe = player->keyframes[k];
            out.u32(keyframe.frame);
            for (const JOINT *joint : order) {
                const bool kept = joint && joint->index >= 0 && joint->index < keyframe.joint_count;
                out.matrix(kept ? keyframe.matrices[joint->index] : MATRIX{});
            }
        }
    }
}

static bool encode(WRITER &w, const MODEL3D *root, std::vector<uint8_t> *bytes) {
    if (!collect(w, root)) return false;
    if (w.left_out)
        log_warning("model file", "%s: %u line and point submeshes left out: a model file holds triangles only", w.path,
                    w.left_out);
    bytes->clear();
    bytes->reserve(w.bytes + 4096); // and the materials, skeletons
    advise_huge_pages(bytes->data(), bytes->capacity());
    ENCODER out{*bytes};
    for (char c : MODEL_FILE_VERSION) bytes->push_back((uint8_t)c);
    for (int i = 0; i < 4; i++) out.u32(0); // offsets, patched below; reserved
    const size_t material_offset = bytes->size();
    write_material_section(w, out);
    const size_t node_offset = bytes->size();
    write_nodes(w, out, root);
    size_t animation_offset = 0;
    if (w.any_player) {
        animation_offset = bytes->size();
        model_walk(root, [&](const MODEL3D *model) {
            write_animation_block(out, model);
            return true;
        });
    }
    append_model_extras(
        root, w.tables.materials,
        [&](const TEXTURE *texture, uint32_t *kind, std::string *name) { texture_name(w, texture, kind, name); },
        bytes);
    if (bytes->size() > UINT32_MAX) return w.fail("the tree needs more than the 4 GiB a model file can address");
    out.patch_u32(8, (uint32_t)node_offset);
    out.patch_u32(12, (uint32_t)material_offset);
    out.patch_u32(16, (uint32_t)animation_offset);
    if (w.step != ANIMATION_PLAYER().step) { // the reserved word: the players' step, 0 for the default
        uint32_t bits = 0;
        memcpy(&bits, &w.step, sizeof bits);
        out.patch_u32(20, bits);
    }
    return true;
}

bool model_file_encode(const MODEL3D *root, const char *path, MODEL_FILE_TEXTURES texture_paths,
                       std::vector<uint8_t> *out) {
    WRITER w;
    w.path = path;
    w.texture_paths = texture_paths;
    w.directory = directory_of(path, "./");
    return encode(w, root, out);
}

bool model_file_write(const MODEL3D *root, const char *path, MODEL_FILE_TEXTURES texture_paths) {
    std::vector<uint8_t> bytes;
    if (!model_file_encode(root, path, texture_paths, &bytes)) return false;
    // What the reader would refuse is not written: its own checks, run on the bytes.
    MODEL_FILE_READER reader;
    // The bytes are moved, not copied, into the reader, and bytes must not be used afterwards. If
    // opening fails, the check is not run.
    if (!open_model_bytes(std::move(bytes), path, &reader) || !check_model_file(&reader)) return false;
    // Writes from the reader's own storage, so the reader must stay open until this returns.
    return write_whole_file(path, reader.bytes, reader.size, "model file");
}
