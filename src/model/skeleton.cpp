#include "model/skeleton.h"

#include <algorithm>
#include <unordered_map>

#include "model/model.h"
#include "model/morph.h"
#include "model/skinning.h"

// Its address is neither null nor inside a player's table, so a model whose last_keyframe points
// here fails the comparison in refresh_pose and gets its pose computed, even without a player.
KEYFRAME pose_never_applied;

void skeleton_init(SKELETON *skeleton, uint32_t count) {
    skeleton->joint_count = count;
    skeleton->joints = new JOINT *[count]();
    skeleton->roots = skeleton->last_root = nullptr;
    skeleton->root_count = 0;
}

ROOT_LINK *skeleton_add_root(SKELETON *skeleton) {
    ROOT_LINK *link = new ROOT_LINK;
    (skeleton->last_root ? skeleton->last_root->next : skeleton->roots) = link;
    skeleton->last_root = link;
    skeleton->root_count++;
    return link;
}

JOINT *joint_add_child(JOINT *parent) {
    JOINT *joint = new JOINT;
    (parent->last_child ? parent->last_child->next_sibling : parent->first_child) = joint;
    parent->last_child = joint;
    parent->child_count++;
    joint->parent = parent;
    return joint;
}

SKELETON::~SKELETON() {
    while (roots) {
        ROOT_LINK *next = roots->next;
        delete roots;
        roots = next;
    }
    // Going through the table instead of the child links frees each joint once, whatever the
    // hierarchy looks like.
    for (uint32_t i = 0; i < joint_count; i++) delete joints[i];
    delete[] joints;
}

static void free_keyframes(ANIMATION_PLAYER *player) {
    for (int32_t i = 0; i < player->keyframe_count; i++) delete[] player->keyframes[i].matrices;
    delete[] player->keyframes;
    // Null and zero make a second call harmless, so the destructor can follow any earlier release.
    player->keyframes = nullptr;
    player->keyframe_count = 0;
}

// Frees the old table first, so pointers into it, such as a model's last_keyframe, no longer point
// to a live keyframe. Negative counts become zero.
void player_alloc_keyframes(ANIMATION_PLAYER *player, int32_t count, int32_t joints) {
    free_keyframes(player);
    if (count < 0) count = 0;
    if (joints < 0) joints = 0;
    player->keyframe_count = count;
    player->joint_count = joints;
    player->keyframes = new KEYFRAME[count];
    for (int32_t i = 0; i < count; i++) {
        player->keyframes[i].joint_count = joints;
        player->keyframes[i].matrices = new MATRIX[joints];
    }
}

ANIMATION_PLAYER::~ANIMATION_PLAYER() { free_keyframes(this); }

// Links between joints are rewritten through the table: every joint of a skeleton sits in it.
SKELETON *skeleton_copy(const SKELETON *skeleton) {
    SKELETON *copy = new SKELETON;
    copy->bind_shape_matrix = skeleton->bind_shape_matrix;
    skeleton_init(copy, skeleton->joint_count);
    std::unordered_map<const JOINT *, JOINT *> same;
    same[nullptr] = nullptr;
    for (uint32_t i = 0; i < skeleton->joint_count; i++)
        if (const JOINT *joint = skeleton->joints[i]) same[joint] = copy->joints[i] = new JOINT(*joint);
    for (uint32_t i = 0; i < copy->joint_count; i++) {
        if (JOINT *joint = copy->joints[i]) {
            joint->parent = same.at(joint->parent);
            joint->first_child = same.at(joint->first_child);
            joint->last_child = same.at(joint->last_child);
            joint->next_sibling = same.at(joint->next_sibling);
        }
    }
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next) {
        ROOT_LINK *root = skeleton_add_root(copy);
        root->joint = same.at(link->joint);
        root->number = link->number;
    }
    return copy;
}

ANIMATION_PLAYER *player_copy(const ANIMATION_PLAYER *player) {
    ANIMATION_PLAYER *copy = new ANIMATION_PLAYER(*player);
    // The memberwise copy shares the source's table. Without this reset player_alloc_keyframes
    // would free the source's keyframes.
    copy->keyframes = nullptr;
    copy->keyframe_count = 0;
    player_alloc_keyframes(copy, player->keyframe_count, player->joint_count);
    for (int32_t k = 0; k < player->keyframe_count; k++) {
        const KEYFRAME &from = player->keyframes[k];
        KEYFRAME &to = copy->keyframes[k];
        to.frame = from.frame;
        // Each new keyframe has room for the player's joint count: with 3 there, a keyframe
        // claiming 5 is cut to 3, and one with 2 stays at 2.
        to.joint_count = std::min(from.joint_count, player->joint_count);
        std::copy(from.matrices, from.matrices + std::max(to.joint_count, 0), to.matrices);
    }
    return copy;
}

