/*
 * Builds a skinned, animated document inside a FIGURE. figure_new lays down joint 0 with the
 * placement turn, and add_joint then grows joints, positions, tips and styles in step, so one
 * index serves all four. The bind functions overwrite influences of vertices already in the
 * builder, and bind_blend measures to the tips, so joints and tips must be set first. animate
 * turns sampled poses into channels by joint style, and figure_document comes last because it
 * empties the builder.
 */
#include "figure_kit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

static const float DEGREES = 3.14159265358979f / 180;

MATRIX turn_about_z(float degrees) { return mat_rotation(degrees * DEGREES, 0, 0, 1); }

float yaw_towards(float model_x, float model_z, float rotation_y, float target_x, float target_z) {
    // A figure faces -Y in its document; the import stands it up facing +z, and the demo turns it
    // by rotation_y about y and the placement turn by yaw about its own up axis: it then faces
    // (-sin(yaw + rotation_y), cos(yaw + rotation_y)) in the world's x-z plane.
    const float wanted = std::atan2(-(target_x - model_x), target_z - model_z);
    // remainder brings the turn into -180 to 180 degrees: a wanted heading of 170 with the model
    // at -90 gives 260, which becomes -100.
    return std::remainder((wanted - rotation_y) / DEGREES, 360.0f);
}

// The placement turn lives in joint 0's rest rotation alone; positions stay in the unturned figure
// frame. figure_document reads that first rotation back.
FIGURE figure_new(const std::string &name, const std::string &prefix, float yaw_degrees) {
    FIGURE figure;
    figure.document.name = name;
    DAE_JOINT root;
    root.name = prefix + "_Root";
    root.rest.rotations = {{{0, 0, 1}, yaw_degrees}};
    figure.document.joints.push_back(root);
    figure.positions.push_back(VEC3{});
    figure.tips.push_back(VEC3{});
    figure.styles.push_back(JOINT_STILL);
    return figure;
}

int add_joint(FIGURE &figure, const std::string &name, int parent, VEC3 position, JOINT_STYLE style) {
    const int index = int(figure.document.joints.size());
    DAE_JOINT joint;
    joint.name = name;
    joint.parent = parent;
    // parent must be the index of a joint already added, not -1. No joint below the root has a
    // turn at rest, so the difference of two figure-frame positions is also the offset in the
    // parent's frame.
    const VEC3 offset = position - figure.positions[size_t(parent)];
    if (style == JOINT_MATRIX) {
        joint.rest.as_matrix = true;
        mat_translate(joint.rest.matrix, offset.x, offset.y, offset.z);
    } else {
        joint.rest.translate[0] = offset.x;
        joint.rest.translate[1] = offset.y;
        joint.rest.translate[2] = offset.z;
        if (style == JOINT_TRS) joint.rest.rotations = {{{0, 0, 1}, 0}, {{0, 1, 0}, 0}, {{1, 0, 0}, 0}};
    }
    figure.document.joints.push_back(joint);
    figure.positions.push_back(position);
    figure.tips.push_back(position);
    figure.styles.push_back(style);
    // Taken after the push_back calls, which may reallocate tips and invalidate an earlier
    // reference.
    VEC3 &parent_tip = figure.tips[size_t(parent)];
    const VEC3 parent_position = figure.positions[size_t(parent)];
    // A tip equal to its joint's position means "not set yet", so the first child at another
    // position supplies it and later children leave it alone. The root never gets one this way.
    if (parent > 0 && length(parent_tip - parent_position) == 0) parent_tip = position;
    return index;
}

void set_tip(FIGURE &figure, int joint, VEC3 tip) { figure.tips[size_t(joint)] = tip; }

void bind_with(FIGURE &figure, VERTEX_RANGE range, const std::function<std::vector<DAE_INFLUENCE>(VEC3)> &weights) {
    for (size_t v = range.first; v < range.end; v++) figure.builder.influences[v] = weights(figure.builder.position(v));
}

void bind_rigid(FIGURE &figure, VERTEX_RANGE range, int joint) {
    bind_with(figure, range, [joint](VEC3) { return std::vector<DAE_INFLUENCE>{{joint, 1}}; });
}

static float distance_to_bone(VEC3 p, VEC3 a, VEC3 b) {
    const VEC3 ab = b - a;
    const float span = vec3_dot(ab, ab);
    // Clamping keeps the nearest point on the bone: for a bone from z = 0 to 10, a point at x = 3,
    // z = 14 is measured from the end, distance 5. A bone of no length counts as a point.
    const float t = span > 0 ? std::clamp(vec3_dot(p - a, ab) / span, 0.0f, 1.0f) : 0.0f;
    return length(p - (a + ab * t));
}

