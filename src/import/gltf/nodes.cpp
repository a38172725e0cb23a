// The scene: its root nodes (the default scene, else the first, else every node without a parent)
// and below them a model per node, with the node's matrix or translation, rotation and scale.
#include <cmath>

#include "import/gltf/gltf_local.h"
#include "model/model.h"

namespace {

// A node may be the child of one node only, and never its own ancestor.
void find_parents(GLTF_IMPORT &in) {
    const std::vector<GLTF_NODE> &nodes = in.document.nodes;
    in.parents.assign(nodes.size(), NONE);
    for (size_t i = 0; i < nodes.size(); i++)
        for (const int64_t child : nodes[i].children) {
            if (in.parents[(size_t)child] != NONE || child == (int64_t)i)
                gltf_refuse("node %lld has more than one parent", (long long)child);
            in.parents[(size_t)child] = (int64_t)i;
        }
    // Each node is climbed from once: a climb stops at a node an earlier climb cleared, and meeting
    // a node of its own climb is a cycle. Linear in the nodes however deep the tree.
    enum : uint8_t {
        UNSEEN,
        CLIMBING,
        CLEARED
    };
    std::vector<uint8_t> state(nodes.size(), UNSEEN);
    for (size_t i = 0; i < nodes.size(); i++) {
        int64_t up = (int64_t)i;
        for (; up != NONE && state[(size_t)up] == UNSEEN; up = in.parents[(size_t)up]) state[(size_t)up] = CLIMBING;
        if (up != NONE && state[(size_t)up] == CLIMBING) gltf_refuse("node %lld is its own ancestor", (long long)up);
        for (up = (int64_t)i; up != NONE && state[(size_t)up] == CLIMBING; up = in.parents[(size_t)up])
            state[(size_t)up] = CLEARED;
    }
}

// The node and its subtree, depth first, each node's model made before its children's. The levels
// are kept in memory of their own: a tree of any depth is read without deep recursion.
void walk_node(GLTF_IMPORT &in, MODEL3D *parent, ACTOR *&last, int64_t index,
               std::vector<std::pair<MODEL3D *, int64_t>> &skinned) {
    struct LEVEL {
        MODEL3D *model = nullptr;
        ACTOR *last = nullptr; // its last child, where the next is appended
        const std::vector<int64_t> *children = nullptr;
        size_t next = 0;
    };
    std::vector<LEVEL> levels;
    auto enter = [&](MODEL3D *into, ACTOR *&last_of_into, int64_t at) {
        const GLTF_NODE &node = in.document.nodes[(size_t)at];
        MODEL3D *model = model_append_child(into, last_of_into);
        model->local_matrix = node_local_matrix(node);
        model->name = std::string(node.name);
        in.node_models[(size_t)at] = model;
        // The scene is most of the work: from 0.3 to 0.8 as its nodes become models.
        in.nodes_walked++;
        report_progress(in.options.progress, 0.3f + 0.5f * float(in.nodes_walked) / float(in.document.nodes.size()));
        if (node.camera != NONE && !in.warned_camera) {
            in.warned_camera = true;
            gltf_warn(in, "cameras are ignored");
        }
        if (node.light != NONE) import_node_light(in, model, at);
        if (node.mesh != NONE)
            for (MODEL3D *holder : import_node_mesh(in, model, at)) skinned.emplace_back(holder, at);
        levels.push_back({model, model_last_child(model), &node.children, 0});
    };
    enter(parent, last, index);
    while (!levels.empty()) {
        const size_t top = levels.size() - 1;
        if (levels[top].next == levels[top].children->size()) {
            levels.pop_back();
            continue;
        }
        const int64_t child = (*levels[top].children)[levels[top].next++];
        ACTOR *last_of_top = levels[top].last;
        enter(levels[top].model, last_of_top, child);
        levels[top].last = last_of_top;
    }
}

} // namespace

