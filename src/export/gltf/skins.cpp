// Skins: the skeleton's joints as nodes below the skinned model's node, in the skeleton's own
// hierarchy, each at its rest matrix; the engine poses them in the model's space, and a joint
// node's world matrix is the model's times that pose, as glTF skinning wants. The extra joints
// (EXTRA_JOINTS) are unposed nodes at the model's place.
#include <cmath>

#include "export/gltf/export_local.h"
#include "model/model.h"

namespace {

// The joints from first on, through their siblings, below parent, and their children below them;
// iteratively, as a hierarchy may be of any depth. A joint is placed once, whatever links reach it.
void attach(GLTF_EXPORT &ex, const SKELETON *skeleton, const JOINT *first, int parent, const std::vector<int> &nodes,
            std::vector<bool> &placed) {
    std::vector<std::pair<const JOINT *, int>> stack{{first, parent}};
    while (!stack.empty()) {
        const auto [joint, under] = stack.back();
        stack.pop_back();
        if (!joint) continue;
        stack.push_back({joint->next_sibling, under});
        if (joint->index < 0 || (uint32_t)joint->index >= skeleton->joint_count ||
            skeleton->joints[joint->index] != joint || placed[(size_t)joint->index])
            continue;
        placed[(size_t)joint->index] = true;
        ex.nodes[(size_t)under].children.push_back(nodes[(size_t)joint->index]);
        stack.push_back({joint->first_child, nodes[(size_t)joint->index]});
    }
}

} // namespace

void warn_non_trs(GLTF_EXPORT &ex) {
    export_warn(ex, "joint or key matrices with shear are written as the nearest translation, rotation and scale");
}

namespace {

// A model that may stand for a joint: one with a name and nothing else of its own, on one node.
bool stands_for_joint(const GLTF_EXPORT &ex, size_t v) {
    const MODEL3D *model = ex.visits[v].model;
    return !model->name.empty() && ex.visits[v].pieces.empty() && !model->skeleton && !model->player &&
           ex.visit_nodes[v].outer >= 0 && ex.visit_nodes[v].outer == ex.visit_nodes[v].inner;
}

bool near(const MATRIX &a, const MATRIX &b) {
    for (int i = 0; i < 16; i++)
        if (!(std::fabs(a[i] - b[i]) <= 1e-4f * (1 + std::fabs(a[i])))) return false;
    return true;
}

// The visit below the root that a visit lies under (the visit itself at the top).
size_t top_of(const GLTF_EXPORT &ex, size_t v) {
    while (ex.visits[v].parent > 0) v = (size_t)ex.visits[v].parent;
    return v;
}

// A skin read from glTF keeps its joints as the tree's own (empty) models too. When every joint
// has such a model, alone with its name, in the skeleton's hierarchy and where the joint's rest
// pose puts it, and they share a root, those nodes are the joints: no copy of them is written. A
// top joint's keys are then taken relative to its node's parent.
bool joints_as_models(GLTF_EXPORT &ex, size_t v, const SKELETON *skeleton, std::vector<int> &nodes,
                      std::vector<MATRIX> &prefixes) {
    const uint32_t count = skeleton->joint_count;
    if (count == 0) return false;
    if (ex.joint_models.empty())
        for (size_t i = 0; i < ex.visits.size(); i++)
            if (stands_for_joint(ex, i)) {
                const auto [at, fresh] = ex.joint_models.emplace(ex.visits[i].model->name, (int)i);
                if (!fresh) at->second = -1;
            }
    std::vector<int> model_of(count, -1);
    std::vector<bool> chained(count, false); // reached from the root links through siblings
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next)
        for (const JOINT *joint = link->joint; joint; joint = joint->next_sibling)
            if (joint->index >= 0 && (uint32_t)joint->index < count) chained[(size_t)joint->index] = true;
    for (uint32_t j = 0; j < count; j++) {
        const JOINT *joint = skeleton->joints[j];
        if (!joint || joint->index != (int32_t)j) return false;
        const auto found = ex.joint_models.find(joint->name);
        if (found == ex.joint_models.end() || found->second < 0) return false;
        model_of[j] = found->second;
    }
    std::vector<MATRIX> pose(count);
    std::vector<bool> posed(count, false);
    const MATRIX &placed = ex.visit_worlds[v];
    for (uint32_t j = 0; j < count; j++) {
        // Up to a posed joint or a top one (any depth: iteratively), then down again.
        std::vector<uint32_t> chain;
        for (uint32_t at = j; !posed[at];) {
            chain.push_back(at);
            const JOINT *parent = skeleton->joints[at]->parent;
            if (!parent) {
                if (!chained[at]) return false; // never posed by the engine
                break;
            }
            if (parent->index < 0 || (uint32_t)parent->index >= count || chain.size() > count) return false;
            at = (uint32_t)parent->index;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const JOINT *joint = skeleton->joints[*it];
            pose[*it] = joint->parent ? pose[(size_t)joint->parent->index] : MATRIX{};
            mat_multiply(pose[*it], joint->rest_matrix);
            posed[*it] = true;
        }
    }
    const size_t top = top_of(ex, (size_t)model_of[0]);
    const bool one_root = ex.visit_nodes[0].outer >= 0; // the root model is a node of its own
    for (uint32_t j = 0; j < count; j++) {
        const JOINT *joint = skeleton->joints[j];
        const int parent_visit = ex.visits[(size_t)model_of[j]].parent;
        if (joint->parent && parent_visit != model_of[(size_t)joint->parent->index]) return false;
        MATRIX expected = placed;
        mat_multiply(expected, pose[j]);
        if (!near(ex.visit_worlds[(size_t)model_of[j]], expected)) return false;
        if (!one_root && top_of(ex, (size_t)model_of[j]) != top) return false;
    }
    prefixes.assign(count, MATRIX{});
    for (uint32_t j = 0; j < count; j++) {
        nodes[j] = ex.visit_nodes[(size_t)model_of[j]].outer;
        if (skeleton->joints[j]->parent) continue;
        const int parent_visit = ex.visits[(size_t)model_of[j]].parent;
        if (parent_visit >= 0 && !mat_invert(ex.visit_worlds[(size_t)parent_visit], prefixes[j])) return false;
        mat_multiply(prefixes[j], placed);
    }
    return true;
}

} // namespace

