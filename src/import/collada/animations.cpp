#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/animation_sampling.h"
#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// Key times with a fraction are seconds; they become frame numbers at this rate.
constexpr double FRAMES_PER_SECOND = 30;
// Schema conventions: keyframes a document's animation is sampled into at most (a long animation
// is sampled more sparsely).
constexpr uint64_t MAX_SAMPLES = 1u << 15;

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
void apply_key(COLLADA_IMPORT &in, CHANNEL_KIND kind, const float *v, MATRIX &m) {
    // The engine's rotations turn the other way round to the schema's right-hand rule.
    const float radians = (float)(in.rules->rotate_sign * v[0] * M_PI / 180.0);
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

// Schema conventions: the clip element played, none when the document has no clips.
ELEMENT chosen_clip(COLLADA_IMPORT &in) {
    const std::vector<ELEMENT> clips =
        library_entries(dom_descendant(in.root, "library_animation_clips"), "animation_clip");
    return in.clip >= 0 && (size_t)in.clip < clips.size() ? clips[(size_t)in.clip] : ELEMENT();
}

// The elements whose channels are read: the first animation element, or under the schema's
// conventions every one of every library (those the played clip instances when the document has
// clips), nested ones too, in document order.
std::vector<ELEMENT> animation_elements(COLLADA_IMPORT &in) {
    ELEMENT library = in.library_animations;
    if (in.rules->animations == ANIMATIONS_RULE::FIRST) {
        ELEMENT first = dom_child(library, "animation");
        return first ? std::vector<ELEMENT>{first} : std::vector<ELEMENT>{};
    }
    std::vector<ELEMENT> all, pending = library_entries(library, "animation");
    if (!in.report.clips.empty()) {
        pending.clear();
        for (ELEMENT instance : dom_children_named(chosen_clip(in), "instance_animation"))
            if (ELEMENT animation = dom_resolve(in, instance, "url"); dom_name(animation) == "animation")
                pending.push_back(animation);
    }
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

// The sources of a channel's sampler: key times and values, and (schema conventions) the
// interpolation and tangents.
struct SAMPLER {
    ELEMENT input, output, interpolation, in_tangent, out_tangent;
};

// false when the key times or values are missing.
bool sampler_sources(COLLADA_IMPORT &in, ELEMENT channel, const std::vector<ELEMENT> &sources, SAMPLER &sampler) {
    for (ELEMENT sampler_input : dom_children(dom_resolve(in, channel, "source"))) {
        const std::string semantic = dom_attribute(sampler_input, "semantic");
        // Under the engine's conventions only the animation element's own sources count.
        ELEMENT source = in.rules->references_anywhere
                             ? dom_resolve(in, sampler_input, "source")
                             : source_with_id(sources, without_first(dom_attribute(sampler_input, "source")));
        if (semantic == "INPUT") sampler.input = source;
        if (semantic == "OUTPUT") sampler.output = source;
        if (semantic == "INTERPOLATION") sampler.interpolation = source;
        if (semantic == "IN_TANGENT") sampler.in_tangent = source;
        if (semantic == "OUT_TANGENT") sampler.out_tangent = source;
    }
    if (sampler.input && sampler.output) return true;
    warn(in, "animation read up to channel \"%s\", whose sampler lacks its key times or values",
         dom_attribute(channel, "target").c_str());
    return false;
}

std::vector<float> key_times(COLLADA_IMPORT &in, ELEMENT input) {
    const SOURCE_VALUES time_source = read_source(in, input, 1, 1, "key time");
    std::vector<float> times(time_source.count);
    for (size_t k = 0; k < times.size(); k++) times[k] = time_source.element(k)[0];
    return times;
}

// Schema conventions: a channel that animates a scene node: the transform element it replaces,
// and which of its numbers (all of them for none); without an element, a kind of key composed
// onto the node's transform. Its keys as a curve. A channel driving morph weights has no element:
// its component is the weight it drives (-1: all of them).
struct NODE_CHANNEL {
    ELEMENT element;
    int component = -1;
    CHANNEL_KIND kind = CHANNEL_NONE;
    ANIMATION_CURVE curve;
};
// The channels of one node (or of one morph's MORPH_WEIGHT source), each with its own key times.
struct NODE_ANIMATION {
    ELEMENT node;
    std::vector<NODE_CHANNEL> channels;
};

// The words of a source's Name_array.
std::vector<std::string_view> source_names(ELEMENT source) {
    std::vector<std::string_view> names;
    const std::string_view text = dom_text(dom_descendant(source, "Name_array"));
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        names.push_back(text.substr(start, end - start));
        at = end;
    }
    return names;
}

// The numbers of a source, element by element, width of each (an element holds at least width).
std::vector<float> source_numbers(COLLADA_IMPORT &in, ELEMENT source, size_t width, const char *what, size_t &count) {
    const SOURCE_VALUES read = read_source(in, source, width, width, what);
    std::vector<float> numbers(read.count * width);
    for (size_t k = 0; k < read.count; k++) std::copy_n(read.element(k), width, &numbers[k * width]);
    count = read.count;
    return numbers;
}

// The sampler's keys as a curve of width numbers per key.
ANIMATION_CURVE read_curve(COLLADA_IMPORT &in, const SAMPLER &sampler, size_t width) {
    ANIMATION_CURVE curve;
    curve.width = width;
    size_t keys = 0, values = 0;
    curve.times = source_numbers(in, sampler.input, 1, "key time", keys);
    curve.values = source_numbers(in, sampler.output, width, "key value", values);
    curve.times.resize(std::min(keys, values));
    for (size_t k = 1; k < curve.times.size(); k++)
        if (!(curve.times[k] >= curve.times[k - 1])) {
            warn(in, "key times of source \"%s\" go back in time; the keys from there on are dropped",
                 dom_id(sampler.input).c_str());
            curve.times.resize(k);
            break;
        }
    for (std::string_view name : source_names(sampler.interpolation)) {
        INTERPOLATION kind = INTERPOLATION::LINEAR;
        if (!interpolation_from_name(std::string(name).c_str(), kind))
            warn(in, "interpolation \"%.*s\" is not known; LINEAR is used", (int)name.size(), name.data());
        curve.interpolations.push_back(kind);
    }
    // Tangents hold a value per number, or a (time, value) pair per number.
    const SOURCE_VALUES in_tangents = read_source(in, sampler.in_tangent, width, width, "tangent");
    const SOURCE_VALUES out_tangents = read_source(in, sampler.out_tangent, width, width, "tangent");
    if (in_tangents.count > 0 && out_tangents.count > 0) {
        curve.tangent_width = in_tangents.stride >= 2 * width && out_tangents.stride >= 2 * width ? 2 * width : width;
        size_t ignored = 0;
        curve.in_tangents = source_numbers(in, sampler.in_tangent, curve.tangent_width, "tangent", ignored);
        curve.out_tangents = source_numbers(in, sampler.out_tangent, curve.tangent_width, "tangent", ignored);
    }
    return curve;
}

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
ELEMENT channel_element(COLLADA_IMPORT &in, const std::string &target, ELEMENT &node, int &component) {
    const size_t slash = target.find('/');
    const auto found = in.ids.find(std::string_view(target).substr(0, slash));
    node = ELEMENT();
    if (slash == std::string::npos || found == in.ids.end() || dom_name(found->second) != "node") return ELEMENT();
    node = found->second;
    std::string sid;
    ELEMENT element;
    // By sid; an element without one is found by its name ("node/matrix").
    if (parse_member(target.substr(slash + 1), sid, component))
        for (ELEMENT child : dom_children(node))
            if (dom_attribute(child, "sid") == sid || (!element && dom_name(child) == sid)) element = child;
    return element;
}

// The animation of an element (a node, or a morph's weights), made when it has none yet.
NODE_ANIMATION &animation_of(std::vector<NODE_ANIMATION> &animations, ELEMENT node) {
    auto animation =
        std::find_if(animations.begin(), animations.end(), [&](const NODE_ANIMATION &a) { return a.node == node; });
    if (animation != animations.end()) return *animation;
    return animations.emplace_back(NODE_ANIMATION{node, {}});
}

// Adds the channel's keys to its node's animation; false ends the animation read. With an element,
// the channel replaces it (or one of its numbers); without, kind says what its keys are.
bool add_node_channel(COLLADA_IMPORT &in, ELEMENT channel, const std::vector<ELEMENT> &sources, ELEMENT node,
                      ELEMENT element, int component, CHANNEL_KIND kind, std::vector<NODE_ANIMATION> &animations) {
    SAMPLER sampler;
    if (!sampler_sources(in, channel, sources, sampler)) return false;
    NODE_ANIMATION &animation = animation_of(animations, node);
    const size_t width = !element         ? numbers_per_key(kind)
                         : component >= 0 ? 1
                                          : read_floats(in, dom_text(element)).size();
    if (width == 0) return true;
    NODE_CHANNEL read{element, component, kind, read_curve(in, sampler, width)};
    if (!read.curve.times.empty()) animation.channels.push_back(std::move(read));
    return true;
}

// Schema conventions: the MORPH_WEIGHT source a channel target names, by the source's id or its
// array's ("weights(2)": the third weight; "weights": all of them), or by its morph controller's id
// before a slash; none for any other target. component: the weight named, -1 for all.
ELEMENT morph_weight_source(const COLLADA_IMPORT &in, const std::string &target, int &component) {
    std::string id = target;
    component = -1;
    if (!id.empty() && id.back() == ')') {
        const size_t open = id.rfind('(');
        unsigned index = 0;
        int used = 0;
        if (open == std::string::npos || sscanf(id.c_str() + open, "(%u)%n", &index, &used) != 1 ||
            open + (size_t)used != id.size() || index > (unsigned)INT32_MAX)
            return ELEMENT();
        component = (int)index;
        id.resize(open);
    }
    const size_t slash = id.find('/');
    const auto found = in.ids.find(std::string_view(id).substr(0, slash));
    if (found == in.ids.end()) return ELEMENT();
    ELEMENT element = found->second;
    if (slash != std::string::npos) {
        if (dom_name(element) != "controller") return ELEMENT();
        for (ELEMENT input : dom_children_named(dom_child(dom_child(element, "morph"), "targets"), "input"))
            if (dom_attribute(input, "semantic") == "MORPH_WEIGHT") return dom_resolve(in, input, "source");
        return ELEMENT();
    }
    if (dom_name(element) == "float_array") element = element.parent();
    return dom_name(element) == "source" && dom_name(element.parent()) == "morph" ? element : ELEMENT();
}

// A channel driving morph weights: one weight, or all of them at once. false ends the animation read.
bool read_morph_channel(COLLADA_IMPORT &in, ELEMENT channel, const std::vector<ELEMENT> &sources, ELEMENT weights,
                        int component, std::vector<NODE_ANIMATION> &animations) {
    const size_t count = read_source(in, weights, 1, 1, "morph weight").count;
    if (component >= 0 && (size_t)component >= count) {
        warn(in, "channel target \"%s\" names a weight the morph does not have, skipped",
             dom_attribute(channel, "target").c_str());
        return true;
    }
    SAMPLER sampler;
    if (!sampler_sources(in, channel, sources, sampler)) return false;
    const size_t width = component >= 0 ? 1 : count;
    if (width == 0) return true;
    NODE_CHANNEL read{ELEMENT(), component, CHANNEL_NONE, read_curve(in, sampler, width)};
    if (!read.curve.times.empty()) animation_of(animations, weights).channels.push_back(std::move(read));
    return true;
}

// Schema conventions: a channel whose target is a scene node's transform element. false ends the
// animation read, as for joints.
bool read_node_channel(COLLADA_IMPORT &in, ELEMENT channel, const std::vector<ELEMENT> &sources,
                       std::vector<NODE_ANIMATION> &animations) {
    const std::string target = dom_attribute(channel, "target");
    ELEMENT node;
    int component = -1;
    const ELEMENT element = channel_element(in, target, node, component);
    if (!node) return true;
    if (!element) {
        warn(in, "channel target \"%s\" names no transform element of its node, skipped", target.c_str());
        return true;
    }
    return add_node_channel(in, channel, sources, node, element, component, CHANNEL_NONE, animations);
}

// The node's transform at a time: its transform elements with every channel's value in place of
// the element (or number) it targets; then the channels without an element composed onto it.
MATRIX keyed_transform(COLLADA_IMPORT &in, const NODE_ANIMATION &animation, float time) {
    std::vector<ELEMENT_NUMBERS> replaced;
    std::vector<float> value;
    for (const NODE_CHANNEL &channel : animation.channels) {
        if (!channel.element) continue;
        value.resize(channel.curve.width);
        sample_curve(channel.curve, time, value.data());
        auto same = std::find_if(replaced.begin(), replaced.end(),
                                 [&](const ELEMENT_NUMBERS &r) { return r.element == channel.element; });
        if (same == replaced.end()) {
            replaced.push_back({channel.element, read_floats(in, dom_text(channel.element))});
            same = replaced.end() - 1;
        }
        if (channel.component < 0) {
            same->numbers = value;
        } else {
            if (same->numbers.size() <= (size_t)channel.component) same->numbers.resize(channel.component + 1, 0.0f);
            same->numbers[channel.component] = value[0];
        }
    }
    MATRIX m = compose_transform_elements(in, animation.node, replaced);
    for (const NODE_CHANNEL &channel : animation.channels) {
        if (channel.element) continue;
        value.resize(channel.curve.width);
        sample_curve(channel.curve, time, value.data());
        apply_key(in, channel.kind, value.data(), m);
    }
    return m;
}

// The times every animated model is keyed at, from the first key of any channel to the last:
// one loop of the players is the document's animation.
struct TIMELINE {
    std::vector<float> times;
    float step = 0; // the players' step
};

TIMELINE document_timeline(COLLADA_IMPORT &in, const std::vector<NODE_ANIMATION> &node_animations,
                           const std::vector<NODE_ANIMATION> &joint_animations,
                           const std::vector<NODE_ANIMATION> &morph_animations, uint64_t matrices_per_keyframe) {
    std::vector<float> keys;
    float start = INFINITY, end = -INFINITY;
    for (const auto *animations : {&node_animations, &joint_animations, &morph_animations})
        for (const NODE_ANIMATION &animation : *animations)
            for (const NODE_CHANNEL &channel : animation.channels) {
                const std::vector<float> &times = channel.curve.times;
                keys.insert(keys.end(), times.begin(), times.end());
                start = std::min(start, times.front());
                end = std::max(end, times.back());
            }
    TIMELINE timeline;
    if (keys.empty()) return timeline;
    // A clip plays from its start to its end (the last key when it gives none).
    if (ELEMENT clip = chosen_clip(in)) {
        const std::vector<float> clip_start = read_floats(in, dom_text_attribute(clip, "start"));
        const std::vector<float> clip_end = read_floats(in, dom_text_attribute(clip, "end"));
        start = clip_start.empty() ? 0 : clip_start[0];
        if (!clip_end.empty() && clip_end[0] > start) end = clip_end[0];
    }
    const uint64_t budget = MAX_KEY_MATRICES / std::max<uint64_t>(matrices_per_keyframe, 1);
    timeline.times = choose_sample_times(keys, start, end, (size_t)std::min<uint64_t>(budget, MAX_SAMPLES));
    timeline.step = player_step(end - start, 1 / STEP_LENGTH);
    return timeline;
}

// Each model made from an animated node gets a player with one matrix per keyframe.
void animate_nodes(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<NODE_ANIMATION> &animations,
                   const TIMELINE &timeline) {
    std::vector<const MODEL3D *> animated;
    for (const NODE_ANIMATION &animation : animations)
        for (const NODE_MODEL &made : in.node_models)
            if (made.node == animation.node && !animation.channels.empty()) animated.push_back(made.model);
    lift_skins_out_of_animation(in, root, animated);
    for (const NODE_ANIMATION &animation : animations) {
        if (animation.channels.empty()) continue;
        for (const NODE_MODEL &made : in.node_models) {
            if (made.node != animation.node) continue;
            delete made.model->player;
            ANIMATION_PLAYER *player = made.model->player = new ANIMATION_PLAYER;
            player_alloc_keyframes(player, (int32_t)timeline.times.size(), 1);
            player->step = timeline.step;
            store_frame_numbers(player, timeline.times);
            for (int32_t k = 0; k < player->keyframe_count; k++)
                player->keyframes[k].matrices[0] =
                    schema_node_matrix(in, keyed_transform(in, animation, timeline.times[(size_t)k]), made.top_level);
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

// Schema conventions: a joint's key matrices are its node's transform with the channels' values
// in place, as for other nodes, so that elements no channel drives keep their values.
void animate_joints(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<NODE_ANIMATION> &animations,
                    const TIMELINE &timeline) {
    for (const NODE_ANIMATION &animation : animations) {
        const std::string name = dom_id(animation.node);
        MODEL3D *model = find_model_with_joint(root, name);
        if (!model || animation.channels.empty()) continue;
        const int joint = joint_index_by_name(model->skeleton, name);
        ANIMATION_PLAYER *player = joint_player(model, timeline.times);
        player->step = timeline.step;
        if (player->keyframe_count > 0) model->skeleton->joints[joint]->animated = true;
        for (int32_t k = 0; k < player->keyframe_count; k++)
            player->keyframes[k].matrices[joint] = keyed_transform(in, animation, timeline.times[(size_t)k]);
    }
}

// The matrices one keyframe holds over every model the animations key.
uint64_t matrices_per_keyframe(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<NODE_ANIMATION> &node_animations,
                               const std::vector<NODE_ANIMATION> &joint_animations) {
    uint64_t matrices = 0;
    for (const NODE_ANIMATION &animation : node_animations)
        for (const NODE_MODEL &made : in.node_models) matrices += made.node == animation.node;
    std::vector<MODEL3D *> skinned;
    for (const NODE_ANIMATION &animation : joint_animations) {
        MODEL3D *model = find_model_with_joint(root, dom_id(animation.node));
        if (model && std::find(skinned.begin(), skinned.end(), model) == skinned.end()) {
            skinned.push_back(model);
            matrices += model->skeleton->joint_count;
        }
    }
    return matrices;
}

// false: the channel's sampler lacks its key times or values, which ends the animation read.
bool import_channel(COLLADA_IMPORT &in, MODEL3D *root, ELEMENT channel, const std::vector<ELEMENT> &sources,
                    std::vector<NODE_ANIMATION> &node_animations, std::vector<NODE_ANIMATION> &joint_animations,
                    std::vector<NODE_ANIMATION> &morph_animations) {
    const std::string target = dom_attribute(channel, "target");
    MODEL3D *model = find_model_with_joint(root, node_part(target));
    if (!model && in.rules->morph_controllers) {
        int component = -1;
        if (ELEMENT weights = morph_weight_source(in, target, component))
            return read_morph_channel(in, channel, sources, weights, component, morph_animations);
    }
    if (!model) return !in.rules->node_channels || read_node_channel(in, channel, sources, node_animations);
    const CHANNEL_KIND kind = classify_channel_target(in, target);
    if (in.rules->joint_keys == JOINT_KEYS_RULE::SAMPLED_ELEMENTS) {
        // A target that names no element of the joint (a "transform" channel of a joint without
        // that matrix) composes its keys onto the joint's transform as the engine's names say.
        ELEMENT node;
        int component = -1;
        const ELEMENT element = channel_element(in, target, node, component);
        if (!element && kind == CHANNEL_NONE) return true;
        return add_node_channel(in, channel, sources, node, element, component, kind, joint_animations);
    }
    const int joint = joint_index_by_name(model->skeleton, node_part(target));
    if (!model->player) model->player = new ANIMATION_PLAYER;
    if (kind == CHANNEL_NONE) return true;

    SAMPLER sampler;
    if (!sampler_sources(in, channel, sources, sampler)) return false;

    ANIMATION_PLAYER *player = joint_player(model, key_times(in, sampler.input));
    const size_t needed = numbers_per_key(kind);
    const SOURCE_VALUES values = read_source(in, sampler.output, needed, needed, "key value");
    if (values.count == 0) return true;
    for (int32_t k = 0; k < player->keyframe_count; k++) {
        model->skeleton->joints[joint]->animated = true;
        if ((size_t)k >= values.count) break;
        apply_key(in, kind, values.element((size_t)k), player->keyframes[k].matrices[joint]);
    }
    return true;
}

// false: a channel ended the animation read.
bool import_channels(COLLADA_IMPORT &in, MODEL3D *root, std::vector<NODE_ANIMATION> &node_animations,
                     std::vector<NODE_ANIMATION> &joint_animations, std::vector<NODE_ANIMATION> &morph_animations) {
    for (ELEMENT animation : animation_elements(in)) {
        const std::vector<ELEMENT> sources = dom_children_named(animation, "source");
        for (ELEMENT channel : dom_children_named(animation, "channel"))
            if (!import_channel(in, root, channel, sources, node_animations, joint_animations, morph_animations))
                return false;
    }
    return true;
}

// Equal but for rounding: the placements an armature moving with its mesh gives at each key.
bool same_matrix(const MATRIX &a, const MATRIX &b) {
    for (int i = 0; i < 16; i++)
        if (!(std::fabs(a[i] - b[i]) <= 1e-6f * std::max({1.0f, std::fabs(a[i]), std::fabs(b[i])}))) return false;
    return true;
}

// A product of transforms at each keyframe: runs of fixed ones multiplied once, so that a deep
// chain costs only its animated links per key.
struct CHAIN_LINK {
    MATRIX fixed;
    const NODE_ANIMATION *animation = nullptr; // keyed_transform at the key's time
    const ANIMATION_PLAYER *player = nullptr;  // a node player's matrix of the key
};

void chain_append(std::vector<CHAIN_LINK> &chain, const CHAIN_LINK &link) {
    const bool fixed = !link.animation && !link.player;
    if (fixed && !chain.empty() && !chain.back().animation && !chain.back().player)
        mat_multiply(chain.back().fixed, link.fixed);
    else
        chain.push_back(link);
}

MATRIX chain_at(COLLADA_IMPORT &in, const std::vector<CHAIN_LINK> &chain, MATRIX product, size_t key, float time) {
    for (const CHAIN_LINK &link : chain) {
        if (link.animation)
            mat_multiply(product, keyed_transform(in, *link.animation, time));
        else if (link.player)
            mat_multiply(product,
                         link.player->keyframes[std::min(key, (size_t)link.player->keyframe_count - 1)].matrices[0]);
        else
            mat_multiply(product, link.fixed);
    }
    return product;
}

// Schema conventions: a skeleton root's placement at every keyframe where the animation moves the
// nodes above the root joint or the models down to the skinned one (whose players key their
// matrices); a skinned model without a player then gets one, its other joints at rest. Placements
// that stay the fixed one (an armature moving with its mesh) are left to it.
void key_skeleton_placements(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<NODE_ANIMATION> &node_animations,
                             const std::vector<NODE_ANIMATION> &joint_animations, const TIMELINE &timeline) {
    const size_t keys = timeline.times.size();
    if (keys == 0) return;
    auto keyed = [&](ELEMENT node) -> const NODE_ANIMATION * {
        for (const auto *animations : {&node_animations, &joint_animations})
            for (const NODE_ANIMATION &animation : *animations)
                if (animation.node == node && !animation.channels.empty()) return &animation;
        return nullptr;
    };
    for (SKELETON_ROOT &placed : in.skeleton_roots) {
        std::vector<MODEL3D *> path;
        if (!model_path(root, placed.model, path)) continue;
        std::vector<CHAIN_LINK> model_chain, parent_chain;
        bool moves = false;
        for (size_t i = 1; i < path.size(); i++) { // from below the caller's root, outside the document
            const ANIMATION_PLAYER *player = path[i]->skeleton ? nullptr : path[i]->player;
            const bool animated = player && player->joint_count > 0 && player->keyframe_count > 0;
            chain_append(model_chain, {path[i]->local_matrix, nullptr, animated ? player : nullptr});
            moves |= animated;
        }
        std::vector<ELEMENT> above;
        for (ELEMENT up = placed.node.parent(); dom_name(up) == "node"; up = up.parent()) above.push_back(up);
        for (auto up = above.rbegin(); up != above.rend(); ++up) {
            const NODE_ANIMATION *animation = keyed(*up);
            chain_append(parent_chain,
                         {animation ? MATRIX{} : compose_transform_elements(in, *up, {}), animation, nullptr});
            moves |= animation != nullptr;
        }
        if (!moves) continue;
        std::vector<MATRIX> placements(keys);
        bool fixed = true;
        for (size_t k = 0; k < keys; k++) {
            const MATRIX world = chain_at(in, model_chain, MATRIX{}, k, timeline.times[k]);
            const MATRIX parent = chain_at(in, parent_chain, in.up_and_unit, k, timeline.times[k]);
            MATRIX inverse;
            if (!mat_invert(world, inverse)) { // flattened to nothing at this key: the fixed placement
                placements[k] = placed.placement;
                continue;
            }
            mat_multiply(inverse, parent);
            placements[k] = inverse;
            fixed &= same_matrix(inverse, placed.placement);
        }
        if (fixed) continue;
        placed.key_placements = std::move(placements);
        ANIMATION_PLAYER *player = joint_player(placed.model, timeline.times);
        player->step = timeline.step;
    }
}

// Schema conventions: each mesh whose morph a channel drives gets its weights per keyframe, the
// document's static ones with the channels' values in place; a model without a player gets one
// that keys no matrices. A morph no channel of the played animation drives is dropped.
void animate_morph(COLLADA_IMPORT &in, MODEL3D *model, const std::vector<NODE_ANIMATION> &animations,
                   const TIMELINE &timeline) {
    if (MESH *mesh = model->mesh; mesh && mesh->morph) {
        const NODE_ANIMATION *animation = nullptr;
        for (const auto &[kept, weights] : in.morph_meshes)
            if (kept == mesh)
                for (const NODE_ANIMATION &each : animations)
                    if (each.node == weights && !each.channels.empty()) animation = &each;
        MORPH *morph = mesh->morph;
        if (!animation || timeline.times.empty()) {
            delete morph;
            mesh->morph = nullptr;
        } else {
            if (!model->player) {
                ANIMATION_PLAYER *player = model->player = new ANIMATION_PLAYER;
                player_alloc_keyframes(player, (int32_t)timeline.times.size(), 0);
                player->step = timeline.step;
                store_frame_numbers(player, timeline.times);
            }
            const size_t targets = morph->target_count, keyframes = (size_t)model->player->keyframe_count;
            morph->weights.resize(keyframes * targets);
            std::vector<float> value;
            for (size_t k = 0; k < keyframes; k++) {
                float *weights = &morph->weights[k * targets];
                std::copy_n(morph->blended.begin(), std::min(targets, morph->blended.size()), weights);
                const float time = timeline.times[std::min(k, timeline.times.size() - 1)];
                for (const NODE_CHANNEL &channel : animation->channels) {
                    value.resize(channel.curve.width);
                    sample_curve(channel.curve, time, value.data());
                    if (channel.component >= 0) {
                        if ((size_t)channel.component < targets) weights[channel.component] = value[0];
                    } else {
                        std::copy_n(value.begin(), std::min(targets, value.size()), weights);
                    }
                }
            }
        }
    }
}

void animate_morphs(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<NODE_ANIMATION> &animations,
                    const TIMELINE &timeline) {
    model_walk(root, [&](MODEL3D *model) {
        animate_morph(in, model, animations, timeline);
        return true;
    });
}

} // namespace

bool model_path(MODEL3D *from, const MODEL3D *model, std::vector<MODEL3D *> &path) {
    const size_t start = path.size();
    bool found = false;
    model_walk(
        from,
        [&](MODEL3D *node) {
            if (found) return false;
            path.push_back(node);
            found = node == model;
            return !found; // the model stays on the path, and so do the nodes above it
        },
        [&](MODEL3D *) {
            if (!found) path.pop_back();
        });
    if (!found) path.resize(start);
    return found;
}

void read_clips(COLLADA_IMPORT &in) {
    for (ELEMENT clip : library_entries(dom_descendant(in.root, "library_animation_clips"), "animation_clip")) {
        IMPORT_CLIP &read = in.report.clips.emplace_back();
        read.name = dom_attribute(clip, "name");
        if (read.name.empty()) read.name = dom_id(clip);
        const std::vector<float> start = read_floats(in, dom_text_attribute(clip, "start"));
        const std::vector<float> end = read_floats(in, dom_text_attribute(clip, "end"));
        if (!end.empty()) read.duration = std::max(0.0f, end[0] - (start.empty() ? 0.0f : start[0]));
    }
}

CHANNEL_KIND classify_channel_target(const COLLADA_IMPORT &in, const std::string &target) {
    const size_t slash = target.find('/');
    const std::string part = slash == std::string::npos ? target : target.substr(slash + 1);
    if (part == "matrix") return CHANNEL_MATRIX;
    if (part == "translation") return CHANNEL_TRANSLATION;
    if (part == "rotationX.ANGLE") return CHANNEL_ROTATION_X;
    if (part == "rotationY.ANGLE") return CHANNEL_ROTATION_Y;
    if (part == "rotationZ.ANGLE") return CHANNEL_ROTATION_Z;
    if (part == "scale") return CHANNEL_SCALE;
    if (part == "transform" && in.rules->transform_channel_matrix) return CHANNEL_MATRIX; // Blender's whole matrix
    return CHANNEL_NONE;
}

int joint_index_by_name(const SKELETON *skeleton, const std::string &name) {
    for (uint32_t i = 0; i < skeleton->joint_count; i++)
        if (skeleton->joints[i] && skeleton->joints[i]->name == name) return (int)i;
    return -1;
}

MODEL3D *find_model_with_joint(MODEL3D *root, const std::string &name) {
    return model_find(
        root, [&](MODEL3D *model) { return model->skeleton && joint_index_by_name(model->skeleton, name) >= 0; });
}

// Joint channels compose in document order onto key matrices that start as the identity (under
// the schema's conventions, those whose target names an element of the joint's node replace that
// element in the node's transform instead); all channels of one model share the keyframe list that
// its first channel sized. Channels of other nodes (schema conventions) are gathered first and
// become their models' players at the end.
bool import_animations(COLLADA_IMPORT &in, MODEL3D *root) {
    std::vector<NODE_ANIMATION> node_animations, joint_animations, morph_animations;
    const bool complete = import_channels(in, root, node_animations, joint_animations, morph_animations);
    if (in.rules->joint_keys == JOINT_KEYS_RULE::SAMPLED_ELEMENTS) { // every channel on one timeline
        const TIMELINE timeline = document_timeline(in, node_animations, joint_animations, morph_animations,
                                                    matrices_per_keyframe(in, root, node_animations, joint_animations));
        animate_joints(in, root, joint_animations, timeline);
        animate_nodes(in, root, node_animations, timeline);
        key_skeleton_placements(in, root, node_animations, joint_animations, timeline);
        place_skeleton_root_keys(in);
        animate_morphs(in, root, morph_animations, timeline);
    }
    return complete;
}

bool morph_weights_animated(COLLADA_IMPORT &in, ELEMENT weights) {
    if (!in.rules->morph_controllers || !weights) return false;
    if (!in.animated_weights_found) { // once per document: it has as many morphs as it likes
        in.animated_weights_found = true;
        int component = -1;
        for (ELEMENT animation : animation_elements(in))
            for (ELEMENT channel : dom_children_named(animation, "channel"))
                if (ELEMENT source = morph_weight_source(in, dom_attribute(channel, "target"), component))
                    in.animated_weights.push_back(source);
    }
    return std::find(in.animated_weights.begin(), in.animated_weights.end(), weights) != in.animated_weights.end();
}
