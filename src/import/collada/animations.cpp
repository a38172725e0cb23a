#include <algorithm>
#include <cmath>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// Key times with a fraction are seconds; they become frame numbers at this rate.
constexpr double FRAMES_PER_SECOND = 30;
// Keyframes hold one matrix per joint of the table: 256 MiB of them at most.
constexpr uint64_t MAX_KEY_MATRICES = 1u << 22;

std::string node_part(const std::string &target) { return target.substr(0, target.find('/')); }

ELEMENT source_with_id(const std::vector<ELEMENT> &sources, const std::string &id) {
    for (ELEMENT source : sources)
        if (dom_id(source) == id) return source;
    return ELEMENT();
}

// Whole-numbered times are frame numbers as they stand; otherwise every time is in seconds.
void store_frame_numbers(ANIMATION_PLAYER *player, const std::vector<float> &times) {
    bool seconds = false;
    for (float t : times) seconds |= t != std::floor(t);
    for (size_t k = 0; k < times.size() && k < (size_t)player->keyframe_count; k++) {
        const double frame = seconds ? std::round(times[k] * FRAMES_PER_SECOND) : times[k];
        player->keyframes[k].frame = (uint32_t)std::clamp(frame, 0.0, 4294967295.0);
    }
}

// Composes one key's value onto the joint's key matrix; false when the values ran out.
bool apply_key(CHANNEL_KIND kind, const std::vector<float> &values, size_t &at, MATRIX &m) {
    const size_t needed = kind == CHANNEL_MATRIX ? 16 : kind == CHANNEL_TRANSLATION || kind == CHANNEL_SCALE ? 3 : 1;
    if (values.size() - at < needed) return false;
    const float *v = &values[at];
    at += needed;
    const float radians = (float)(v[0] * M_PI / 180.0);
    switch (kind) {
    case CHANNEL_MATRIX: m = matrix_from_text(v, 16, m); break;
    case CHANNEL_TRANSLATION: mat_translate(m, v[0], v[1], v[2]); break;
    case CHANNEL_SCALE: mat_scale(m, v[0], v[1], v[2]); break;
    case CHANNEL_ROTATION_X: mat_rotate(m, radians, 1, 0, 0); break;
    case CHANNEL_ROTATION_Y: mat_rotate(m, radians, 0, 1, 0); break;
    case CHANNEL_ROTATION_Z: mat_rotate(m, radians, 0, 0, 1); break;
    case CHANNEL_NONE: break;
    }
    return true;
}

} // namespace

CHANNEL_KIND classify_channel_target(const std::string &target) {
    const size_t slash = target.find('/');
    const std::string part = slash == std::string::npos ? target : target.substr(slash + 1);
    if (part == "matrix") return CHANNEL_MATRIX;
    if (part == "translation") return CHANNEL_TRANSLATION;
    if (part == "rotationX.ANGLE") return CHANNEL_ROTATION_X;
    if (part == "rotationY.ANGLE") return CHANNEL_ROTATION_Y;
    if (part == "rotationZ.ANGLE") return CHANNEL_ROTATION_Z;
    if (part == "scale") return CHANNEL_SCALE;
    return CHANNEL_NONE;
}

int joint_index_by_name(const SKELETON *skeleton, const std::string &name) {
    for (uint32_t i = 0; i < skeleton->joint_count; i++)
        if (skeleton->joints[i] && skeleton->joints[i]->name == name) return (int)i;
    return -1;
}

MODEL3D *find_model_with_joint(MODEL3D *model, const std::string &name) {
    if (model->skeleton && joint_index_by_name(model->skeleton, name) >= 0) return model;
    for (ACTOR *child = model->children; child; child = child->next)
        if (MODEL3D *found = find_model_with_joint(static_cast<MODEL3D *>(child), name)) return found;
    return nullptr;
}

// Channels compose in document order onto key matrices that start as the identity; all channels
// of one model share the keyframe list that its first channel sized.
bool import_animations(MODEL3D *root) {
    ELEMENT animation = dom_child(collada_import.library_animations, "animation");
    if (!animation) return true;
    const std::vector<ELEMENT> sources = dom_children_named(animation, "source");
    for (ELEMENT channel : dom_children_named(animation, "channel")) {
        const std::string target = dom_attribute(channel, "target");
        MODEL3D *model = find_model_with_joint(root, node_part(target));
        if (!model) continue;
        const int joint = joint_index_by_name(model->skeleton, node_part(target));
        if (!model->player) model->player = new ANIMATION_PLAYER;
        const CHANNEL_KIND kind = classify_channel_target(target);
        if (kind == CHANNEL_NONE) continue;

        ELEMENT sampler = dom_resolve(channel, "source");
        ELEMENT input, output;
        for (ELEMENT sampler_input : dom_children(sampler)) {
            const std::string semantic = dom_attribute(sampler_input, "semantic");
            ELEMENT source = source_with_id(sources, without_first(dom_attribute(sampler_input, "source")));
            if (semantic == "INPUT") input = source;
            if (semantic == "OUTPUT") output = source;
        }
        if (!input || !output) {
            warn("animation read up to channel \"%s\", whose sampler lacks its key times or values", target.c_str());
            return false;
        }

        ANIMATION_PLAYER *player = model->player;
        const std::vector<float> times = read_counted_floats(dom_child(input, "float_array"), "key time");
        if (player->keyframe_count == 0) {
            const uint32_t joints = model->skeleton->joint_count;
            if ((uint64_t)times.size() * joints > MAX_KEY_MATRICES)
                refuse("%zu keys of %u joints exceed %llu key matrices", times.size(), joints,
                       (unsigned long long)MAX_KEY_MATRICES);
            player_alloc_keyframes(player, (int32_t)times.size(), (int32_t)joints);
        }
        store_frame_numbers(player, times);

        const std::vector<float> values = read_floats(dom_text(dom_child(output, "float_array")));
        if (values.empty()) continue;
        size_t at = 0;
        for (int32_t k = 0; k < player->keyframe_count; k++) {
            model->skeleton->joints[joint]->animated = true;
            if (!apply_key(kind, values, at, player->keyframes[k].matrices[joint])) break;
        }
    }
    return true;
}
