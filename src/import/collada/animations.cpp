#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// Key times with a fraction are seconds; they become frame numbers at this rate.
constexpr double FRAMES_PER_SECOND = 30;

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

// The key times and values of the channel's sampler; false when either is missing.
bool sampler_sources(ELEMENT channel, const std::vector<ELEMENT> &sources, ELEMENT &input, ELEMENT &output) {
    ELEMENT sampler = dom_resolve(channel, "source");
    for (ELEMENT sampler_input : dom_children(sampler)) {
        const std::string semantic = dom_attribute(sampler_input, "semantic");
        // Under the engine's conventions only the animation element's own sources count.
        ELEMENT source = collada_import.schema
                             ? dom_resolve(sampler_input, "source")
                             : source_with_id(sources, without_first(dom_attribute(sampler_input, "source")));
        if (semantic == "INPUT") input = source;
        if (semantic == "OUTPUT") output = source;
    }
    if (input && output) return true;
    warn("animation read up to channel \"%s\", whose sampler lacks its key times or values",
         dom_attribute(channel, "target").c_str());
    return false;
}

std::vector<float> key_times(ELEMENT input) {
    const SOURCE_VALUES time_source = read_source(input, 1, 1, "key time");
    std::vector<float> times(time_source.count);
    for (size_t k = 0; k < times.size(); k++) times[k] = time_source.element(k)[0];
    return times;
}

// A channel that animates a scene node: the transform element it replaces, and which of its
// numbers (all of them for none).
struct NODE_CHANNEL {
    ELEMENT element;
    int component = -1;
    size_t numbers = 0; // per key
    SOURCE_VALUES values;
};
// The channels of one node; the first one's key times are the keyframes of all.
struct NODE_ANIMATION {
    ELEMENT node;
    std::vector<float> times;
    std::vector<NODE_CHANNEL> channels;
};

// "sid", "sid.X" (X, Y, Z, ANGLE), "sid(i)" or "sid(column)(row)"; false for any other member. A
// matrix is addressed column first, as exporters write `transform(3)(0)` for its x translation.
bool parse_member(const std::string &address, std::string &sid, int &component) {
    const size_t end = address.find_first_of(".(");
    sid = address.substr(0, end);
    component = -1;
    if (end == std::string::npos) return true;
    const std::string member = address.substr(end);
    static const char *const names[] = {".X", ".Y", ".Z", ".ANGLE"};
    for (int i = 0; i < 4; i++)
        if (member == names[i]) component = i;
    if (component >= 0) return true;
    unsigned first = 0, second = 0;
    char tail = 0;
    if (sscanf(member.c_str(), "(%u)(%u)%c", &first, &second, &tail) == 2 && first < 4 && second < 4) {
        component = (int)(4 * second + first); // the text holds the rows one after another
        return true;
    }
    if (sscanf(member.c_str(), "(%u)%c", &first, &tail) == 1 && first < 16) {
        component = (int)first;
        return true;
    }
    return false;
}

// Schema conventions: the node a channel targets and the transform element it replaces (none
// when the target names none), with the number it replaces (-1: all of them).
ELEMENT channel_element(const std::string &target, ELEMENT &node, int &component) {
    const size_t slash = target.find('/');
    const auto found = collada_import.ids.find(std::string_view(target).substr(0, slash));
    node = ELEMENT();
    if (slash == std::string::npos || found == collada_import.ids.end() || dom_name(found->second) != "node")
        return ELEMENT();
    node = found->second;
    std::string sid;
    ELEMENT element;
    // By sid; an element without one is found by its name ("node/matrix").
    if (parse_member(target.substr(slash + 1), sid, component))
        for (ELEMENT child : dom_children(node))
            if (dom_attribute(child, "sid") == sid || (!element && dom_name(child) == sid)) element = child;
    return element;
}

