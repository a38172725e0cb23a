// Skins as the engine's skeletons. A joint's parent is its nearest ancestor node that is a joint of
// the same skin; the nodes between them (and, for a root joint, every node above it) are folded
// into its matrices. The skinned model stands at its node, whose world matrix the root joints'
// matrices cancel: glTF skinning places vertices by the joints' world matrices alone, and the
// unposed mesh still shows where the node puts it.
#include <algorithm>
#include <unordered_map>

#include "import/gltf/gltf_local.h"
#include "model/model.h"

void import_skin(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index, const MATRIX &model_world) {
    const GLTF_DOCUMENT &document = in.document;
    const int64_t skin_index = document.nodes[(size_t)node_index].skin;
    const GLTF_SKIN &skin = document.skins[(size_t)skin_index];
    const size_t count = skin.joints.size();
    const std::string user = "skin " + std::to_string(skin_index);

    std::unordered_map<int64_t, size_t> entry_of; // joint node to its entry
    for (size_t i = 0; i < count; i++) {
        const int64_t node = skin.joints[i];
        if (!entry_of.emplace(node, i).second)
            gltf_refuse("%s: node %lld is listed twice among its joints", user.c_str(), (long long)node);
    }
    MATRIX unplace;
    if (!mat_invert(model_world, unplace)) unplace = MATRIX{};

    SKIN_BINDING binding{model, skin_index, std::vector<MATRIX>(count), std::vector<int64_t>(count, NONE)};
    std::vector<int> depth(count, -1); // not yet known
    const std::vector<int64_t> &parents = node_parents(in);
    for (size_t i = 0; i < count; i++) {
        // The nodes between the joint and its parent joint, nearest first.
        std::vector<int64_t> between;
        int64_t up = parents[(size_t)skin.joints[i]];
        while (up != NONE && !entry_of.count(up)) {
            between.push_back(up);
            up = parents[(size_t)up];
        }
        MATRIX prefix = up == NONE ? unplace : MATRIX{};
        for (auto it = between.rbegin(); it != between.rend(); ++it)
            mat_multiply(prefix, node_local_matrix(document.nodes[(size_t)*it]));
        binding.prefix[i] = prefix;
        binding.parent_entry[i] = up == NONE ? NONE : (int64_t)entry_of[up];
    }
    // Parents before children: by depth in the joint hierarchy (acyclic, as the nodes are), each
    // joint's found once by climbing to the nearest joint whose depth is known.
    std::vector<size_t> path;
    for (size_t i = 0; i < count; i++) {
        path.clear();
        int64_t up = (int64_t)i;
        for (; up != NONE && depth[(size_t)up] < 0; up = binding.parent_entry[(size_t)up]) path.push_back((size_t)up);
        int known = up == NONE ? -1 : depth[(size_t)up];
        for (size_t k = path.size(); k-- > 0;) depth[path[k]] = ++known;
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });

    std::vector<float> inverse_binds;
    if (skin.inverse_bind_matrices != NONE) {
        const std::string ibm_user = user + " inverseBindMatrices";
        require_accessor(in, skin.inverse_bind_matrices, ibm_user.c_str(), {16});
        if (accessor_at(in, skin.inverse_bind_matrices).count < count)
            gltf_warn(in, "%s: accessor %lld has fewer matrices than the skin has joints; the others are the identity",
                      ibm_user.c_str(), (long long)skin.inverse_bind_matrices);
        inverse_binds = read_floats(in, skin.inverse_bind_matrices, ibm_user.c_str());
    }

    SKELETON *skeleton = model->skeleton = new SKELETON;
    skeleton_init(skeleton, (uint32_t)count);
    for (const size_t i : order) {
        const GLTF_NODE &node = document.nodes[(size_t)skin.joints[i]];
        const int64_t parent = binding.parent_entry[i];
        JOINT *joint = parent == NONE ? (skeleton_add_root(skeleton)->joint = new JOINT)
                                      : joint_add_child(skeleton->joints[(size_t)parent]);
        joint->name = std::string(node.name);
        joint->index = (int32_t)i;
        joint->rest_matrix = binding.prefix[i];
        mat_multiply(joint->rest_matrix, node_local_matrix(node));
        if ((i + 1) * 16 <= inverse_binds.size()) std::copy_n(&inverse_binds[i * 16], 16, joint->inverse_bind_matrix.m);
        const int upper_left[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int k = 0; k < 9; k++) joint->inverse_bind_rotation[k] = joint->inverse_bind_matrix[upper_left[k]];
        skeleton->joints[i] = joint;
    }
    in.skin_bindings.push_back(std::move(binding));
}
