// The simple figures' body: a rounded, toy-like person of about 165 cm made of ellipsoids and
// tapered limbs, with its skeleton (pelvis, spine, chest, neck, head, arms, legs, and optionally
// a belly joint and two-joint fingers), bound smoothly across the joints.
#pragma once
#include <functional>

#include "figure_kit.h"
#include "palette.h"

struct HUMANOID_LOOK {
    SWATCH shirt = SWATCH_BLUE, trousers = SWATCH_DENIM, hair = SWATCH_HAIR;
    bool skirt = false;   // bare legs; the caller adds the skirt
    bool fingers = false; // five fingers of two joints on each hand, instead of mitten hands
    bool long_hair = false;
    bool belly = false; // a paunch on a joint of its own
};

struct HUMANOID {
    int pelvis = -1, spine = -1, chest = -1, neck = -1, head = -1, belly = -1;
    int upper_arm[2] = {-1, -1}, forearm[2] = {-1, -1}, hand[2] = {-1, -1}; // [0] left (+x), [1] right
    int thigh[2] = {-1, -1}, calf[2] = {-1, -1}, foot[2] = {-1, -1};
    std::vector<int> fingers[2]; // per hand, two joints per finger, thumb first
};

// style(role) chooses how each joint is written; roles are the joint names without the prefix
// ("Pelvis", "L_UpperArm", "R_Finger2b", ...).
HUMANOID add_humanoid(FIGURE &figure, const std::string &prefix, const HUMANOID_LOOK &look,
                      const std::function<JOINT_STYLE(const std::string &role)> &style);
