// Skeletons and animation players: the joint hierarchy of a skinned node and its sampled keyframes
// (one local matrix per joint per keyframe), and the per-step playback that picks a keyframe
// without interpolation and recomputes the joint poses only when it changes. A player on a node
// without a skeleton keys that node's own local matrix (one matrix per keyframe).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "math/math3d.h"

struct MODEL3D;

struct JOINT {
    std::string name;                                             // from COLLADA; empty for binary model files
    MATRIX pose_matrix;                                           // skeleton space, current pose
    MATRIX rest_matrix;                                           // local, used when no keyframe drives the joint
    MATRIX inverse_bind_matrix;                                   // bind-pose position into joint space
    float inverse_bind_rotation[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}; // elements 0,1,2,4,5,6,8,9,10
    JOINT *parent = nullptr;
    JOINT *first_child = nullptr;
    JOINT *last_child = nullptr; // the tail of first_child's list, where joint_add_child appends
    int32_t child_count = 0;
    int32_t index = -1; // selects its keyframe matrix and skinning uniforms
    bool animated = false;
    JOINT *next_sibling = nullptr;
};

struct ROOT_LINK {
    JOINT *joint = nullptr;
    int32_t number = 0; // stored by the loaders, never used
    ROOT_LINK *next = nullptr;
};

struct SKELETON {
    MATRIX bind_shape_matrix;
    uint32_t joint_count = 0;
    ROOT_LINK *roots = nullptr;
    ROOT_LINK *last_root = nullptr; // the list's tail, where skeleton_add_root appends
    int32_t root_count = 0;
    JOINT **joints = nullptr; // the table owns the joints; a joint's number is its position
    ~SKELETON();
};

struct KEYFRAME {
    uint32_t frame = 0; // from the source; playback does not use it
    int32_t joint_count = 0;
    MATRIX *matrices = nullptr; // local matrix of joint i at position i
};

struct ANIMATION_PLAYER {
    float step = 1.0f / 240; // normalised time per update step at rate 1
    int32_t keyframe_count = 0;
    int32_t reserved0 = 0;
    float reserved1 = 0;
    int32_t state = 0; // set to 1 by every step
    float rate = 1;
    float time = 0; // normalised, kept in [0, 1]
    bool wrapped = false;
    float reserved2 = 0;
    int32_t joint_count = 0;
    KEYFRAME *keyframes = nullptr;
    ~ANIMATION_PLAYER();
};

void skeleton_init(SKELETON *skeleton, uint32_t count);
ROOT_LINK *skeleton_add_root(SKELETON *skeleton);
JOINT *joint_add_child(JOINT *parent);
void player_alloc_keyframes(ANIMATION_PLAYER *player, int32_t count, int32_t joints);
// Copies with joints, links and keyframes of their own, for a second mesh bound to the same bones.
SKELETON *skeleton_copy(const SKELETON *skeleton);
ANIMATION_PLAYER *player_copy(const ANIMATION_PLAYER *player);

void model_step(MODEL3D *model); // one update step of STEP_LENGTH
// Composes each joint's pose from its parent's (the roots' from the identity): a hierarchy of any depth.
void refresh_pose(MODEL3D *model);

// Visits first, its following siblings and all their descendants, depth first, a joint before its
// children, with the levels kept in memory of their own: a hierarchy of any depth. visit(joint,
// parent) is given the joint it was reached from (none for first and its siblings). NODE is JOINT
// or const JOINT.
template <class NODE, class VISIT> void joint_walk(NODE *first, VISIT visit) {
    struct LEVEL {
        NODE *parent;
        NODE *next;
    };
    std::vector<LEVEL> levels{{nullptr, first}};
    while (!levels.empty()) {
        NODE *joint = levels.back().next;
        if (!joint) {
            levels.pop_back();
            continue;
        }
        levels.back().next = joint->next_sibling;
        visit(joint, levels.back().parent);
        if (joint->first_child) levels.push_back({joint, joint->first_child});
    }
}