int write_skin(GLTF_EXPORT &ex, size_t v, int parent, const EXTRA_JOINTS &extra) {
    const MODEL_VISIT &visit = ex.visits[v];
    VISIT_NODES &written = ex.visit_nodes[v];
    const SKELETON *skeleton = visit.pieces[0]->skeleton;
    const uint32_t count = skeleton->joint_count;
    std::vector<int> &nodes = written.joints;
    nodes.assign(count, -1);
    int top_level = 0, top = -1; // joints at the top of the hierarchy, and one of them
    // The extra joints stand at the model's node: the joints then must too.
    if (!extra.bind && !extra.zero && joints_as_models(ex, v, skeleton, nodes, written.joint_prefixes)) {
        for (uint32_t i = 0; i < count; i++)
            if (!skeleton->joints[i]->parent) top_level++, top = nodes[i];
    } else {
        for (uint32_t i = 0; i < count; i++) {
            ex.nodes.push_back({});
            nodes[i] = (int)ex.nodes.size() - 1;
            if (const JOINT *joint = skeleton->joints[i]) {
                ex.nodes.back().name = joint->name;
                if (!matrix_trs(joint->rest_matrix, ex.nodes.back().trs)) warn_non_trs(ex);
            }
        }
        std::vector<bool> placed(count, false);
        for (const ROOT_LINK *link = skeleton->roots; link; link = link->next)
            attach(ex, skeleton, link->joint, parent, nodes, placed);
        for (uint32_t i = 0; i < count; i++) {
            // Joints no root reaches are never posed: they stay at the model's place.
            if (!placed[i])
                ex.nodes[(size_t)parent].children.push_back(nodes[i]), ex.nodes[(size_t)nodes[i]].trs = TRS{};
        }
        // The top joints are those below the model's node: a root link may name a joint that has a
        // parent, and the engine poses it from the model all the same.
        std::vector<bool> below_model(ex.nodes.size(), false);
        for (int child : ex.nodes[(size_t)parent].children) below_model[(size_t)child] = true;
        for (uint32_t i = 0; i < count; i++)
            if (below_model[(size_t)nodes[i]]) top_level++, top = nodes[i];
        top_level = top_level == 1 ? 1 : -1; // several: the model's node is their root
        if (top_level < 0) top = parent;
    }
    std::vector<float> inverse_binds;
    inverse_binds.reserve(16 * (count + 2));
    for (uint32_t i = 0; i < count; i++) {
        MATRIX m = skeleton->joints[i] ? skeleton->joints[i]->inverse_bind_matrix : MATRIX{};
        m[3] = m[7] = m[11] = 0, m[15] = 1; // glTF's inverse bind matrices are affine
        inverse_binds.insert(inverse_binds.end(), m.m, m.m + 16);
    }
    std::vector<int> skin_joints = nodes;
    const struct {
        bool wanted;
        const char *name;
        float scale;
    } extras[] = {{extra.bind, "bind shape", 1}, {extra.zero, "zero", 0}};
    for (const auto &e : extras) {
        if (!e.wanted) continue;
        ex.nodes.push_back({});
        ex.nodes.back().name = e.name;
        skin_joints.push_back((int)ex.nodes.size() - 1);
        ex.nodes[(size_t)parent].children.push_back(skin_joints.back());
        MATRIX m;
        m[0] = m[5] = m[10] = e.scale;
        inverse_binds.insert(inverse_binds.end(), m.m, m.m + 16);
        top = parent;
    }
    const int accessor = float_accessor(ex, inverse_binds.data(), skin_joints.size(), 16, false, 0);
    const int index = list_open(ex.skins);
    json_integer(ex.skins.json, "inverseBindMatrices", accessor);
    // The skeleton root: the one top joint, or the model's node above several; the tree's own
    // joints with several at the top name none (their nodes' common root is the tree's).
    if (top >= 0 && (top_level == 1 || top == parent)) json_integer(ex.skins.json, "skeleton", top);
    json_integers(ex.skins.json, "joints", skin_joints);
    list_close(ex.skins);
    return index;
}