MATRIX trs_matrix(const float translation[3], const float rotation[4], const float scale[3]) {
    float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    // The rotation is brought to unit length, which the formulas below assume. An all-zero one
    // becomes the identity, with w = 1, instead of dividing by zero.
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length > 0)
        x /= length, y /= length, z /= length, w /= length;
    else
        w = 1;
    MATRIX m;
    // Each group of three is one rotated axis times its own scale, so scaling comes before
    // rotation. For a quarter turn about z (z = w = 0.7071) and an x scale of 2, m[0] is 0 and
    // m[1] is 2: the x axis lands on y, doubled.
    m[0] = (1 - 2 * (y * y + z * z)) * scale[0];
    m[1] = 2 * (x * y + z * w) * scale[0];
    m[2] = 2 * (x * z - y * w) * scale[0];
    m[4] = 2 * (x * y - z * w) * scale[1];
    m[5] = (1 - 2 * (x * x + z * z)) * scale[1];
    m[6] = 2 * (y * z + x * w) * scale[1];
    m[8] = 2 * (x * z + y * w) * scale[2];
    m[9] = 2 * (y * z - x * w) * scale[2];
    m[10] = (1 - 2 * (x * x + y * y)) * scale[2];
    m[12] = translation[0], m[13] = translation[1], m[14] = translation[2];
    return m;
}

// A node's matrix takes precedence; its translation, rotation and scale are then not read.
MATRIX node_local_matrix(const GLTF_NODE &node) {
    return node.has_matrix ? node.matrix : trs_matrix(node.translation, node.rotation, node.scale);
}

const std::vector<int64_t> &node_parents(const GLTF_IMPORT &in) { return in.parents; }

// Iterative: a chain of nodes outside the scene may be as long as the file makes it.
MATRIX node_world_matrix(GLTF_IMPORT &in, int64_t node) {
    std::vector<int64_t> chain;
    // Climbs only to the nearest ancestor whose world matrix is known, so each node's matrix is
    // computed once however many descendants ask for it.
    for (int64_t up = node; up != NONE && !in.world_known[(size_t)up]; up = in.parents[(size_t)up]) chain.push_back(up);
    // From the topmost node down, so that the parent's world matrix is stored before its child
    // reads it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int64_t parent = in.parents[(size_t)*it];
        MATRIX world = parent == NONE ? MATRIX{} : in.worlds[(size_t)parent];
        mat_multiply(world, node_local_matrix(in.document.nodes[(size_t)*it]));
        in.worlds[(size_t)*it] = world;
        in.world_known[(size_t)*it] = true;
    }
    return in.worlds[(size_t)node];
}

void import_scene(GLTF_IMPORT &in, MODEL3D *root) {
    const GLTF_DOCUMENT &document = in.document;
    find_parents(in);
    in.worlds.assign(document.nodes.size(), MATRIX{});
    in.world_known.assign(document.nodes.size(), false);
    in.node_models.assign(document.nodes.size(), nullptr);
    count_mesh_uses(in);

    std::vector<int64_t> roots;
    if (document.scene != NONE) {
        roots = document.scenes[(size_t)document.scene];
    } else if (!document.scenes.empty()) {
        roots = document.scenes[0];
    } else {
        for (size_t i = 0; i < document.nodes.size(); i++)
            if (in.parents[i] == NONE) roots.push_back((int64_t)i);
    }
    std::vector<bool> seen(document.nodes.size(), false);
    std::vector<std::pair<MODEL3D *, int64_t>> skinned;
    ACTOR *last = model_last_child(root);
    for (const int64_t node : roots) {
        if (in.parents[(size_t)node] != NONE || seen[(size_t)node])
            gltf_refuse("scene: node %lld is not a root node, or is listed twice", (long long)node);
        seen[(size_t)node] = true;
        walk_node(in, root, last, node, skinned);
    }
    for (const auto &[model, node] : skinned) import_skin(in, model, node, node_world_matrix(in, node));
}
