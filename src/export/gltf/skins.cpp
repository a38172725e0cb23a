// Skins: the skeleton's joints as nodes below the skinned model's node, in the skeleton's own
// hierarchy, each at its rest matrix; the engine poses them in the model's space, and a joint
// node's world matrix is the model's times that pose, as glTF skinning wants. The extra joints
// (EXTRA_JOINTS) are unposed nodes at the model's place.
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

int write_skin(GLTF_EXPORT &ex, const MODEL_VISIT &visit, int parent, const EXTRA_JOINTS &extra,
               std::vector<int> *joints) {
    const SKELETON *skeleton = visit.pieces[0]->skeleton;
    const uint32_t count = skeleton->joint_count;
    std::vector<int> &nodes = *joints;
    nodes.assign(count, -1);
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
    int top_level = 0, top = -1; // joints right below the model's node, and one of them
    for (uint32_t i = 0; i < count; i++) {
        // Joints no root reaches are never posed: they stay at the model's place.
        if (!placed[i]) ex.nodes[(size_t)parent].children.push_back(nodes[i]), ex.nodes[(size_t)nodes[i]].trs = TRS{};
        if (!placed[i] || !skeleton->joints[i]->parent) top_level++, top = nodes[i];
    }
    std::vector<float> inverse_binds;
    inverse_binds.reserve(16 * (count + 1));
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
        top_level++, top = skin_joints.back();
    }
    const int accessor = float_accessor(ex, inverse_binds.data(), skin_joints.size(), 16, false, 0);
    const int index = list_open(ex.skins);
    json_integer(ex.skins.json, "inverseBindMatrices", accessor);
    json_integer(ex.skins.json, "skeleton", top_level == 1 ? top : parent);
    json_integers(ex.skins.json, "joints", skin_joints);
    list_close(ex.skins);
    return index;
}
