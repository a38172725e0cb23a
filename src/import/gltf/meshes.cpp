// A node's mesh: its primitives read one after another into one vertex list with one submesh each,
// cut into meshes of at most 65 536 vertices when larger.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "import/gltf/primitives.h"
#include "import/mesh_parts.h"
#include "model/model.h"
#include "model/morph.h"

namespace {

// The base colour texture reads its own set through unit 0's coordinates.
void place_texture_coordinates(const GLTF_TEXTURE_REF &ref, std::vector<VERTEX> &vertices) {
    if (ref.tex_coord == 1)
        for (VERTEX &v : vertices) memcpy(v.uv0, v.uv1, sizeof v.uv0);
    apply_texture_transform(ref, vertices.data(), vertices.size());
}

void fill_mesh(MESH *mesh, const MESH_PART &part, const std::vector<MATERIAL *> &materials) {
    const uint32_t count = (uint32_t)part.vertices.size();
    buffer_alloc_cpu(&mesh->drawable_vertices, count,
                     mesh->skinned || mesh->morph ? BUFFER_USAGE_DYNAMIC : BUFFER_USAGE_STATIC);
    if (count) memcpy(mesh->drawable_vertices.data, part.vertices.data(), count * sizeof(VERTEX));
    if (mesh->skinned) {
        buffer_alloc_cpu(&mesh->bind_vertices, count, BUFFER_USAGE_STATIC);
        if (count) memcpy(mesh->bind_vertices.data, part.vertices.data(), count * sizeof(VERTEX));
    }
    for (size_t i = 0; i < materials.size(); i++) {
        SUBMESH *submesh = mesh_add_submesh(mesh);
        const std::vector<uint16_t> &indices = part.indices[i];
        if (!indices.empty()) {
            buffer_alloc_cpu(&submesh->indices, (uint32_t)indices.size(), BUFFER_USAGE_STATIC);
            memcpy(submesh->indices.data, indices.data(), indices.size() * sizeof(uint16_t));
        }
        submesh_set_material(submesh, materials[i]);
    }
    compute_bounds(mesh);
}

// The rows of a mesh's morph targets, kept while its primitives are read, for the meshes it is cut into.
struct MORPH_ROWS {
    size_t targets = 0;
    std::vector<float> base, deltas;
    bool normals = false;
    std::vector<float> weights; // the static ones, one per target
};

MORPH *part_morph(const MORPH_ROWS &rows, const std::vector<uint32_t> &origins) {
    MORPH *morph = new MORPH;
    morph->normals = rows.normals;
    morph->vertex_count = (uint32_t)origins.size();
    morph->target_count = (uint32_t)rows.targets;
    morph->base = gather_rows(rows.base, 6, origins);
    morph->targets = gather_rows(rows.deltas, 6 * rows.targets, origins);
    morph->blended = rows.weights;
    return morph;
}

} // namespace

size_t morph_target_count(const GLTF_MESH &mesh) {
    size_t count = 0;
    for (const GLTF_PRIMITIVE &primitive : mesh.primitives) count = std::max(count, primitive.targets.size());
    return count;
}

std::vector<MODEL3D *> import_node_mesh(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index) {
    const GLTF_DOCUMENT &document = in.document;
    const GLTF_NODE &node = document.nodes[(size_t)node_index];
    if (node.mesh < 0 || (uint64_t)node.mesh >= document.meshes.size())
        gltf_refuse("node %lld: mesh %lld does not exist", (long long)node_index, (long long)node.mesh);
    const GLTF_MESH &mesh = document.meshes[(size_t)node.mesh];
    const std::vector<float> &weights = node.has_weights ? node.weights : mesh.weights;
    uint32_t joint_count = 0;
    if (node.skin != NONE) {
        if ((uint64_t)node.skin >= document.skins.size())
            gltf_refuse("node %lld: skin %lld does not exist", (long long)node_index, (long long)node.skin);
        joint_count = (uint32_t)document.skins[(size_t)node.skin].joints.size();
    }

    MORPH_ROWS morph;
    if (weights_animated(in, node_index)) morph.targets = morph_target_count(mesh);
    if (morph.targets > 0) {
        morph.weights = weights;
        morph.weights.resize(morph.targets, 0.0f);
    }
    MESH_DATA data;
    std::vector<MATERIAL *> materials;
    bool skinned = false;
    for (size_t p = 0; p < mesh.primitives.size(); p++) {
        PRIMITIVE_DATA primitive;
        if (!read_primitive(in, node.mesh, p, weights, morph.targets, joint_count, primitive)) continue;
        morph.base.insert(morph.base.end(), primitive.morph_base.begin(), primitive.morph_base.end());
        morph.deltas.insert(morph.deltas.end(), primitive.morph_deltas.begin(), primitive.morph_deltas.end());
        morph.normals |= primitive.morph_normals;
        const int64_t material_index = mesh.primitives[p].material;
        MATERIAL *material = material_for(in, material_index);
        if (material_index != NONE)
            place_texture_coordinates(document.materials[(size_t)material_index].base_texture, primitive.vertices);
        if (joint_count > 0 && !primitive.skinned)
            for (VERTEX &v : primitive.vertices) { // no influences: the bind shape alone
                v.joint_indices[0] = -1;
                v.joint_weights[0] = 1;
            }
        skinned |= primitive.skinned;
        const uint32_t first = (uint32_t)data.vertices.size();
        if (primitive.vertices.size() > UINT32_MAX - first) gltf_refuse("mesh %lld: more than 2^32 vertices", (long long)node.mesh);
        if (data.vertices.empty())
            data.vertices = std::move(primitive.vertices);
        else
            data.vertices.insert(data.vertices.end(), primitive.vertices.begin(), primitive.vertices.end());
        std::vector<uint32_t> &indices = data.indices.emplace_back(std::move(primitive.triangles));
        for (uint32_t &index : indices) index += first;
        materials.push_back(material);
    }
    if (data.vertices.empty()) return {};
    data.positions.resize(data.vertices.size());
    std::iota(data.positions.begin(), data.positions.end(), 0u);

    std::vector<MODEL3D *> holders{model};
    std::vector<MESH_PART> parts;
    if (data.vertices.size() <= MAX_MESH_VERTICES) {
        MESH_PART &part = parts.emplace_back();
        part.vertices = std::move(data.vertices);
        for (const std::vector<uint32_t> &list : data.indices) part.indices.emplace_back(list.begin(), list.end());
    } else {
        gltf_warn(in, "mesh %lld has %zu vertices, more than 16-bit indices address: split into meshes of at most %u",
             (long long)node.mesh, data.vertices.size(), MAX_MESH_VERTICES);
        parts = cut_into_parts(data);
        holders.clear();
        for (size_t i = 0; i < parts.size(); i++) holders.push_back(model_add_child(model));
    }
    for (size_t i = 0; i < parts.size(); i++) {
        holders[i]->mesh = new MESH;
        holders[i]->mesh->skinned = skinned;
        if (morph.targets > 0) {
            std::vector<uint32_t> origins = parts[i].positions;
            if (parts.size() == 1) { // not cut: every vertex in its place
                origins.resize(parts[i].vertices.size());
                std::iota(origins.begin(), origins.end(), 0u);
            }
            holders[i]->mesh->morph = part_morph(morph, origins);
            in.morph_models.push_back({node_index, holders[i]});
        }
        fill_mesh(holders[i]->mesh, parts[i], materials);
    }
    return skinned ? holders : std::vector<MODEL3D *>{};
}
