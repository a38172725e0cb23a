/*
 * Builds a person in two passes: first the whole skeleton at fixed coordinates, then the surfaces
 * around it, each bound to its joints as soon as it is added. The joint indices collected in the
 * first pass name the binding targets in the second, which also reads joint positions and finger
 * tips back from the figure. Joints therefore have to exist before the mesh that uses them.
 * Coordinates have z up, the face towards -y and the left side at +x.
 */
#include "humanoid.h"

#include <algorithm>

// A round limb whose radius shrinks from a to b. The default end exponent makes ends slightly
// blunter than an ellipsoid's.
static SEGMENT_SHAPE limb(VEC3 a, VEC3 b, float radius, float taper, float end_exponent = 2.6f) {
    SEGMENT_SHAPE shape;
    shape.a = a;
    shape.b = b;
    shape.rx = shape.ry = radius;
    shape.taper = taper;
    shape.end_exponent = end_exponent;
    return shape;
}

HUMANOID add_humanoid(FIGURE &figure, const std::string &prefix, const HUMANOID_LOOK &look,
                      const std::function<JOINT_STYLE(const std::string &role)> &style) {
    HUMANOID h;
    // Adds a joint and returns its index for use as a later parent. The pelvis hangs from index 0;
    // each other joint names one added before it, so the order of these calls matters.
    auto joint = [&](const std::string &role, int parent, VEC3 position) {
        return add_joint(figure, prefix + "_" + role, parent, position, style(role));
    };
    h.pelvis = joint("Pelvis", 0, {0, 0, 82});
    h.spine = joint("Spine", h.pelvis, {0, 0, 96});
    h.chest = joint("Chest", h.spine, {0, 0, 112});
    h.neck = joint("Neck", h.chest, {0, 0, 131});
    h.head = joint("Head", h.neck, {0, 0, 139});
    set_tip(figure, h.head, {0, 0, 166});
    if (look.belly) {
        h.belly = joint("Belly", h.spine, {0, -4, 96});
        // The belly's tip coincides with the joint itself, so it has no length of its own. Without
        // a belly the index stays -1, which is why the mesh pass tests the same flag.
        set_tip(figure, h.belly, {0, -4, 96});
    }
    const char *side_names[2] = {"L_", "R_"};
    for (int s = 0; s < 2; s++) {
        // Both sides share one set of numbers, mirrored in x: the upper arms start at 17 and -17.
        const float x = s ? -1.0f : 1.0f;
        const std::string side = side_names[s];
        h.upper_arm[s] = joint(side + "UpperArm", h.chest, {17 * x, 0, 126});
        h.forearm[s] = joint(side + "Forearm", h.upper_arm[s], {19.5f * x, 0.5f, 101});
        h.hand[s] = joint(side + "Hand", h.forearm[s], {20.5f * x, 0, 79});
        set_tip(figure, h.hand[s], {20.5f * x, 0, 69});
        h.thigh[s] = joint(side + "Thigh", h.pelvis, {9 * x, 0, 79});
        h.calf[s] = joint(side + "Calf", h.thigh[s], {10 * x, -1, 44});
        h.foot[s] = joint(side + "Foot", h.calf[s], {10 * x, 0, 8});
        set_tip(figure, h.foot[s], {10 * x, -14, 3});
        if (look.fingers) {
            // Thumb forward and inward, the four fingers in a row across the hand's front edge.
            const VEC3 bases[5] = {{18.0f * x, -3.2f, 74},
                                   {19.0f * x, -2.2f, 70},
                                   {20.5f * x, -0.7f, 69.5f},
                                   {22.0f * x, 0.8f, 70},
                                   {23.0f * x, 2.0f, 71}};
            const float lengths[5] = {3.5f, 4.2f, 4.6f, 4.3f, 3.4f};
            for (int f = 0; f < 5; f++) {
                const std::string name = side + "Finger" + std::to_string(f);
                const VEC3 base = bases[f];
                // Only the thumb slants, one unit towards the body for either sign of x. The left
                // thumb runs from (18, -3.2, 74) to (17, -3.2, 70.5), and its tip is 2.8 lower, at
                // z = 67.7.
                const VEC3 middle = base + VEC3{f == 0 ? -1.0f * x : 0.0f, 0, -lengths[f]};
                const int first = joint(name + "a", h.hand[s], base);
                const int second = joint(name + "b", first, middle);
                set_tip(figure, second, middle + VEC3{0, 0, -lengths[f] * 0.8f});
                // Finger f occupies entries 2f and 2f + 1; the mesh loop below relies on these
                // pairs.
                h.fingers[s].insert(h.fingers[s].end(), {first, second});
            }
        }
    }

    MESH_BUILDER &b = figure.builder;
    const UV_RECT shirt = swatch(look.shirt), trousers = swatch(look.trousers), skin = swatch(SWATCH_SKIN);
    // With a skirt the legs turn to skin and the hips take the shirt's colour, so no trousers
    // show.
    const UV_RECT legs = look.skirt ? skin : trousers;
    // Torso: hips, waist, chest, with the arms' roots blended into the shoulders.
    bind_blend(figure, add_ellipsoid(b, 0, {0, 0, 84}, {15.5f, 10.5f, 11}, 24, 14, look.skirt ? shirt : trousers),
               {h.pelvis, h.spine, h.thigh[0], h.thigh[1]});
    bind_blend(figure, add_ellipsoid(b, 0, {0, 0, 98}, {14, 10, 12}, 24, 14, shirt), {h.pelvis, h.spine, h.chest});
    bind_blend(figure, add_ellipsoid(b, 0, {0, 0, 116}, {18, 11, 14}, 24, 16, shirt),
               {h.spine, h.chest, h.neck, h.upper_arm[0], h.upper_arm[1]});
    if (look.belly) {
        // The paunch follows its joint at the front and the spine where it meets the body.
        const int belly = h.belly, spine = h.spine;
        // The weight rises smoothly from 0 at y = -2 to 1 at y = -12, and the two weights add up
        // to 1 everywhere. At y = -4.5, front is 0.25 and the belly gets about 0.16, the spine
        // 0.84.
        bind_with(figure, add_ellipsoid(b, 0, {0, -6, 95}, {18, 15, 16}, 24, 16, shirt), [belly, spine](VEC3 p) {
            const float front = std::clamp((-p.y - 2) / 10, 0.0f, 1.0f);
            const float w = front * front * (3 - 2 * front);
            return std::vector<DAE_INFLUENCE>{{spine, 1 - w}, {belly, w}};
        });
    }
    // The neck overlaps both neighbours, as the chest reaches up to z = 130 and the head down to
    // 136, so bending opens no gap. The higher end exponent keeps it close to a cylinder.
    bind_blend(figure, add_segment(b, 0, limb({0, 0, 125}, {0, 0, 141}, 5.5f, 0.9f, 4), 16, 8, skin),
               {h.chest, h.neck, h.head});
    // Head and face.
    bind_rigid(figure, add_ellipsoid(b, 0, {0, -1, 151}, {13, 13.5f, 15}, 28, 20, skin), h.head);
    for (int s = 0; s < 2; s++) {
        const float x = s ? -5.0f : 5.0f;
        bind_rigid(figure, add_ellipsoid(b, 0, {x, -12.4f, 153}, {2.8f, 1.8f, 3.4f}, 12, 8, swatch(SWATCH_WHITE)),
                   h.head);
        // The pupil reaches y = -14.7, half a unit in front of the white's -14.2, so it shows
        // instead of being buried.
        bind_rigid(figure, add_ellipsoid(b, 0, {x, -13.9f, 152.5f}, {1.4f, 0.8f, 1.8f}, 10, 6, swatch(SWATCH_BLACK)),
                   h.head);
    }
    bind_rigid(figure, add_ellipsoid(b, 0, {0, -14.6f, 147}, {2.2f, 2.4f, 2.6f}, 12, 8, skin), h.head);
    bind_rigid(figure, add_ellipsoid(b, 0, {0, -12.6f, 142}, {4.2f, 1.2f, 1.2f}, 12, 6, swatch(SWATCH_LIPS)), h.head);
    // The hair is a second shell, slightly wider and higher than the head but set back: its front
    // ends at y = -11.8 while the face reaches -14.5, which leaves the face uncovered.
    bind_rigid(figure, add_ellipsoid(b, 0, {0, 1.8f, 155}, {13.8f, 13.6f, 12.4f}, 28, 16, swatch(look.hair)), h.head);
    if (look.long_hair)
        bind_blend(figure, add_ellipsoid(b, 0, {0, 6, 140}, {13, 7, 16}, 20, 12, swatch(look.hair)), {h.head, h.neck});
    // Arms and legs.
    for (int s = 0; s < 2; s++) {
        const float x = s ? -1.0f : 1.0f;
        const VEC3 shoulder = figure.positions[size_t(h.upper_arm[s])], elbow = figure.positions[size_t(h.forearm[s])];
        const VEC3 wrist = figure.positions[size_t(h.hand[s])];
        // The sleeve starts inward of and above the shoulder joint to run into the chest. It
        // narrows to 5.4 * 0.85 = 4.59 at the elbow, where the forearm begins with 4.6; thigh and
        // calf meet in the same way, at 5.7 and 5.8.
        bind_blend(figure, add_segment(b, 0, limb(shoulder + VEC3{-1.5f * x, 0, 3}, elbow, 5.4f, 0.85f), 16, 12, shirt),
                   {h.chest, h.upper_arm[s], h.forearm[s]});
        bind_blend(figure, add_segment(b, 0, limb(elbow, wrist, 4.6f, 0.75f), 16, 12, skin),
                   {h.upper_arm[s], h.forearm[s], h.hand[s]});
        if (look.fingers) {
            // The palm spans z from 69.5 to 79.5, so the finger bases start inside it or at its
            // lower edge.
            bind_blend(figure, add_ellipsoid(b, 0, wrist + VEC3{0, -0.4f, -4.5f}, {2.2f, 4.2f, 5}, 14, 10, skin),
                       {h.forearm[s], h.hand[s]});
            for (size_t f = 0; f < h.fingers[s].size(); f += 2) {
                const int first = h.fingers[s][f], second = h.fingers[s][f + 1];
                const VEC3 base = figure.positions[size_t(first)], middle = figure.positions[size_t(second)];
                const VEC3 tip = figure.tips[size_t(second)];
                bind_blend(figure, add_segment(b, 0, limb(base, middle, 1.2f, 0.9f), 8, 6, skin),
                           {h.hand[s], first, second});
                bind_blend(figure, add_segment(b, 0, limb(middle, tip, 1.05f, 0.8f), 8, 6, skin), {first, second});
            }
        } else {
            // The mitten starts above the wrist to overlap the forearm and ends 11 below it, near
            // where fingers would.
            bind_blend(
                figure,
                add_segment(b, 0, limb(wrist + VEC3{0, 0, 1}, wrist + VEC3{0, -0.5f, -11}, 4.2f, 0.8f), 14, 10, skin),
                {h.forearm[s], h.hand[s]});
        }
        const VEC3 hip = figure.positions[size_t(h.thigh[s])], knee = figure.positions[size_t(h.calf[s])];
        const VEC3 ankle = figure.positions[size_t(h.foot[s])];
        bind_blend(figure, add_segment(b, 0, limb(hip + VEC3{0, 0, 4}, knee, 7.6f, 0.75f), 16, 12, legs),
                   {h.pelvis, h.thigh[s], h.calf[s]});
        bind_blend(figure, add_segment(b, 0, limb(knee, ankle + VEC3{0, 0, 2}, 5.8f, 0.7f), 16, 12, legs),
                   {h.thigh[s], h.calf[s], h.foot[s]});
        // The shoe's axis runs from heel to toe, so rx is its width and ry its height. Lowering ry
        // to 4 keeps the sole just above z = 0; with 5 it would dip below.
        SEGMENT_SHAPE shoe = limb({10 * x, 5, 4.5f}, {10 * x, -15, 4}, 5, 0.9f, 3);
        shoe.ry = 4;
        bind_blend(figure, add_segment(b, 0, shoe, 16, 10, swatch(SWATCH_SHOE)), {h.calf[s], h.foot[s]});
    }
    return h;
}