// Time arithmetic: the sum is formed in double precision and stored as a float after every step.
static void player_advance(ANIMATION_PLAYER *player) {
    player->state = 1;
    // A zero step holds the time still, though state is set all the same.
    if (player->step == 0) return;
    player->time = (float)((double)player->rate * player->step + player->time);
    // Both ends wrap. Forward, 0.75 + 0.25 reaches 1 and becomes 0; at rate -1, 0.25 - 0.25
    // reaches 0 and becomes 1.
    if (player->time >= 1 || player->time <= 0) {
        player->wrapped = true;
        player->time = (float)(player->rate > 0 ? (double)player->time - 1 : (double)player->time + 1);
    }
}

void model_step(MODEL3D *model) {
    model_walk(model, [](MODEL3D *node) {
        if (node->mesh) {
            for (SUBMESH *part = node->mesh->submeshes; part; part = part->next) {
                MATERIAL *material = part->material;
                if (!material || !material->texture_animation) continue;
                player_advance(material->texture_animation);
                material->texture_offset0[0] = (float)(material->texture_offset0[0] + 0.001);
                material->texture_offset0[1] = (float)(material->texture_offset0[1] + 0.001);
            }
        }
        if (node->player) player_advance(node->player);
        if (node->skeleton || node->player) refresh_pose(node);
        return true;
    });
}

// The keyframe under the player's time, without interpolation. A step longer than the whole
// animation leaves the time outside [0, 1] even after its wrap; the index stays inside the table.
static KEYFRAME *keyframe_shown(const ANIMATION_PLAYER *player) {
    if (!player || player->keyframe_count <= 0 || !player->keyframes) return nullptr;
    const int32_t n = player->keyframe_count;
    const float position = (float)(n - 1) * player->time; // rounded to single precision before truncating
    // With 5 keyframes, time 0.5 gives position 2 and keyframe 2; time 1.6 gives 6.4 and the last,
    // 4. The range is tested before the conversion, as a float too large for an int32_t has no
    // defined result. Negative and NaN positions keep 0.
    int32_t i = 0;
    if (position >= n)
        i = n - 1;
    else if (position > 0)
        i = (int32_t)position;
    return &player->keyframes[i];
}

void refresh_pose(MODEL3D *model) {
    KEYFRAME *keyframe = keyframe_shown(model->player);
    if (keyframe == model->last_keyframe) return;
    model->last_keyframe = keyframe;
    // The morph first: a skinned mesh deforms its blended shape.
    const bool morphed = keyframe && morph_blend(model, (int32_t)(keyframe - model->player->keyframes));
    if (!model->skeleton) {
        // An animated node without joints: the keyframe holds its own local matrix.
        if (keyframe && keyframe->joint_count > 0) model->local_matrix = keyframe->matrices[0];
        return;
    }

    for (ROOT_LINK *link = model->skeleton->roots; link; link = link->next)
        joint_walk(link->joint, [keyframe](JOINT *joint, const JOINT *parent) {
            const bool keyed = keyframe && joint->animated && joint->index >= 0 && joint->index < keyframe->joint_count;
            joint->pose_matrix = parent ? parent->pose_matrix : MATRIX{};
            mat_multiply(joint->pose_matrix, keyed ? keyframe->matrices[joint->index] : joint->rest_matrix);
        });

    MESH *mesh = model->mesh;
    if (!mesh || !mesh->skinned) return;
    if (model->cpu_skinning) {
        skin_on_cpu(model);
    } else if (morphed) { // the skinned program deforms the blended shape itself
        const uint32_t count = std::min(mesh->drawable_vertices.count, mesh->bind_vertices.count);
        std::copy(mesh->bind_vertices.data, mesh->bind_vertices.data + count, mesh->drawable_vertices.data);
        mesh->bounds_stale = true;
    } else {
        return;
    }
    mesh->drawable_vertices.upload_pending = true;
}
