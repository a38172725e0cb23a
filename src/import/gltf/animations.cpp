// Animations: every animation of the file is a clip (its name and duration); the chosen one is
// sampled at uniform times into keyframes. Joints of skins key the skinned models' skeletons;
// other animated nodes above a mesh key their own models' local matrices; weight channels give
// the node's morphed meshes a weight track per keyframe, blended on the CPU as the player plays
// (a model with no player of its own gets one that keys no matrices, only times the track).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "import/gltf/gltf_local.h"
#include "model/model.h"
#include "model/morph.h"

namespace {

constexpr float STEPS_PER_SECOND = 90;
constexpr size_t MAX_SAMPLES = 4096;
// Keyframes hold one matrix per joint: 256 MiB of them at most, over every model.
constexpr uint64_t MAX_KEY_MATRICES = (uint64_t)1 << 22;

// Numbers per key of a channel's values: a weight channel has one per morph target of its node's
// mesh (0 when it has none).
size_t width_of(const GLTF_DOCUMENT &document, const GLTF_CHANNEL &channel) {
    if (channel.path == CHANNEL_PATH::ROTATION) return 4;
    if (channel.path != CHANNEL_PATH::WEIGHTS) return 3;
    const int64_t mesh = document.nodes[(size_t)channel.node].mesh;
    return mesh != NONE ? morph_target_count(document.meshes[(size_t)mesh]) : 0;
}

struct NODE_CURVES {
    const ANIMATION_CURVE *curves[3] = {nullptr, nullptr, nullptr}; // translation, rotation, scale
};

// The curve of one channel, checked: key times from the input, values (and cubic tangents) from the output.
ANIMATION_CURVE read_curve(GLTF_IMPORT &in, const GLTF_ANIMATION &animation, int64_t animation_index,
                           const GLTF_CHANNEL &channel) {
    const GLTF_SAMPLER_ANIM &sampler = animation.samplers[(size_t)channel.sampler];
    const std::string sampler_user =
        "animation " + std::to_string(animation_index) + " sampler " + std::to_string(channel.sampler);
    require_accessor(in, sampler.input, (sampler_user + " input").c_str(), {1});
    const size_t width = width_of(in.document, channel);
    const bool weights = channel.path == CHANNEL_PATH::WEIGHTS; // scalars, width of them per key
    require_accessor(in, sampler.output, (sampler_user + " output").c_str(), {weights ? 1 : (int)width});
    ANIMATION_CURVE curve;
    curve.width = width;
    curve.quaternion = channel.path == CHANNEL_PATH::ROTATION;
    curve.times = read_floats(in, sampler.input, (sampler_user + " input").c_str());
    for (size_t k = 0; k < curve.times.size(); k++)
        if (!std::isfinite(curve.times[k]) || (k > 0 && curve.times[k] < curve.times[k - 1]))
            gltf_refuse("%s input: key times are not finite and ascending", sampler_user.c_str());
    const std::vector<float> output = read_floats(in, sampler.output, (sampler_user + " output").c_str());
    const bool cubic = sampler.interpolation == INTERPOLATION::CUBICSPLINE;
    const size_t per_key = (cubic ? 3 : 1) * width;
    if (output.size() != curve.times.size() * per_key)
        gltf_refuse("%s: output has %zu elements for %zu key times", sampler_user.c_str(),
                    output.size() / (weights ? 1 : width), curve.times.size());
    curve.interpolations = {sampler.interpolation};
    if (!cubic) {
        curve.values = output;
        return curve;
    }
    curve.tangent_width = width;
    for (size_t k = 0; k < curve.times.size(); k++) {
        const float *key = &output[k * per_key];
        curve.in_tangents.insert(curve.in_tangents.end(), key, key + width);
        curve.values.insert(curve.values.end(), key + width, key + 2 * width);
        curve.out_tangents.insert(curve.out_tangents.end(), key + 2 * width, key + 3 * width);
    }
    return curve;
}

// The node's local matrix at a time: its own translation, rotation and scale with the channels' values in place.
MATRIX sampled_local(const GLTF_NODE &node, const NODE_CURVES &curves, float time) {
    float t[3], r[4], s[3];
    memcpy(t, node.translation, sizeof t);
    memcpy(r, node.rotation, sizeof r);
    memcpy(s, node.scale, sizeof s);
    if (node.has_matrix) { // animated nodes carry TRS; a matrix is replaced by what the channels give
        const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, identity[4] = {0, 0, 0, 1};
        memcpy(t, zero, sizeof t), memcpy(r, identity, sizeof r), memcpy(s, one, sizeof s);
    }
    float *targets[3] = {t, r, s};
    for (int i = 0; i < 3; i++)
        if (curves.curves[i]) sample_curve(*curves.curves[i], time, targets[i]);
    return trs_matrix(t, r, s);
}

bool holds_mesh(const MODEL3D *model) {
    return model_find(model, [](const MODEL3D *node) { return node->mesh != nullptr; });
}

void store_frames(ANIMATION_PLAYER *player, const std::vector<float> &times, float duration) {
    player->step = player_step(duration, STEPS_PER_SECOND);
    for (int32_t k = 0; k < player->keyframe_count; k++)
        player->keyframes[k].frame = (uint32_t)std::lround(std::max(0.0f, times[(size_t)k]) * 30);
}

// Every animation's readable channels as curves, and the clip each animation makes (in.report.clips).
struct CLIP_CURVES {
    std::vector<ANIMATION_CURVE> curves;
    std::vector<const GLTF_CHANNEL *> channels; // the channel of each curve
    float start = 0, end = 0;                   // of the curves' key times
};

std::vector<CLIP_CURVES> read_clips(GLTF_IMPORT &in) {
    const GLTF_DOCUMENT &document = in.document;
    std::vector<CLIP_CURVES> clips(document.animations.size());
    for (size_t a = 0; a < clips.size(); a++) {
        const GLTF_ANIMATION &animation = document.animations[a];
        CLIP_CURVES &clip = clips[a];
        bool timed = false;
        for (const GLTF_CHANNEL &channel : animation.channels) {
            if (channel.node == NONE || channel.path == CHANNEL_PATH::OTHER) continue;
            const std::string_view unknown = animation.samplers[(size_t)channel.sampler].unknown_interpolation;
            if (!unknown.empty()) {
                gltf_warn(in, "animation %zu: interpolation \"%.*s\" is not read, its channels are not played", a,
                          (int)unknown.size(), unknown.data());
                continue;
            }
            if (channel.path == CHANNEL_PATH::WEIGHTS && width_of(document, channel) == 0) {
                gltf_warn(in, "animation %zu: weights of node %lld, whose mesh has no morph targets, are not played", a,
                          (long long)channel.node);
                continue;
            }
            // A channel that cannot be read is left out, as a COLLADA document's is: the rest of the
            // file, its other channels included, is still what its author made.
            try {
                clip.curves.push_back(read_curve(in, animation, (int64_t)a, channel));
            } catch (const IMPORT_REFUSAL &refusal) {
                gltf_warn(in, "%s; the channel is not played", refusal.reason.c_str());
                continue;
            }
            clip.channels.push_back(&channel);
            const std::vector<float> &times = clip.curves.back().times;
            if (times.empty()) continue;
            clip.start = timed ? std::min(clip.start, times.front()) : times.front();
            clip.end = timed ? std::max(clip.end, times.back()) : times.back();
            timed = true;
        }
        const std::string name =
            animation.name.empty() ? "animation " + std::to_string(a) : std::string(animation.name);
        in.report.clips.push_back(IMPORT_CLIP{name, clip.end - clip.start});
    }
    return clips;
}

// The clip's key times, sorted, each once. Many exporters write one key time array per channel,
// most of them alike: each distinct array joins the times once, so the sort sees each about once.
std::vector<float> key_times(const CLIP_CURVES &clip) {
    std::vector<float> times;
    std::unordered_map<uint64_t, std::vector<const std::vector<float> *>> merged; // by a hash of their bytes
    for (const ANIMATION_CURVE &curve : clip.curves) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a
        const uint8_t *bytes = (const uint8_t *)curve.times.data();
        for (size_t i = 0; i < curve.times.size() * sizeof(float); i++) hash = (hash ^ bytes[i]) * 1099511628211ull;
        std::vector<const std::vector<float> *> &alike = merged[hash];
        if (std::any_of(alike.begin(), alike.end(), [&](const std::vector<float> *t) { return *t == curve.times; }))
            continue;
        alike.push_back(&curve.times);
        times.insert(times.end(), curve.times.begin(), curve.times.end());
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The chosen animation's sample times, and the key matrices made so far over every model.
struct KEYING {
    std::vector<float> times;
    float duration = 0;
    uint64_t key_matrices = 0;
};

// A player of count matrices per keyframe on the model, in place of any it had.
ANIMATION_PLAYER *new_player(GLTF_IMPORT &in, KEYING &keying, MODEL3D *model, size_t count) {
    const int32_t samples = (int32_t)keying.times.size();
    keying.key_matrices += (uint64_t)samples * count;
    if (keying.key_matrices > MAX_KEY_MATRICES)
        gltf_refuse("the animation needs more than %llu key matrices", (unsigned long long)MAX_KEY_MATRICES);
    charge(in, (uint64_t)samples * count * sizeof(MATRIX), "animation keyframes");
    delete model->player;
    ANIMATION_PLAYER *player = model->player = new ANIMATION_PLAYER;
    player_alloc_keyframes(player, samples, (int32_t)count);
    store_frames(player, keying.times, keying.duration);
    return player;
}

// Skeletons: a player per skinned model, each animated joint keyed through its binding's prefix.
// The parts of a cut mesh bind the same skin alike: their keys are sampled once.
void key_skeletons(GLTF_IMPORT &in, const std::unordered_map<int64_t, NODE_CURVES> &animated, KEYING &keying) {
    const GLTF_DOCUMENT &document = in.document;
    const std::vector<float> &times = keying.times;
    const SKIN_BINDING *sampled = nullptr;
    auto keys_alike = [](const SKIN_BINDING &a, const SKIN_BINDING &b) {
        return a.skin == b.skin && a.prefix.size() == b.prefix.size() &&
               std::equal(a.prefix.begin(), a.prefix.end(), b.prefix.begin(),
                          [](const MATRIX &x, const MATRIX &y) { return memcmp(x.m, y.m, sizeof x.m) == 0; });
    };
    for (const SKIN_BINDING &binding : in.skin_bindings) {
        const GLTF_SKIN &skin = document.skins[(size_t)binding.skin];
        bool any = false;
        for (const int64_t joint : skin.joints) any |= animated.count(joint) > 0;
        if (!any) continue;
        MODEL3D *model = binding.model;
        ANIMATION_PLAYER *player = new_player(in, keying, model, skin.joints.size());
        const ANIMATION_PLAYER *alike = sampled && keys_alike(*sampled, binding) ? sampled->model->player : nullptr;
        for (size_t i = 0; i < skin.joints.size(); i++) {
            const auto found = animated.find(skin.joints[i]);
            if (found == animated.end()) continue;
            model->skeleton->joints[i]->animated = true;
            const GLTF_NODE &node = document.nodes[(size_t)skin.joints[i]];
            for (size_t k = 0; k < times.size(); k++) {
                if (alike) {
                    player->keyframes[k].matrices[i] = alike->keyframes[k].matrices[i];
                    continue;
                }
                MATRIX key = binding.prefix[i];
                mat_multiply(key, sampled_local(node, found->second, times[k]));
                player->keyframes[k].matrices[i] = key;
            }
        }
        if (!alike) sampled = &binding;
    }
}

// Nodes: a player of one matrix per keyframe on each animated node's model above a mesh.
void key_nodes(GLTF_IMPORT &in, const std::unordered_map<int64_t, NODE_CURVES> &animated, KEYING &keying) {
    for (const auto &[node_index, node_curves] : animated) {
        MODEL3D *model = in.node_models[(size_t)node_index];
        if (!model || model->skeleton || !holds_mesh(model)) continue;
        ANIMATION_PLAYER *player = new_player(in, keying, model, 1);
        const GLTF_NODE &node = in.document.nodes[(size_t)node_index];
        for (size_t k = 0; k < keying.times.size(); k++)
            player->keyframes[k].matrices[0] = sampled_local(node, node_curves, keying.times[k]);
    }
}

// A weight track per morphed model of a node whose weights the animation drives, timed by the
// model's player (made when the model has none: one that keys no matrices).
void key_morphs(GLTF_IMPORT &in, const std::unordered_map<int64_t, const ANIMATION_CURVE *> &weight_curves,
                const KEYING &keying) {
    const std::vector<float> &times = keying.times;
    for (const auto &[node, model] : in.morph_models) {
        const auto found = weight_curves.find(node);
        MORPH *morph = model->mesh->morph;
        if (found == weight_curves.end() || found->second->width != morph->target_count) continue;
        charge(in, (uint64_t)times.size() * morph->target_count * sizeof(float), "morph weight track");
        if (!model->player) {
            model->player = new ANIMATION_PLAYER;
            player_alloc_keyframes(model->player, (int32_t)times.size(), 0);
            store_frames(model->player, times, keying.duration);
        }
        morph->weights.resize((size_t)model->player->keyframe_count * morph->target_count);
        for (int32_t k = 0; k < model->player->keyframe_count; k++)
            sample_curve(*found->second, times[std::min((size_t)k, times.size() - 1)],
                         &morph->weights[(size_t)k * morph->target_count]);
    }
}

} // namespace

bool weights_animated(const GLTF_IMPORT &in, int64_t node) {
    const std::vector<GLTF_ANIMATION> &animations = in.document.animations;
    const size_t chosen = (size_t)std::max(0, in.options.animation);
    if (chosen >= animations.size()) return false;
    for (const GLTF_CHANNEL &channel : animations[chosen].channels)
        if (channel.node == node && channel.path == CHANNEL_PATH::WEIGHTS) return true;
    return false;
}

void import_animation(GLTF_IMPORT &in) {
    const std::vector<CLIP_CURVES> clips = read_clips(in);
    const size_t chosen = (size_t)std::max(0, in.options.animation);
    if (chosen >= clips.size() || clips[chosen].curves.empty()) return;
    const CLIP_CURVES &clip = clips[chosen];
    std::unordered_map<int64_t, NODE_CURVES> animated;
    std::unordered_map<int64_t, const ANIMATION_CURVE *> weight_curves;
    // Which slot each curve fills, by its channel's path.
    for (size_t c = 0; c < clip.curves.size(); c++) {
        const ANIMATION_CURVE &curve = clip.curves[c];
        const GLTF_CHANNEL &channel = *clip.channels[c];
        if (channel.path == CHANNEL_PATH::WEIGHTS) {
            weight_curves[channel.node] = &curve;
            continue;
        }
        const int slot = channel.path == CHANNEL_PATH::TRANSLATION ? 0 : channel.path == CHANNEL_PATH::ROTATION ? 1 : 2;
        animated[channel.node].curves[slot] = &curve;
    }
    KEYING keying;
    keying.times = choose_sample_times(key_times(clip), clip.start, clip.end, MAX_SAMPLES);
    keying.duration = clip.end - clip.start;
    key_skeletons(in, animated, keying);
    key_nodes(in, animated, keying);
    key_morphs(in, weight_curves, keying);
}