// Adds the channel's keys to its node's animation; false ends the animation read.
bool add_node_channel(ELEMENT channel, const std::vector<ELEMENT> &sources, ELEMENT node, ELEMENT element,
                      int component, std::vector<NODE_ANIMATION> &animations) {
    ELEMENT input, output;
    if (!sampler_sources(channel, sources, input, output)) return false;
    auto animation = std::find_if(animations.begin(), animations.end(),
                                  [&](const NODE_ANIMATION &a) { return a.node == node; });
    if (animation == animations.end()) {
        animations.push_back({node, key_times(input), {}});
        animation = animations.end() - 1;
    }
    const size_t needed = component >= 0 ? 1 : read_floats(dom_text(element)).size();
    NODE_CHANNEL read{element, component, needed, read_source(output, needed, needed, "key value")};
    if (read.values.count > 0 && needed > 0) animation->channels.push_back(std::move(read));
    return true;
}

// Schema conventions: a channel whose target is a scene node's transform element. false ends the
// animation read, as for joints.
bool read_node_channel(ELEMENT channel, const std::vector<ELEMENT> &sources, std::vector<NODE_ANIMATION> &animations) {
    const std::string target = dom_attribute(channel, "target");
    ELEMENT node;
    int component = -1;
    const ELEMENT element = channel_element(target, node, component);
    if (!node) return true;
    if (!element) {
        warn("channel target \"%s\" names no transform element of its node, skipped", target.c_str());
        return true;
    }
    return add_node_channel(channel, sources, node, element, component, animations);
}

// The node's transform at key k: its transform elements with every channel's key in place of the
// element (or number) it targets. A channel with fewer keys holds its last one.
MATRIX keyed_transform(const NODE_ANIMATION &animation, size_t k) {
    std::vector<ELEMENT_NUMBERS> replaced;
    for (const NODE_CHANNEL &channel : animation.channels) {
        const float *key = channel.values.element(std::min(k, channel.values.count - 1));
        auto same = std::find_if(replaced.begin(), replaced.end(),
                                 [&](const ELEMENT_NUMBERS &r) { return r.element == channel.element; });
        if (same == replaced.end()) {
            replaced.push_back({channel.element, read_floats(dom_text(channel.element))});
            same = replaced.end() - 1;
        }
        if (channel.component < 0) {
            same->numbers.assign(key, key + channel.numbers);
        } else {
            if (same->numbers.size() <= (size_t)channel.component) same->numbers.resize(channel.component + 1, 0.0f);
            same->numbers[channel.component] = key[0];
        }
    }
    return compose_transform_elements(animation.node, replaced);
}

// Each model made from an animated node gets a player with one matrix per keyframe.
void animate_nodes(const std::vector<NODE_ANIMATION> &animations) {
    uint64_t key_matrices = 0; // of every animated model: instanced nodes multiply them
    for (const NODE_ANIMATION &animation : animations) {
        if (animation.times.empty() || animation.channels.empty()) continue;
        for (const NODE_MODEL &made : collada_import.node_models) {
            if (made.node != animation.node) continue;
            if (made.model->skeleton || is_cut_skin(made.model)) {
                warn("node \"%s\" is skinned; its own animation is not read", dom_id(made.node).c_str());
                continue;
            }
            key_matrices += animation.times.size();
            if (key_matrices > MAX_KEY_MATRICES)
                refuse("animated nodes need more than %llu key matrices", (unsigned long long)MAX_KEY_MATRICES);
            delete made.model->player;
            ANIMATION_PLAYER *player = made.model->player = new ANIMATION_PLAYER;
            player_alloc_keyframes(player, (int32_t)animation.times.size(), 1);
            store_frame_numbers(player, animation.times);
            for (int32_t k = 0; k < player->keyframe_count; k++)
                player->keyframes[k].matrices[0] = schema_node_matrix(keyed_transform(animation, (size_t)k), made.top_level);
            made.model->local_matrix = player->keyframes[0].matrices[0]; // the first pose until played
        }
    }
}

