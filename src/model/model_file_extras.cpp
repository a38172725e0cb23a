// The block, in the file's own encoding (integers big-endian, reals little-endian):
//   marker, version 1
//   texture reference count, then each: path kind, name length, name bytes
//   material count (the file's), then each: 0, or 1 and its record: base colour (4), metallic,
//     roughness, emissive (3), emissive strength, normal scale, occlusion strength, alpha mode,
//     alpha cutoff, unlit, specular, specular colour (3), ior, clearcoat, clearcoat roughness,
//     clearcoat normal scale; the count of table entries past unit 1 and their texture reference
//     numbers; then per map (in the record's order) its table entry (NO_TEXTURE for none), coordinate
//     set, offset (2), rotation, scale (2)
//   mesh count (the file's, depth first), then each: flags (1 tangents, 2 colours), vertex count,
//     and per vertex the tangent (4) when flagged, then the colour (4) when flagged
//   marker, the block's offset (the file's last 8 bytes)
#include "model/model_file_extras.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gpu/texture_record.h"
#include "model/model.h"
#include "platform/log.h"

namespace {

constexpr uint32_t EXTRAS_VERSION = 1;
constexpr uint32_t NO_TEXTURE = 0xFFFFFFFF;
constexpr uint32_t HAS_TANGENTS = 1, HAS_COLORS = 2;
constexpr int MAP_COUNT = 10;
constexpr uint32_t NO_PATH_KIND = 2; // a path kind that names no texture

MATERIAL_MAP MATERIAL_PBR::*const MAPS[MAP_COUNT] = {
    &MATERIAL_PBR::base_color_map,       &MATERIAL_PBR::metallic_roughness_map, &MATERIAL_PBR::normal_map,
    &MATERIAL_PBR::occlusion_map,        &MATERIAL_PBR::emissive_map,           &MATERIAL_PBR::specular_map,
    &MATERIAL_PBR::specular_color_map,   &MATERIAL_PBR::clearcoat_map,          &MATERIAL_PBR::clearcoat_roughness_map,
    &MATERIAL_PBR::clearcoat_normal_map,
};

// The record's reals in the order the block holds them (alpha mode and unlit go between, as integers).
struct REALS {
    float *at;
    int count;
};
void leading_reals(MATERIAL_PBR &p, REALS out[6]) {
    out[0] = {p.base_color, 4};
    out[1] = {&p.metallic, 1};
    out[2] = {&p.roughness, 1};
    out[3] = {p.emissive, 3};
    out[4] = {&p.emissive_strength, 1};
    out[5] = {&p.normal_scale, 1};
}
void trailing_reals(MATERIAL_PBR &p, REALS out[6]) {
    out[0] = {&p.specular, 1};
    out[1] = {p.specular_color, 3};
    out[2] = {&p.ior, 1};
    out[3] = {&p.clearcoat, 1};
    out[4] = {&p.clearcoat_roughness, 1};
    out[5] = {&p.clearcoat_normal_scale, 1};
}

struct OUT {
    std::vector<uint8_t> &bytes;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (24 - 8 * i)));
    }
    void reals(const float *v, int count) {
        const uint8_t *p = (const uint8_t *)v;
        bytes.insert(bytes.end(), p, p + (size_t)count * 4);
    }
};

// Nodes in the order the file lists them, a node before its children, at any depth.
void each_mesh(const MODEL3D *root, const std::function<void(const MESH *)> &visit) {
    model_walk(root, [&](const MODEL3D *model) {
        if (model->mesh) visit(model->mesh);
        return true;
    });
}

void each_mesh(MODEL3D *root, const std::function<void(MESH *)> &visit) {
    model_walk(root, [&](MODEL3D *model) {
        if (model->mesh) visit(model->mesh);
        return true;
    });
}

