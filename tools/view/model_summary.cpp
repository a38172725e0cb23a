#include "model_summary.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/model.h"

using NODE_VISIT = void (*)(MODEL3D *node, void *context);

static void visit(MODEL3D *root, NODE_VISIT f, void *context) {
    model_walk(root, [&](MODEL3D *node) {
        f(node, context);
        return true;
    });
}

// The sets hold addresses, so a material or texture shared by several submeshes counts once.
struct TALLY {
    MODEL_SUMMARY summary;
    std::set<const void *> materials, textures;
};

MODEL_SUMMARY summarise_model(const MODEL3D *root) {
    TALLY tally;
    visit(
        const_cast<MODEL3D *>(root),
        [](MODEL3D *node, void *context) {
            TALLY &t = *static_cast<TALLY *>(context);
            if (const MESH *mesh = node->mesh) {
                t.summary.vertices += mesh->drawable_vertices.count;
                for (const SUBMESH *part = mesh->submeshes; part; part = part->next) {
                    t.summary.submeshes++;
                    const uint64_t elements = part->indices.count / primitive_corners(part->kind);
                    (part->kind == PRIMITIVE_KIND::LINES    ? t.summary.segments
                     : part->kind == PRIMITIVE_KIND::POINTS ? t.summary.points
                                                            : t.summary.triangles) += elements;
                    const MATERIAL *material = part->material;
                    if (!material) continue;
                    t.materials.insert(material);
                    for (int i = 0; material->textures && i < material->texture_count; i++)
                        if (material->textures[i]) t.textures.insert(material->textures[i]);
                }
            }
            if (const SKELETON *skeleton = node->skeleton)
                for (uint32_t i = 0; i < skeleton->joint_count; i++) t.summary.joints += skeleton->joints[i] != nullptr;
        },
        &tally);
    if (const MODEL3D *animated = first_animated_node(const_cast<MODEL3D *>(root)))
        tally.summary.keyframes = animated->player->keyframe_count;
    tally.summary.materials = int(tally.materials.size());
    tally.summary.textures = int(tally.textures.size());
    return tally.summary;
}

bool model_has_primitives(const MODEL3D *root) {
    const MODEL_SUMMARY s = summarise_model(root);
    return s.triangles + s.segments + s.points > 0 && s.vertices > 0;
}

MODEL3D *first_animated_node(MODEL3D *root) {
    return model_find(root, [](MODEL3D *node) {
        return node->player && node->player->keyframe_count > 0 && node->player->keyframes;
    });
}

// Finds the keyframe by comparing addresses with the player's table, so the caller must have
// checked that the node has a player with keyframes. A last_keyframe outside the table gives -1.
static int shown_index(const MODEL3D *node) {
    const ANIMATION_PLAYER *player = node->player;
    for (int i = 0; i < player->keyframe_count; i++)
        if (&player->keyframes[i] == node->last_keyframe) return i;
    return -1;
}

int keyframe_shown_index(const MODEL3D *root) {
    const MODEL3D *node = first_animated_node(const_cast<MODEL3D *>(root));
    return node ? shown_index(node) : -1;
}

// The middle of keyframe k's stretch of normalised time, so that playback picks k; the last
// keyframe is only reached at the very end.
static float keyframe_time(int k, int count) {
    // With 5 keyframes, k = 1 gives 1.5 / 4 = 0.375, the middle of 0.25 to 0.5, and k = 4 gives
    // 1.125, capped to 1. Fewer than two keyframes would make the divisor zero or negative.
    if (count < 2) return 0;
    return std::fmin(1.0f, (k + 0.5f) / float(count - 1));
}

static void show_keyframe(MODEL3D *node, int k) {
    node->player->time = keyframe_time(k, node->player->keyframe_count);
    node->player->wrapped = false;
    if (node->skeleton || node->player) refresh_pose(node);
}

void step_keyframe(MODEL3D *root, int delta) {
    visit(
        root,
        [](MODEL3D *node, void *context) {
            if (!node->player || node->player->keyframe_count <= 0 || !node->player->keyframes) return;
            const int n = node->player->keyframe_count;
            // With no keyframe shown yet (-1), stepping counts from keyframe 0.
            const int shown = std::max(shown_index(node), 0);
            // % keeps the sign of its left side, so n is added before the second %: from 0 by -1
            // with n = 5, (-1 + 5) % 5 = 4, the last keyframe.
            show_keyframe(node, ((shown + *static_cast<int *>(context)) % n + n) % n);
        },
        &delta);
}

void seek_animation(MODEL3D *root, float time) {
    visit(
        root,
        [](MODEL3D *node, void *context) {
            if (!node->player || node->player->keyframe_count <= 0) return;
            node->player->time = std::min(std::max(*static_cast<float *>(context), 0.0f), 1.0f);
            node->player->wrapped = false;
            refresh_pose(node);
        },
        &time);
}

float animation_time(MODEL3D *root) {
    const MODEL3D *node = first_animated_node(root);
    // -1 lies outside the 0 to 1 range that seeking keeps to, so callers can tell it from a real
    // time.
    return node ? node->player->time : -1;
}

void set_animation_rate(MODEL3D *root, float rate) {
    visit(
        root,
        [](MODEL3D *node, void *context) {
            // The current time is untouched, so no pose needs recomputing.
            if (node->player) node->player->rate = *static_cast<float *>(context);
        },
        &rate);
}

void restart_animation(MODEL3D *root) {
    visit(
        root,
        [](MODEL3D *node, void *) {
            if (node->player) {
                node->player->time = 0;
                node->player->wrapped = false;
            }
            // Outside the player check, so that a node with a skeleton but no player gets posed
            // too.
            if (node->skeleton || node->player) refresh_pose(node);
        },
        nullptr);
}