void bind_blend(FIGURE &figure, VERTEX_RANGE range, const std::vector<int> &candidates, float falloff) {
    bind_with(figure, range, [&](VEC3 p) {
        std::vector<DAE_INFLUENCE> all;
        float total = 0;
        for (int j : candidates) {
            // Adding 1 keeps the weight finite on the bone itself: with falloff 5, distance 0
            // weighs 1 and distance 1 weighs 1/32.
            const float w =
                std::pow(distance_to_bone(p, figure.positions[size_t(j)], figure.tips[size_t(j)]) + 1, -falloff);
            all.push_back({j, w});
            total += w;
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const DAE_INFLUENCE &a, const DAE_INFLUENCE &b) { return a.weight > b.weight; });
        size_t faint = 0;
        // The list is sorted by falling weight, so the faint joints counted here directly follow
        // the first four and the resize cuts off just the negligible rest.
        for (size_t i = 4; i < all.size(); i++)
            if (all[i].weight > total * 1e-3f) faint++;
        all.resize(4 + faint < all.size() ? 4 + faint : all.size());
        const size_t kept = std::min<size_t>(4, all.size());
        float top = 0;
        for (size_t i = 0; i < kept; i++) top += all[i].weight;
        // The weights still sum to 1: with two faint joints the four heaviest share 0.998 and the
        // others take 0.001 each.
        for (size_t i = 0; i < all.size(); i++)
            all[i].weight = i < kept ? all[i].weight / top * (1 - 0.001f * float(faint)) : 0.001f;
        std::sort(all.begin(), all.end(),
                  [](const DAE_INFLUENCE &a, const DAE_INFLUENCE &b) { return a.joint < b.joint; });
        return all;
    });
}

// Call this once all joints exist, with at least two keys, since phase divides by keys - 1. With
// 31 keys the times run from 0 to 1 second and the phases from 0 to 1.
void animate(FIGURE &figure, int keys, const std::function<JOINT_POSE(int joint, float phase)> &pose) {
    DAE_DOCUMENT &document = figure.document;
    document.key_times.clear();
    for (int k = 0; k < keys; k++) document.key_times.push_back(float(k) / 30);
    for (size_t j = 0; j < document.joints.size(); j++) {
        const JOINT_STYLE style = figure.styles[j];
        if (style == JOINT_STILL) continue;
        // Channel values replace the node's own translation, so each key holds the rest offset
        // plus the move, not the move alone.
        const VEC3 rest = figure.positions[j] - figure.positions[size_t(document.joints[j].parent)];
        std::vector<JOINT_POSE> poses;
        for (int k = 0; k < keys; k++) poses.push_back(pose(int(j), float(k) / float(keys - 1)));
        DAE_CHANNEL translation{int(j), DAE_TRANSLATION, {}};
        for (const JOINT_POSE &p : poses)
            translation.values.insert(translation.values.end(),
                                      {rest.x + p.move.x, rest.y + p.move.y, rest.z + p.move.z});
        if (style == JOINT_MATRIX) {
            DAE_CHANNEL matrix{int(j), DAE_MATRIX, {}};
            for (size_t k = 0; k < poses.size(); k++) {
                const JOINT_POSE &p = poses[k];
                MATRIX m;
                mat_translate(m, translation.values[k * 3], translation.values[k * 3 + 1],
                              translation.values[k * 3 + 2]);
                // The turns follow the order of the rotation elements that add_joint writes, so
                // both styles pose a joint alike.
                mat_rotate(m, p.turn_z * DEGREES, 0, 0, 1);
                mat_rotate(m, p.turn_y * DEGREES, 0, 1, 0);
                mat_rotate(m, p.turn_x * DEGREES, 1, 0, 0);
                mat_multiply(m, p.extra);
                mat_scale(m, p.scale.x, p.scale.y, p.scale.z);
                matrix.values.insert(matrix.values.end(), m.m, m.m + 16);
            }
            document.channels.push_back(matrix);
            continue;
        }
        document.channels.push_back(translation);
        if (style == JOINT_TRANSLATION) continue;
        // Only the axes and the scale that move get a channel.
        const struct {
            DAE_CHANNEL_KIND kind;
            float JOINT_POSE::*angle;
        } turns[] = {{DAE_ROTATION_Z, &JOINT_POSE::turn_z},
                     {DAE_ROTATION_Y, &JOINT_POSE::turn_y},
                     {DAE_ROTATION_X, &JOINT_POSE::turn_x}};
        for (const auto &turn : turns) {
            DAE_CHANNEL channel{int(j), turn.kind, {}};
            bool moves = false;
            for (const JOINT_POSE &p : poses) {
                channel.values.push_back(p.*turn.angle);
                // An axis that is zero at every key can be dropped because the node's rest
                // rotation is already zero; one nonzero key keeps the whole channel.
                moves |= p.*turn.angle != 0;
            }
            if (moves) document.channels.push_back(channel);
        }
        DAE_CHANNEL scale{int(j), DAE_SCALE, {}};
        bool scales = false;
        for (const JOINT_POSE &p : poses) {
            scale.values.insert(scale.values.end(), {p.scale.x, p.scale.y, p.scale.z});
            scales |= p.scale.x != 1 || p.scale.y != 1 || p.scale.z != 1;
        }
        if (scales) document.channels.push_back(scale);
    }
}

// Moves the builder's contents out, so call it once, after binding. The returned reference points
// into figure, which must outlive its use.
DAE_DOCUMENT &figure_document(FIGURE &figure) {
    DAE_DOCUMENT &document = figure.document;
    document.mesh = std::move(figure.builder.mesh);
    document.influences = std::move(figure.builder.influences);
    document.bind_shape = turn_about_z(document.joints[0].rest.rotations[0].degrees);
    return document;
}
