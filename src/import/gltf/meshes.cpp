// A node's mesh: its primitives read one after another into one vertex list with one submesh each,
// cut into meshes of at most 65 536 vertices when larger. Each mesh's vertices are copied once,
// from that list into the mesh's own buffer; nodes that share a mesh share its reading.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "import/gltf/primitives.h"
#include "import/gltf/vertex_extras.h"
#include "import/mesh_parts.h"
#include "model/model.h"
#include "model/morph.h"

namespace {

// The base colour texture reads its own set through unit 0's coordinates.
void place_texture_coordinates(const GLTF_TEXTURE_REF &ref, VERTEX *vertices, size_t count) {
    if (ref.tex_coord == 1)
        for (size_t i = 0; i < count; i++) memcpy(vertices[i].uv0, vertices[i].uv1, sizeof vertices[i].uv0);
    apply_texture_transform(ref, vertices, count);
}

// part: which of the vertices the mesh holds, in its order; none: all of them. indices: each
// submesh's triangles, segments or points, numbered within the mesh (a whole mesh's as read, its numbers below 2^16).
// The boxes are left stale, as a model file's are, for their first user to compute.
template <typename INDEX>
void fill_mesh(MESH *mesh, const VERTEX_LIST &vertices, const VERTEX_EXTRA_ROWS &extras,
               const std::vector<uint32_t> *part, const std::vector<std::vector<INDEX>> &indices,
               const std::vector<MATERIAL *> &materials, const std::vector<PRIMITIVE_KIND> &kinds) {
    const uint32_t count = (uint32_t)(part ? part->size() : vertices.size());
    buffer_alloc_cpu(&mesh->drawable_vertices, count,
                     mesh->skinned || mesh->morph ? BUFFER_USAGE_DYNAMIC : BUFFER_USAGE_STATIC);
    if (mesh->skinned) buffer_alloc_cpu(&mesh->bind_vertices, count, BUFFER_USAGE_STATIC);
    VERTEX *drawable = mesh->drawable_vertices.data, *bind = mesh->bind_vertices.data;
    if (part) {
        for (uint32_t i = 0; i < count; i++) { // both copies from the vertex while it is in cache
            drawable[i] = vertices[(*part)[i]];
            if (bind) bind[i] = drawable[i];
        }
    } else if (count) {
        memcpy(drawable, vertices.data(), count * sizeof(VERTEX));
        if (bind) memcpy(bind, vertices.data(), count * sizeof(VERTEX));
    }
    fill_mesh_extras(mesh, extras, part, count);
    for (size_t i = 0; i < materials.size(); i++) {
        SUBMESH *submesh = mesh_add_submesh(mesh);
        submesh->kind = kinds[i];
        const std::vector<INDEX> &list = indices[i];
        if (!list.empty()) {
            buffer_alloc_cpu(&submesh->indices, (uint32_t)list.size(), BUFFER_USAGE_STATIC);
            std::copy(list.begin(), list.end(), submesh->indices.data);
        }
        submesh_set_material(submesh, materials[i]);
    }
}

// The morph of a mesh holding the given vertices of the rows.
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

// A mesh as read for a node: kept for the next nodes that use it alike (the same morph weights,
// targets kept and skin size), as instancing files name one mesh from thousands of nodes.
struct READ_MESH {
    std::vector<float> weights;
    uint32_t joint_count = 0;
    uint64_t charged = 0; // what reading its primitives counted against the import's budget
    VERTEX_LIST vertices;
    std::vector<std::vector<uint32_t>> lists; // one per primitive kept
    std::vector<PRIMITIVE_KIND> kinds;        // of each list
    std::vector<MATERIAL *> materials;
    bool skinned = false;
    MORPH_ROWS morph; // the targets kept for animated weights, row for row with vertices
    VERTEX_EXTRA_ROWS extras;
};

namespace {

uint64_t warnings_given(const GLTF_IMPORT &in) {
    uint64_t total = 0;
    for (const IMPORT_WARNING &warning : in.report.warnings) total += warning.count;
    return total;
}

// repeatable: nothing was said while reading the primitives, so reading again would say nothing.
// kept_targets: how many targets to keep for animated weights (0: none).
std::shared_ptr<READ_MESH> read_mesh(GLTF_IMPORT &in, int64_t mesh_index, const std::vector<float> &weights,
                                     uint32_t joint_count, size_t kept_targets, bool &repeatable) {
    const GLTF_DOCUMENT &document = in.document;
    const GLTF_MESH &mesh = document.meshes[(size_t)mesh_index];
    auto read = std::make_shared<READ_MESH>();
    read->weights = weights;
    read->joint_count = joint_count;
    read->morph.targets = kept_targets;
    if (kept_targets > 0) {
        read->morph.weights = weights;
        read->morph.weights.resize(kept_targets, 0.0f);
    }
    repeatable = true;
    for (size_t p = 0; p < mesh.primitives.size(); p++) {
        const size_t first = read->vertices.size();
        const uint64_t budget = in.budget, warnings = warnings_given(in);
        PRIMITIVE_READ primitive =
            read_primitive(in, mesh_index, p, weights, joint_count, read->vertices, read->morph, read->extras);
        read->charged += budget - in.budget;
        repeatable &= warnings_given(in) == warnings;
        if (!primitive.kept) continue;
        const int64_t material_index = mesh.primitives[p].material;
        MATERIAL *material = material_for(in, material_index);
        if (material_index != NONE)
            place_texture_coordinates(document.materials[(size_t)material_index].base_texture,
                                      read->vertices.data() + first, read->vertices.size() - first);
        read->skinned |= primitive.skinned;
        if (read->vertices.size() > UINT32_MAX)
            gltf_refuse("mesh %lld: more than 2^32 vertices", (long long)mesh_index);
        read->lists.push_back(std::move(primitive.elements));
        read->kinds.push_back(primitive.kind);
        read->materials.push_back(material);
    }
    return read;
}

// The mesh as read for an earlier node, when this node would read it alike; its reading counted
// again against the budget (when that would refuse, the mesh is read anew to refuse in its terms).
const READ_MESH *kept_mesh(GLTF_IMPORT &in, int64_t mesh_index, const std::vector<float> &weights, uint32_t joint_count,
                           size_t kept_targets) {
    const READ_MESH *kept = in.mesh_uses[(size_t)mesh_index].kept.get();
    if (!kept || kept->weights != weights || kept->joint_count != joint_count || kept->morph.targets != kept_targets ||
        kept->charged > in.budget)
        return nullptr;
    charge(in, kept->charged, "mesh");
    return kept;
}

// The node's meshes from the mesh as read: on the node's model, or on children of it when cut.
// Returns the models that hold skinned meshes.
std::vector<MODEL3D *> make_meshes(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index, int64_t mesh_index,
                                   const READ_MESH &read) {
    if (read.vertices.empty()) return {};
    std::vector<MODEL3D *> holders{model};
    std::vector<PART_PLAN> parts;
    const bool cut = read.vertices.size() > MAX_MESH_VERTICES;
    if (cut) {
        gltf_warn(in, "mesh %lld has %zu vertices, more than 16-bit indices address: split into meshes of at most %u",
                  (long long)mesh_index, read.vertices.size(), MAX_MESH_VERTICES);
        parts = plan_parts(read.vertices.size(), read.lists, read.kinds);
        holders.clear();
        for (size_t i = 0; i < parts.size(); i++) holders.push_back(model_add_child(model));
    }
    for (size_t i = 0; i < holders.size(); i++) {
        holders[i]->mesh = new MESH;
        holders[i]->mesh->skinned = read.skinned;
        if (read.morph.targets > 0) {
            std::vector<uint32_t> origins;
            if (cut) {
                origins = parts[i].vertices;
            } else { // every vertex in its place
                origins.resize(read.vertices.size());
                std::iota(origins.begin(), origins.end(), 0u);
            }
            holders[i]->mesh->morph = part_morph(read.morph, origins);
            in.morph_models.push_back({node_index, holders[i]});
        }
        if (cut)
            fill_mesh(holders[i]->mesh, read.vertices, read.extras, &parts[i].vertices, parts[i].indices,
                      read.materials, read.kinds);
        else
            fill_mesh(holders[i]->mesh, read.vertices, read.extras, nullptr, read.lists, read.materials, read.kinds);
    }
    return read.skinned ? holders : std::vector<MODEL3D *>{};
}

} // namespace

size_t morph_target_count(const GLTF_MESH &mesh) {
    size_t count = 0;
    for (const GLTF_PRIMITIVE &primitive : mesh.primitives) count = std::max(count, primitive.targets.size());
    return count;
}

void count_mesh_uses(GLTF_IMPORT &in) {
    const GLTF_DOCUMENT &document = in.document;
    in.mesh_uses.assign(document.meshes.size(), MESH_USES{});
    for (const GLTF_NODE &node : document.nodes)
        if (node.mesh != NONE) in.mesh_uses[(size_t)node.mesh].left++;
}

std::vector<MODEL3D *> import_node_mesh(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index) {
    const GLTF_DOCUMENT &document = in.document;
    const GLTF_NODE &node = document.nodes[(size_t)node_index];
    const GLTF_MESH &mesh = document.meshes[(size_t)node.mesh];
    const std::vector<float> &weights = node.has_weights ? node.weights : mesh.weights;
    uint32_t joint_count = 0;
    if (node.skin != NONE) joint_count = (uint32_t)document.skins[(size_t)node.skin].joints.size();

    const size_t kept_targets = weights_animated(in, node_index) ? morph_target_count(mesh) : 0;
    MESH_USES &uses = in.mesh_uses[(size_t)node.mesh];
    std::shared_ptr<READ_MESH> fresh;
    const READ_MESH *read = kept_mesh(in, node.mesh, weights, joint_count, kept_targets);
    if (!read) {
        bool repeatable = false;
        fresh = read_mesh(in, node.mesh, weights, joint_count, kept_targets, repeatable);
        read = fresh.get();
        if (uses.left > 1 && repeatable) uses.kept = std::move(fresh);
    }
    // The last user frees what is kept, once it is done with it: this node may have read the mesh
    // anew while another reading was kept.
    std::shared_ptr<READ_MESH> last_use;
    if (uses.left > 0 && --uses.left == 0) last_use = std::move(uses.kept);
    return make_meshes(in, model, node_index, node.mesh, *read);
}