const std::vector<VERTEX_EXTRA> *stored_extras(const MESH *mesh) {
    if (!mesh->extras || (!mesh->extras->has_tangents && !mesh->extras->has_colors)) return nullptr;
    return mesh->skinned ? &mesh->extras->bind : &mesh->extras->vertices;
}

// A bounds-checked cursor over the block.
struct CURSOR {
    const uint8_t *data;
    size_t size, at;
    bool u32(uint32_t *v) {
        if (size - at < 4) return false;
        *v = (uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 | data[at + 3];
        at += 4;
        return true;
    }
    bool reals(float *v, size_t count) {
        if ((size - at) / 4 < count) return false;
        memcpy(v, data + at, count * 4);
        at += count * 4;
        return true;
    }
};

struct READ_MATERIAL {
    bool present = false;
    MATERIAL_PBR pbr;
    std::vector<uint32_t> refs; // block texture references of the table entries from 2 on
};

bool read_pbr(CURSOR &c, uint32_t ref_count, uint32_t described, READ_MATERIAL &m) {
    REALS lead[6], trail[6];
    leading_reals(m.pbr, lead);
    trailing_reals(m.pbr, trail);
    for (const REALS &r : lead)
        if (!c.reals(r.at, (size_t)r.count)) return false;
    uint32_t mode = 0, unlit = 0, extra = 0;
    if (!c.reals(&m.pbr.occlusion_strength, 1) || !c.u32(&mode) || mode > 2 || !c.reals(&m.pbr.alpha_cutoff, 1) ||
        !c.u32(&unlit))
        return false;
    m.pbr.alpha_mode = (ALPHA_MODE)mode;
    m.pbr.unlit = unlit != 0;
    for (const REALS &r : trail)
        if (!c.reals(r.at, (size_t)r.count)) return false;
    if (!c.u32(&extra) || extra > (c.size - c.at) / 4) return false;
    m.refs.resize(extra);
    for (uint32_t &ref : m.refs)
        if (!c.u32(&ref) || ref >= ref_count) return false;
    for (MATERIAL_MAP MATERIAL_PBR::*field : MAPS) {
        MATERIAL_MAP &map = m.pbr.*field;
        uint32_t slot = 0, set = 0;
        if (!c.u32(&slot) || !c.u32(&set) || set > 1 || !c.reals(map.offset, 2) || !c.reals(&map.rotation, 1) ||
            !c.reals(map.scale, 2))
            return false;
        const bool usable = slot == NO_TEXTURE || (slot == 0 && described > 0) || (slot >= 2 && slot - 2 < extra);
        if (!usable) return false;
        map.texture = slot == NO_TEXTURE ? -1 : (int32_t)slot;
        map.texcoord = (int32_t)set;
    }
    return true;
}

} // namespace

int32_t described_texture_count(const MATERIAL *material) {
    if (!material->pbr) return material->texture_count;
    return material->texture_count > 0 && material->textures && material->textures[0] ? 1 : 0;
}