// The model's player, its keyframes sized by the first channel read for it.
ANIMATION_PLAYER *joint_player(MODEL3D *model, const std::vector<float> &times) {
    if (!model->player) model->player = new ANIMATION_PLAYER;
    ANIMATION_PLAYER *player = model->player;
    if (player->keyframe_count == 0) {
        const uint32_t joints = model->skeleton->joint_count;
        if ((uint64_t)times.size() * joints > MAX_KEY_MATRICES)
            refuse("%zu keys of %u joints exceed %llu key matrices", times.size(), joints,
                   (unsigned long long)MAX_KEY_MATRICES);
        player_alloc_keyframes(player, (int32_t)times.size(), (int32_t)joints);
    }
    store_frame_numbers(player, times);
    return player;
}

// Schema conventions: a joint's key matrices are its node's transform with the channels' keys in
// place, as for other nodes, so that elements no channel drives keep their values.
void animate_joints(MODEL3D *root, const std::vector<NODE_ANIMATION> &animations) {
    for (const NODE_ANIMATION &animation : animations) {
        const std::string name = dom_id(animation.node);
        MODEL3D *model = find_model_with_joint(root, name);
        if (!model || animation.channels.empty()) continue;
        const int joint = joint_index_by_name(model->skeleton, name);
        ANIMATION_PLAYER *player = joint_player(model, animation.times);
        if (player->keyframe_count > 0) model->skeleton->joints[joint]->animated = true;
        for (int32_t k = 0; k < player->keyframe_count; k++)
            player->keyframes[k].matrices[joint] = keyed_transform(animation, (size_t)k);
    }
}

// false: the channel's sampler lacks its key times or values, which ends the animation read.
bool import_channel(MODEL3D *root, ELEMENT channel, const std::vector<ELEMENT> &sources,
                    std::vector<NODE_ANIMATION> &node_animations, std::vector<NODE_ANIMATION> &joint_animations) {
    const std::string target = dom_attribute(channel, "target");
    MODEL3D *model = find_model_with_joint(root, node_part(target));
    if (!model) return !collada_import.schema || read_node_channel(channel, sources, node_animations);
    if (collada_import.schema) {
        // A target that names no element of the joint (a "transform" channel of a joint without
        // that matrix) keys the joint as under the engine's conventions.
        ELEMENT node;
        int component = -1;
        if (ELEMENT element = channel_element(target, node, component))
            return add_node_channel(channel, sources, node, element, component, joint_animations);
    }
    const int joint = joint_index_by_name(model->skeleton, node_part(target));
    if (!model->player) model->player = new ANIMATION_PLAYER;
    const CHANNEL_KIND kind = classify_channel_target(target);
    if (kind == CHANNEL_NONE) return true;

    ELEMENT input, output;
    if (!sampler_sources(channel, sources, input, output)) return false;

    ANIMATION_PLAYER *player = joint_player(model, key_times(input));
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

// false: a channel ended the animation read.
bool import_channels(MODEL3D *root, std::vector<NODE_ANIMATION> &node_animations,
                     std::vector<NODE_ANIMATION> &joint_animations) {
    for (ELEMENT animation : animation_elements()) {
        const std::vector<ELEMENT> sources = dom_children_named(animation, "source");
        for (ELEMENT channel : dom_children_named(animation, "channel"))
            if (!import_channel(root, channel, sources, node_animations, joint_animations)) return false;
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

// Joint channels compose in document order onto key matrices that start as the identity (under
// the schema's conventions, those whose target names an element of the joint's node replace that
// element in the node's transform instead); all channels of one model share the keyframe list that
// its first channel sized. Channels of other nodes (schema conventions) are gathered first and
// become their models' players at the end.
bool import_animations(MODEL3D *root) {
    std::vector<NODE_ANIMATION> node_animations, joint_animations;
    const bool complete = import_channels(root, node_animations, joint_animations);
    animate_joints(root, joint_animations);
    animate_nodes(node_animations);
    return complete;
}
