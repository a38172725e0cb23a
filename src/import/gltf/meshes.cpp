// A node's mesh: its primitives read one after another into one vertex list with one submesh each,
// cut into meshes of at most 65 536 vertices when larger. Each mesh's vertices are copied once,
// from that list into the mesh's own buffer.
#include <cstring>

#include "import/gltf/primitives.h"
#include "import/mesh_parts.h"
#include "model/model.h"

namespace {

// The base colour texture reads its own set through unit 0's coordinates.
void place_texture_coordinates(const GLTF_TEXTURE_REF &ref, VERTEX *vertices, size_t count) {
    if (ref.tex_coord == 1)
        for (size_t i = 0; i < count; i++) memcpy(vertices[i].uv0, vertices[i].uv1, sizeof vertices[i].uv0);
    apply_texture_transform(ref, vertices, count);
}

// part: which of the vertices the mesh holds, in its order; none: all of them.
void fill_mesh(MESH *mesh, const VERTEX_LIST &vertices, const std::vector<uint32_t> *part,
               const std::vector<std::vector<uint16_t>> &indices, const std::vector<MATERIAL *> &materials) {
    const uint32_t count = (uint32_t)(part ? part->size() : vertices.size());
    buffer_alloc_cpu(&mesh->drawable_vertices, count, mesh->skinned ? BUFFER_USAGE_DYNAMIC : BUFFER_USAGE_STATIC);
    VERTEX *drawable = mesh->drawable_vertices.data;
    if (part)
        for (uint32_t i = 0; i < count; i++) drawable[i] = vertices[(*part)[i]];
    else if (count)
        memcpy(drawable, vertices.data(), count * sizeof(VERTEX));
    if (mesh->skinned) {
        buffer_alloc_cpu(&mesh->bind_vertices, count, BUFFER_USAGE_STATIC);
        if (count) memcpy(mesh->bind_vertices.data, drawable, count * sizeof(VERTEX));
    }
    for (size_t i = 0; i < materials.size(); i++) {
        SUBMESH *submesh = mesh_add_submesh(mesh);
        const std::vector<uint16_t> &list = indices[i];
        if (!list.empty()) {
            buffer_alloc_cpu(&submesh->indices, (uint32_t)list.size(), BUFFER_USAGE_STATIC);
            memcpy(submesh->indices.data, list.data(), list.size() * sizeof(uint16_t));
        }
        submesh_set_material(submesh, materials[i]);
    }
    compute_bounds(mesh);
}

} // namespace

std::vector<MODEL3D *> import_node_mesh(MODEL3D *model, int64_t node_index) {
    const GLTF_DOCUMENT &document = gltf_import.document;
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

    VERTEX_LIST vertices;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<MATERIAL *> materials;
    bool skinned = false;
    for (size_t p = 0; p < mesh.primitives.size(); p++) {
        const size_t first = vertices.size();
        std::vector<uint32_t> triangles;
        bool primitive_skinned = false;
        if (!read_primitive(node.mesh, p, weights, joint_count, vertices, triangles, primitive_skinned)) continue;
        const int64_t material_index = mesh.primitives[p].material;
        MATERIAL *material = material_for(material_index);
        if (material_index != NONE)
            place_texture_coordinates(document.materials[(size_t)material_index].base_texture, vertices.data() + first,
                                      vertices.size() - first);
        skinned |= primitive_skinned;
        if (vertices.size() > UINT32_MAX) gltf_refuse("mesh %lld: more than 2^32 vertices", (long long)node.mesh);
        lists.push_back(std::move(triangles));
        materials.push_back(material);
    }
    if (vertices.empty()) return {};

    std::vector<MODEL3D *> holders{model};
    std::vector<PART_PLAN> parts;
    const bool cut = vertices.size() > MAX_MESH_VERTICES;
    if (!cut) {
        PART_PLAN &whole = parts.emplace_back();
        for (const std::vector<uint32_t> &list : lists) whole.indices.emplace_back(list.begin(), list.end());
    } else {
        gltf_warn("mesh %lld has %zu vertices, more than 16-bit indices address: split into meshes of at most %u",
             (long long)node.mesh, vertices.size(), MAX_MESH_VERTICES);
        parts = plan_parts(vertices.size(), lists);
        holders.clear();
        for (size_t i = 0; i < parts.size(); i++) holders.push_back(model_add_child(model));
    }
    for (size_t i = 0; i < parts.size(); i++) {
        holders[i]->mesh = new MESH;
        holders[i]->mesh->skinned = skinned;
        fill_mesh(holders[i]->mesh, vertices, cut ? &parts[i].vertices : nullptr, parts[i].indices, materials);
    }
    return skinned ? holders : std::vector<MODEL3D *>{};
}