void append_model_extras(const MODEL3D *root, const std::vector<const MATERIAL *> &materials, const TEXTURE_NAMER &name,
                         std::vector<uint8_t> *bytes) {
    bool any = false;
    for (const MATERIAL *material : materials) any |= material->pbr != nullptr;
    each_mesh(root, [&](const MESH *mesh) { any |= stored_extras(mesh) != nullptr; });
    if (!any) return;
    const size_t start = bytes->size();
    OUT out{*bytes};
    out.u32(EXTRAS_MARKER);
    out.u32(EXTRAS_VERSION);
    std::vector<const TEXTURE *> textures; // each table entry past unit 1, once
    for (const MATERIAL *material : materials)
        for (int32_t i = 2; material->pbr && i < material->texture_count; i++)
            if (std::find(textures.begin(), textures.end(), material->textures[i]) == textures.end())
                textures.push_back(material->textures[i]);
    out.u32((uint32_t)textures.size());
    for (const TEXTURE *texture : textures) {
        uint32_t kind = NO_PATH_KIND;
        std::string text;
        if (texture) name(texture, &kind, &text);
        out.u32(kind);
        out.u32((uint32_t)text.size());
        bytes->insert(bytes->end(), text.begin(), text.end());
    }
    out.u32((uint32_t)materials.size());
    for (const MATERIAL *material : materials) {
        out.u32(material->pbr != nullptr);
        if (!material->pbr) continue;
        MATERIAL_PBR p = *material->pbr;
        REALS lead[6], trail[6];
        leading_reals(p, lead);
        trailing_reals(p, trail);
        for (const REALS &r : lead) out.reals(r.at, r.count);
        out.reals(&p.occlusion_strength, 1);
        out.u32((uint32_t)p.alpha_mode);
        out.reals(&p.alpha_cutoff, 1);
        out.u32(p.unlit);
        for (const REALS &r : trail) out.reals(r.at, r.count);
        const int32_t extra = material->texture_count > 2 ? material->texture_count - 2 : 0;
        out.u32((uint32_t)extra);
        for (int32_t i = 0; i < extra; i++)
            out.u32(
                (uint32_t)(std::find(textures.begin(), textures.end(), material->textures[i + 2]) - textures.begin()));
        const int32_t described = described_texture_count(material);
        for (MATERIAL_MAP MATERIAL_PBR::*field : MAPS) {
            const MATERIAL_MAP &map = p.*field;
            const bool kept = map.texture >= 2 ? map.texture < material->texture_count : map.texture == 0 && described;
            out.u32(kept ? (uint32_t)map.texture : NO_TEXTURE);
            out.u32(map.texcoord == 1);
            out.reals(map.offset, 2);
            out.reals(&map.rotation, 1);
            out.reals(map.scale, 2);
        }
    }
    uint32_t meshes = 0;
    each_mesh(root, [&](const MESH *) { meshes++; });
    out.u32(meshes);
    each_mesh(root, [&](const MESH *mesh) {
        const std::vector<VERTEX_EXTRA> *rows = stored_extras(mesh);
        const uint32_t count = (mesh->skinned ? mesh->bind_vertices : mesh->drawable_vertices).count;
        const uint32_t flags = !rows || rows->size() != count ? 0
                                                              : (mesh->extras->has_tangents ? HAS_TANGENTS : 0) |
                                                                    (mesh->extras->has_colors ? HAS_COLORS : 0);
        out.u32(flags);
        out.u32(count);
        for (uint32_t v = 0; flags && v < count; v++) {
            if (flags & HAS_TANGENTS) out.reals((*rows)[v].tangent, 4);
            if (flags & HAS_COLORS) out.reals((*rows)[v].color, 4);
        }
    });
    out.u32(EXTRAS_MARKER);
    out.u32((uint32_t)start);
}

