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

size_t numbers_per_key(CHANNEL_KIND kind) {
    return kind == CHANNEL_MATRIX ? 16 : kind == CHANNEL_TRANSLATION || kind == CHANNEL_SCALE ? 3 : 1;
}

// Composes one key's value onto the joint's key matrix.
void apply_key(CHANNEL_KIND kind, const float *v, MATRIX &m) {
    // The engine's rotations turn the other way round to the schema's right-hand rule.
    const float radians = (float)((collada_import.schema ? -v[0] : v[0]) * M_PI / 180.0);
    switch (kind) {
    case CHANNEL_MATRIX: m = matrix_from_text(v, 16, m); break;
    case CHANNEL_TRANSLATION: mat_translate(m, v[0], v[1], v[2]); break;
    case CHANNEL_SCALE: mat_scale(m, v[0], v[1], v[2]); break;
    case CHANNEL_ROTATION_X: mat_rotate(m, radians, 1, 0, 0); break;
    case CHANNEL_ROTATION_Y: mat_rotate(m, radians, 0, 1, 0); break;
    case CHANNEL_ROTATION_Z: mat_rotate(m, radians, 0, 0, 1); break;
    case CHANNEL_NONE: break;
    }
}

// The elements whose channels are read: the first animation element, or under the schema's
// conventions every one, nested ones too, in document order.
std::vector<ELEMENT> animation_elements() {
    ELEMENT library = collada_import.library_animations;
    if (!collada_import.schema) {
        ELEMENT first = dom_child(library, "animation");
        return first ? std::vector<ELEMENT>{first} : std::vector<ELEMENT>{};
    }
    std::vector<ELEMENT> all, pending = dom_children_named(library, "animation");
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        ELEMENT animation = pending.back();
        pending.pop_back();
        all.push_back(animation);
        std::vector<ELEMENT> nested = dom_children_named(animation, "animation");
        pending.insert(pending.end(), nested.rbegin(), nested.rend());
    }
    return all;
}

// false: the channel's sampler lacks its key times or values, which ends the animation read.
bool import_channel(MODEL3D *root, ELEMENT channel, const std::vector<ELEMENT> &sources) {
    const std::string target = dom_attribute(channel, "target");
    MODEL3D *model = find_model_with_joint(root, node_part(target));
    if (!model) return true;
    const int joint = joint_index_by_name(model->skeleton, node_part(target));
    if (!model->player) model->player = new ANIMATION_PLAYER;
    const CHANNEL_KIND kind = classify_channel_target(target);
    if (kind == CHANNEL_NONE) return true;

    ELEMENT sampler = dom_resolve(channel, "source");
    ELEMENT input, output;
    for (ELEMENT sampler_input : dom_children(sampler)) {
        const std::string semantic = dom_attribute(sampler_input, "semantic");
        // Under the engine's conventions only the animation element's own sources count.
        ELEMENT source = collada_import.schema
                             ? dom_resolve(sampler_input, "source")
                             : source_with_id(sources, without_first(dom_attribute(sampler_input, "source")));
        if (semantic == "INPUT") input = source;
        if (semantic == "OUTPUT") output = source;
    }
    if (!input || !output) {
        warn("animation read up to channel \"%s\", whose sampler lacks its key times or values", target.c_str());
        return false;
    }

    ANIMATION_PLAYER *player = model->player;
    const SOURCE_VALUES time_source = read_source(input, 1, 1, "key time");
    std::vector<float> times(time_source.count);
    for (size_t k = 0; k < times.size(); k++) times[k] = time_source.element(k)[0];
    if (player->keyframe_count == 0) {
        const uint32_t joints = model->skeleton->joint_count;
        if ((uint64_t)times.size() * joints > MAX_KEY_MATRICES)
            refuse("%zu keys of %u joints exceed %llu key matrices", times.size(), joints,
                   (unsigned long long)MAX_KEY_MATRICES);
        player_alloc_keyframes(player, (int32_t)times.size(), (int32_t)joints);
    }
    store_frame_numbers(player, times);

    const size_t needed = numbers_per_key(kind);
    const SOURCE_VALUES values = read_source(output, needed, needed, "key value");
    if (values.count == 0) return true;
    for (int32_t k = 0; k < player->keyframe_count; k++) {
        model->skeleton->joints[joint]->animated = true;
        if ((size_t)k >= values.count) break;
        apply_key(kind, values.element((size_t)k), player->keyframes[k].matrices[joint]);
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
    if (part == "transform" && collada_import.schema) return CHANNEL_MATRIX; // Blender's whole matrix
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
    for (ELEMENT animation : animation_elements()) {
        const std::vector<ELEMENT> sources = dom_children_named(animation, "source");
        for (ELEMENT channel : dom_children_named(animation, "channel"))
            if (!import_channel(root, channel, sources)) return false;
    }
    return true;
}
