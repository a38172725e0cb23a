// Animations: each clip one animation, its keyframes as LINEAR channels at the times the player
// shows them (keyframe k of n at k / (n - 1) of the loop, which lasts 1 / step update steps), so
// the glTF curve passes through every keyframe. A player on a skeleton keys its animated joints;
// one on a node without a skeleton keys the node's local matrix; a morph's weight track becomes
// a weights channel of the node that holds the mesh.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/gltf/export_local.h"
#include "model/model.h"
#include "model/morph.h"

namespace {

constexpr double STEPS_PER_SECOND = 1 / (double)STEP_LENGTH;

// Key times in seconds, strictly ascending.
std::vector<float> key_times(const ANIMATION_PLAYER *player) {
    const int32_t n = player->keyframe_count;
    const double loop = player->step > 0 && std::isfinite(player->step) ? 1 / (player->step * STEPS_PER_SECOND) : 0;
    std::vector<float> times((size_t)n);
    for (int32_t k = 0; k < n; k++) {
        times[(size_t)k] = n > 1 && loop > 0 ? (float)(loop * k / (n - 1)) : (float)k / 30;
        if (k > 0 && !(times[(size_t)k] > times[(size_t)k - 1]))
            times[(size_t)k] = std::nextafter(times[(size_t)k - 1], INFINITY);
    }
    return times;
}

struct ANIMATION_STATE {
    ANIMATION_OUT out;
    std::vector<std::pair<const ANIMATION_PLAYER *, int>> inputs; // players' time accessors, by timing
};

int input_of(GLTF_EXPORT &ex, ANIMATION_STATE &state, const ANIMATION_PLAYER *player) {
    for (const auto &[other, accessor] : state.inputs)
        if (other->keyframe_count == player->keyframe_count && other->step == player->step) return accessor;
    const std::vector<float> times = key_times(player);
    const int accessor = float_accessor(ex, times.data(), times.size(), 1, true, 0);
    state.inputs.push_back({player, accessor});
    return accessor;
}

void channel(GLTF_EXPORT &ex, ANIMATION_STATE &state, int input, const std::vector<float> &values, int components,
             int node, const char *path) {
    const int output = float_accessor(ex, values.data(), values.size() / components, components, false, 0);
    JSON_OUT &samplers = state.out.samplers;
    json_open_object(samplers);
    json_integer(samplers, "input", input);
    json_string(samplers, "interpolation", "LINEAR");
    json_integer(samplers, "output", output);
    json_close_object(samplers);
    state.out.channels.push_back({state.out.sampler_count++, node, path});
}

// Translation, rotation and scale channels of a node from one matrix per keyframe.
void trs_channels(GLTF_EXPORT &ex, ANIMATION_STATE &state, const ANIMATION_PLAYER *player,
                  const std::vector<MATRIX> &keys, int node) {
    std::vector<float> t, r, s;
    bool exact = true;
    for (size_t k = 0; k < keys.size(); k++) {
        TRS trs;
        exact &= matrix_trs(keys[k], trs);
        // Each key on the previous one's side: interpolation then takes the short way.
        if (k > 0) {
            const float *q = &r[r.size() - 4];
            if (q[0] * trs.rotation[0] + q[1] * trs.rotation[1] + q[2] * trs.rotation[2] + q[3] * trs.rotation[3] < 0)
                for (float &c : trs.rotation) c = -c;
        }
        t.insert(t.end(), trs.translation, trs.translation + 3);
        r.insert(r.end(), trs.rotation, trs.rotation + 4);
        s.insert(s.end(), trs.scale, trs.scale + 3);
    }
    if (!exact) warn_non_trs(ex);
    const int input = input_of(ex, state, player);
    channel(ex, state, input, t, 3, node, "translation");
    channel(ex, state, input, r, 4, node, "rotation");
    channel(ex, state, input, s, 3, node, "scale");
}

bool playable(const ANIMATION_PLAYER *player) { return player && player->keyframe_count > 0 && player->keyframes; }

void visit_channels(GLTF_EXPORT &ex, ANIMATION_STATE &state, const MODEL_VISIT &visit, const VISIT_NODES &nodes) {
    const MODEL3D *model = visit.model;
    if (keys_own_matrix(model) && nodes.outer >= 0) {
        const ANIMATION_PLAYER *player = model->player;
        const MATRIX actor = mat_compose(model->position, model->rotation, model->scale);
        std::vector<MATRIX> keys((size_t)player->keyframe_count);
        for (int32_t k = 0; k < player->keyframe_count; k++) {
            keys[(size_t)k] = actor;
            mat_multiply(keys[(size_t)k], player->keyframes[k].matrices[0]);
            mat_multiply(keys[(size_t)k], nodes.inner_inverse);
        }
        trs_channels(ex, state, player, keys, nodes.outer);
    }
    if (visit.pieces.empty()) return;
    const MODEL3D *first = visit.pieces[0];
    const ANIMATION_PLAYER *player = first->player;
    if (!playable(player)) return;
    const SKELETON *skeleton = first->skeleton;
    if (skeleton && skeleton->joint_count == nodes.joints.size()) {
        for (uint32_t j = 0; j < skeleton->joint_count; j++) {
            const JOINT *joint = skeleton->joints[j];
            if (!joint || !joint->animated || joint->index < 0) continue;
            std::vector<MATRIX> keys((size_t)player->keyframe_count);
            for (int32_t k = 0; k < player->keyframe_count; k++) {
                const KEYFRAME &keyframe = player->keyframes[k];
                const MATRIX &key =
                    joint->index < keyframe.joint_count ? keyframe.matrices[joint->index] : joint->rest_matrix;
                keys[(size_t)k] = nodes.joint_prefixes.empty() ? MATRIX{} : nodes.joint_prefixes[j];
                mat_multiply(keys[(size_t)k], key);
            }
            trs_channels(ex, state, player, keys, nodes.joints[j]);
        }
    }
    const MORPH *morph = first->mesh ? first->mesh->morph : nullptr;
    if (morph && nodes.morph_targets && morph->target_count == nodes.morph_targets &&
        morph->weights.size() == (size_t)player->keyframe_count * morph->target_count) {
        channel(ex, state, input_of(ex, state, player), morph->weights, 1, nodes.inner, "weights");
    }
}

} // namespace

void write_animations(GLTF_EXPORT &ex, const MODEL3D *root) {
    std::vector<GLTF_CLIP_TREE> clips = ex.options.clips;
    if (clips.empty()) clips.push_back({"", root});
    for (const GLTF_CLIP_TREE &clip : clips) {
        ANIMATION_STATE state;
        state.out.name = clip.name;
        json_open_array(state.out.samplers);
        const std::vector<MODEL_VISIT> visits = clip.tree == root ? ex.visits : visit_models(clip.tree);
        if (visits.size() != ex.visits.size()) {
            export_warn(ex, "a clip whose tree differs from the one written is left out");
            continue;
        }
        for (size_t i = 0; i < visits.size(); i++)
            if (visits[i].pieces.size() == ex.visits[i].pieces.size())
                visit_channels(ex, state, visits[i], ex.visit_nodes[i]);
        json_close_array(state.out.samplers);
        if (!state.out.channels.empty()) ex.animations.push_back(std::move(state.out));
    }
}