void read_model_extras(MODEL_FILE_READER *reader, MODEL3D *tree) {
    const uint8_t *data = reader->bytes;
    const size_t size = reader->size;
    CURSOR footer{data, size, size >= 8 ? size - 8 : size};
    uint32_t marker = 0, start = 0;
    if (!footer.u32(&marker) || marker != EXTRAS_MARKER || !footer.u32(&start) || start >= size - 8) return;
    CURSOR c{data, size - 8, start};
    auto left_out = [&](const char *why) {
        log_warning("model file", "%s: the optional block at offset %u %s; left out", reader->path, start, why);
    };
    uint32_t version = 0, ref_count = 0, material_count = 0, mesh_count = 0;
    if (!c.u32(&marker) || marker != EXTRAS_MARKER || !c.u32(&version)) return left_out("does not open as one");
    if (version != EXTRAS_VERSION) return left_out("is of a later version");
    if (!c.u32(&ref_count) || ref_count > (c.size - c.at) / 8) return left_out("is cut short");
    std::vector<MODEL_FILE_TEXTURE_REF> refs(ref_count);
    for (MODEL_FILE_TEXTURE_REF &ref : refs) {
        uint32_t length = 0;
        if (!c.u32(&ref.kind) || !c.u32(&length) || length > TEXTURE_NAME_MAX || length > c.size - c.at)
            return left_out("holds a texture reference that does not fit");
        ref.name.assign((const char *)data + c.at, length);
        c.at += length;
    }
    if (!c.u32(&material_count) || material_count != reader->materials.size())
        return left_out("does not hold the file's materials");
    std::vector<READ_MATERIAL> materials(material_count);
    for (uint32_t m = 0; m < material_count; m++) {
        uint32_t present = 0;
        if (!c.u32(&present)) return left_out("is cut short");
        materials[m].present = present != 0;
        const uint32_t described = (uint32_t)reader->material_texture_refs[m].size();
        if (present && !read_pbr(c, ref_count, described, materials[m]))
            return left_out("holds a material record that does not fit the file");
    }
    std::vector<MESH *> meshes;
    each_mesh(tree, [&](MESH *mesh) { meshes.push_back(mesh); });
    if (!c.u32(&mesh_count) || mesh_count != meshes.size()) return left_out("does not hold the file's meshes");
    std::vector<std::unique_ptr<VERTEX_EXTRAS>> extras(mesh_count);
    for (uint32_t i = 0; i < mesh_count; i++) {
        uint32_t flags = 0, count = 0;
        const MESH *mesh = meshes[i];
        const uint32_t vertices = (mesh->skinned ? mesh->bind_vertices : mesh->drawable_vertices).count;
        if (!c.u32(&flags) || !c.u32(&count) || flags > (HAS_TANGENTS | HAS_COLORS) || count != vertices)
            return left_out("holds a mesh that does not fit the file");
        if (!flags) continue;
        const size_t per_vertex = ((flags & HAS_TANGENTS) ? 4 : 0) + ((flags & HAS_COLORS) ? 4 : 0);
        if ((c.size - c.at) / 4 / per_vertex < count) return left_out("is cut short");
        auto made = std::make_unique<VERTEX_EXTRAS>();
        made->has_tangents = flags & HAS_TANGENTS;
        made->has_colors = flags & HAS_COLORS;
        made->vertices.assign(count, VERTEX_EXTRA{{1, 0, 0, 1}, {1, 1, 1, 1}});
        for (VERTEX_EXTRA &v : made->vertices) {
            if (made->has_tangents) c.reals(v.tangent, 4);
            if (made->has_colors) c.reals(v.color, 4);
        }
        if (mesh->skinned) made->bind = made->vertices;
        extras[i] = std::move(made);
    }
    // All read: now it goes on the records. A table past unit 1 names the block's references,
    // joined to the file's; unit 1 (and unit 0 without a base colour) names none.
    const uint32_t first_ref = (uint32_t)reader->texture_refs.size();
    reader->texture_refs.insert(reader->texture_refs.end(), refs.begin(), refs.end());
    reader->texture_refs.push_back(MODEL_FILE_TEXTURE_REF{NO_PATH_KIND, ""});
    const uint32_t none = (uint32_t)reader->texture_refs.size() - 1;
    for (uint32_t m = 0; m < material_count; m++) {
        MATERIAL *material = reader->materials[m];
        if (!materials[m].present || !material) continue;
        material->pbr = std::make_unique<MATERIAL_PBR>(materials[m].pbr);
        if (materials[m].refs.empty()) continue;
        std::vector<uint32_t> &table = reader->material_texture_refs[m];
        table.resize(2, none);
        for (uint32_t ref : materials[m].refs) table.push_back(first_ref + ref);
        free(material->textures);
        material->texture_count = (int32_t)table.size();
        material->textures = (TEXTURE **)calloc(table.size(), sizeof(TEXTURE *));
    }
    for (uint32_t i = 0; i < mesh_count; i++)
        if (extras[i]) meshes[i]->extras = std::move(extras[i]);
}
