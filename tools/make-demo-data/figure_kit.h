// The kit the animated figures are built with: a joint hierarchy given by bind positions, body
// parts as surfaces bound to joints by distance, and an animation sampled from a pose function
// into the channels each joint is declared to use. Figures are modelled facing -Y with Z up and
// their left hand towards +X, in centimetres, standing on z = 0; a placement joint at the root
// turns the whole figure about Z (the bind shape matrix turns the mesh to match), so that each
// model can face the camera from where the demo puts it.
#pragma once
#include <functional>

#include "collada_writer.h"
#include "mesh_builder.h"

// How a joint's node and its animation are written.
enum JOINT_STYLE {
    JOINT_STILL,       // translate and rotate elements, no channel
    JOINT_TRS,         // translation, rotationZ/Y/X (the axes that move) and scale channels
    JOINT_MATRIX,      // a matrix element and a whole-matrix channel
    JOINT_TRANSLATION, // a translation channel only
};

// A joint's pose at one key, relative to its bind pose, in the figure's frame: a move, then turns
// about the joint in degrees (applied Z, then Y, then X, in the engine's sense: clockwise seen from
// the axis tip) and a scale about the joint.
struct JOINT_POSE {
    VEC3 move;
    float turn_z = 0, turn_y = 0, turn_x = 0;
    MATRIX extra; // JOINT_MATRIX only: any further transform, after the turns and before the scale
    VEC3 scale{1, 1, 1};
};

struct FIGURE {
    DAE_DOCUMENT document;
    MESH_BUILDER builder;
    std::vector<VEC3> positions; // bind position of every joint (figure frame, before the turn)
    std::vector<VEC3> tips;      // where each joint's bone ends, for binding by distance
    std::vector<JOINT_STYLE> styles;
};

// A figure whose placement joint ("<prefix>_Root") turns it by yaw degrees about Z.
FIGURE figure_new(const std::string &name, const std::string &prefix, float yaw_degrees);
// A joint at the bind position; its bone runs to its first child, or to tip when given.
int add_joint(FIGURE &figure, const std::string &name, int parent, VEC3 position, JOINT_STYLE style);
void set_tip(FIGURE &figure, int joint, VEC3 tip);

// Binds vertices. rigid: all weight on one joint. blend: each vertex weighs the joints by
// closeness to their bones (1 / (distance + 1)^falloff); the four heaviest keep the weight, and
// further joints that reach the vertex are listed with a token weight of 0.001, as exporters
// write faint influences (the importer keeps the four heaviest).
void bind_rigid(FIGURE &figure, VERTEX_RANGE range, int joint);
void bind_blend(FIGURE &figure, VERTEX_RANGE range, const std::vector<int> &joints, float falloff = 5);
// Custom binding: weights(vertex position) gives the influences of one vertex.
void bind_with(FIGURE &figure, VERTEX_RANGE range, const std::function<std::vector<DAE_INFLUENCE>(VEC3)> &weights);

// Samples the animation: keys at 30 per second over one loop, pose(joint, phase) for phase in
// [0, 1] (the last key repeats the first, so the loop closes). Joints styled JOINT_STILL are not
// asked.
void animate(FIGURE &figure, int keys, const std::function<JOINT_POSE(int joint, float phase)> &pose);

// The finished document: mesh and influences moved in, placement turn set as the bind shape.
DAE_DOCUMENT &figure_document(FIGURE &figure);

// The engine's turn about Z by the given degrees (clockwise seen from +Z).
MATRIX turn_about_z(float degrees);
// Placement turn that makes a figure face the point (x, z) of the demo's world from the point
// where the demo puts it, given the model's rotation about y there (radians, as the demo sets it).
float yaw_towards(float model_x, float model_z, float rotation_y, float target_x, float target_z);
