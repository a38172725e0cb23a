// The node tree: a node per model, with its name and its ACTOR transform times its local matrix
// as translation, rotation and scale (two nodes for a matrix with shear); the pieces an importer
// cut a mesh into are one mesh on their parent's node again. The root model that a load hands
// its tree in becomes a node only when it carries something of its own.
#include <algorithm>
#include <cmath>

#include "export/gltf/export_local.h"
#include "model/model.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t CUT_AT = 65536; // importers cut meshes of more vertices than 16-bit indices address

bool identity(const MATRIX &m) {
    const MATRIX one;
    for (int i = 0; i < 16; i++)
        if (m[i] != one[i]) return false;
    return true;
}

bool untransformed(const MODEL3D *model) {
    const VEC3 &p = model->position, &r = model->rotation, &s = model->scale;
    return p.x == 0 && p.y == 0 && p.z == 0 && r.x == 0 && r.y == 0 && r.z == 0 && s.x == 1 && s.y == 1 && s.z == 1 &&
           identity(model->local_matrix);
}

// A piece of a cut mesh: a child the importer made for it alone.
bool is_piece(const MODEL3D *model) {
    return model->mesh && !model->children && !model->light && model->name.empty() && untransformed(model) &&
           !(model->player && !model->skeleton && model->player->joint_count > 0);
}

std::vector<const MODEL3D *> pieces_of(const MODEL3D *model) {
    if (model->mesh) return {model};
    std::vector<const MODEL3D *> pieces;
    uint64_t vertices = 0;
    for (const ACTOR *child = model->children; child; child = child->next) {
        const MODEL3D *piece = static_cast<const MODEL3D *>(child);
        if (!is_piece(piece) || piece->mesh->skinned != static_cast<const MODEL3D *>(model->children)->mesh->skinned)
            break;
        pieces.push_back(piece);
        vertices += piece->mesh->drawable_vertices.count;
    }
    if (pieces.size() < 2 || vertices <= CUT_AT) return {};
    return pieces;
}

// Preorder, iteratively: a tree may be of any depth.
void visit(const MODEL3D *root, std::vector<MODEL_VISIT> &visits) {
    struct PENDING {
        const MODEL3D *model;
        int parent;
    };
    std::vector<PENDING> stack{{root, -1}};
    std::vector<const MODEL3D *> children;
    while (!stack.empty()) {
        const PENDING at = stack.back();
        stack.pop_back();
        const int index = (int)visits.size();
        visits.push_back({at.model, pieces_of(at.model), at.parent});
        const size_t skipped = visits.back().pieces.size() > 1 ? visits.back().pieces.size() : 0;
        children.clear();
        size_t i = 0;
        for (const ACTOR *child = at.model->children; child; child = child->next, i++)
            if (i >= skipped) children.push_back(static_cast<const MODEL3D *>(child));
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, index});
    }
}

// Carries nothing a node would: its children can stand in the scene themselves.
bool plain_root(const MODEL_VISIT &root) {
    const MODEL3D *model = root.model;
    return root.pieces.empty() && !model->skeleton && !model->player && !model->light && model->name.empty() &&
           untransformed(model);
}

int add_node(GLTF_EXPORT &ex, const std::string &name, int parent) {
    ex.nodes.push_back({});
    ex.nodes.back().name = name;
    const int index = (int)ex.nodes.size() - 1;
    if (parent < 0)
        ex.scene.push_back(index);
    else
        ex.nodes[(size_t)parent].children.push_back(index);
    return index;
}

} // namespace

std::vector<MODEL_VISIT> visit_models(const MODEL3D *root) {
    std::vector<MODEL_VISIT> visits;
    visit(root, visits);
    return visits;
}

MATRIX model_matrix(const MODEL3D *model) {
    MATRIX m = mat_compose(model->position, model->rotation, model->scale);
    mat_multiply(m, model->local_matrix);
    return m;
}

bool keys_own_matrix(const MODEL3D *model) {
    return model->player && !model->skeleton && model->player->joint_count > 0 && model->player->keyframe_count > 0;
}

void write_nodes(GLTF_EXPORT &ex, const MODEL3D *root) {
    ex.visits = visit_models(root);
    ex.visit_nodes.assign(ex.visits.size(), VISIT_NODES{});
    ex.visit_worlds.assign(ex.visits.size(), MATRIX{});
    // Room for the meshes at once: the buffer is not copied as it grows.
    size_t estimate = 0;
    for (const MODEL_VISIT &visit : ex.visits)
        for (const MODEL3D *piece : visit.pieces) {
            estimate += (size_t)piece->mesh->drawable_vertices.count * 80;
            for (const SUBMESH *part = piece->mesh->submeshes; part; part = part->next)
                estimate += part->indices.count * 4;
        }
    ex.bin.reserve(estimate);
    advise_huge_pages(ex.bin.data(), estimate);
    std::vector<std::pair<size_t, EXTRA_JOINTS>> skinned;
    for (size_t i = 0; i < ex.visits.size(); i++) {
        const MODEL_VISIT &visit = ex.visits[i];
        VISIT_NODES &nodes = ex.visit_nodes[i];
        if (i == 0 && plain_root(visit)) continue;
        const int parent = visit.parent < 0 ? -1 : ex.visit_nodes[(size_t)visit.parent].inner;
        const MATRIX matrix = model_matrix(visit.model);
        ex.visit_worlds[i] = visit.parent < 0 ? MATRIX{} : ex.visit_worlds[(size_t)visit.parent];
        mat_multiply(ex.visit_worlds[i], matrix);
        nodes.outer = nodes.inner = add_node(ex, visit.model->name, parent);
        // An animated node's channels replace its transform: it stays one node.
        if (keys_own_matrix(visit.model)) {
            matrix_trs(matrix, ex.nodes[(size_t)nodes.outer].trs);
        } else {
            const TRS_SPLIT split = matrix_split(matrix);
            ex.nodes[(size_t)nodes.outer].trs = split.outer;
            if (split.split) {
                nodes.inner = add_node(ex, "", nodes.outer);
                std::copy_n(split.inner_rotation, 4, ex.nodes[(size_t)nodes.inner].trs.rotation);
                nodes.inner_inverse = split.inner_inverse;
            }
        }
        // Where the mesh is: the node whose -Z is the model's.
        if (visit.model->light) ex.nodes[(size_t)nodes.inner].light = write_light(ex, *visit.model->light);
        if (visit.pieces.empty()) continue;
        const bool skin = skinned_piece(visit.pieces[0]);
        const EXTRA_JOINTS extra = skin ? mesh_extra_joints(visit) : EXTRA_JOINTS{};
        std::vector<float> weights;
        const int mesh = write_mesh(ex, visit, extra, &nodes.morph_targets, &weights);
        if (mesh < 0) continue;
        ex.nodes[(size_t)nodes.inner].mesh = mesh;
        ex.nodes[(size_t)nodes.inner].weights = weights;
        if (skin) skinned.push_back({i, extra});
    }
    // Joints after the models' own children, so that a reading keeps the children's order.
    for (const auto &[i, extra] : skinned) {
        VISIT_NODES &nodes = ex.visit_nodes[i];
        ex.nodes[(size_t)nodes.inner].skin = write_skin(ex, i, nodes.inner, extra);
    }
}
