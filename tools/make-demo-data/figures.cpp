// The five simple animated figures of the demo, each a document with a skin controller and an
// animation, baked into "data/PruebaAnimacion - <name>.DAE.bin":
//   AprietaBarriga                 squeezes its belly in and lets it out, hands pressing on it
//   AumentaCabeza                  its head swells to nearly twice its size and back
//   SaludaYEstiraFalda             raises an arm and waves while her skirt flares and stretches
//   TuboCuadrado                   a square tube of nine joints bending to and fro
//   MuchosJointsPeroSoloSeMueveEnX 38 joints, fingers included, every one keyed by translation,
//                                  and only their x moves
#include "bake.h"
#include "figures.h"
#include "files.h"
#include "humanoid.h"
#include "make_demo_data.h"

// All the figures share this one material; its image is the palette that write_figures saves
// beside the documents.
static DAE_MATERIAL palette_material() {
    DAE_MATERIAL material;
    material.name = "Figura";
    material.image = PALETTE_FILE;
    return material;
}

static FIGURE belly_squeeze() {
    FIGURE figure = figure_new("AprietaBarriga", "Barriga", facing_yaw({-14, -20, 90}));
    HUMANOID_LOOK look;
    look.shirt = SWATCH_ORANGE;
    look.belly = true;
    // Picks each joint's style by role. A role missing from the list stays still, so animate never
    // asks for its pose and a turn set for it below would have no effect.
    const HUMANOID h = add_humanoid(figure, "Barriga", look, [](const std::string &role) {
        for (const char *moving : {"Belly", "Spine", "Head", "L_UpperArm", "R_UpperArm", "L_Forearm", "R_Forearm"})
            if (role == moving) return JOINT_TRS;
        return JOINT_STILL;
    });
    animate(figure, FIGURE_KEYS, [h](int j, float phase) {
        const float a = swell(phase);
        JOINT_POSE p;
        if (j == h.belly) {
            // The figure faces -Y, so y is the depth of the belly. At a = 1 it is half as deep,
            // 0.85 as wide and 1.06 as tall, and the move of 2 shifts it towards the back.
            p.scale = {1 - 0.15f * a, 1 - 0.5f * a, 1 + 0.06f * a};
            p.move = {0, 2 * a, 0};
        }
        // A negative turn about x tips the upper end towards -Y, so spine and head bend forward
        // over the belly.
        if (j == h.spine) p.turn_x = -7 * a;
        if (j == h.head) p.turn_x = -16 * a;
        for (int s = 0; s < 2; s++) {
            const float x = s ? -1.0f : 1.0f;
            // The hands rest on the paunch and push it in.
            if (j == h.upper_arm[s]) {
                // Turns about x are the same for both arms, while turns about y take the sign x to
                // mirror left and right. As a goes from 0 to 1 the upper arm eases from 14 degrees
                // to 0 and the forearm bends from 36 to 44.
                p.turn_x = 14 * (1 - a);
                p.turn_y = -22 * x;
            }
            if (j == h.forearm[s]) p.turn_x = 36 + 8 * a;
        }
        return p;
    });
    return figure;
}

static FIGURE growing_head() {
    FIGURE figure = figure_new("AumentaCabeza", "Cabeza", facing_yaw({-3, -20, 90}));
    HUMANOID_LOOK look;
    look.shirt = SWATCH_GREEN;
    const HUMANOID h = add_humanoid(figure, "Cabeza", look, [](const std::string &role) {
        // These two get whole-matrix channels, so their scale and turns are baked together into 16
        // values a key.
        if (role == "Head" || role == "Neck") return JOINT_MATRIX;
        for (const char *moving : {"L_UpperArm", "R_UpperArm", "L_Forearm", "R_Forearm"})
            if (role == moving) return JOINT_TRS;
        return JOINT_STILL;
    });
    animate(figure, FIGURE_KEYS, [h](int j, float phase) {
        const float g = swell(phase);
        JOINT_POSE p;
        if (j == h.head) {
            p.scale = VEC3{1, 1, 1} * (1 + 0.9f * g);
            // The shake runs twice a loop and is multiplied by g, so it fades out as the head
            // returns to its own size.
            p.turn_y = 6 * std::sin(TWO_PI * 2 * phase) * g;
        }
        if (j == h.neck) p.turn_x = 5 * std::sin(TWO_PI * phase);
        for (int s = 0; s < 2; s++) {
            const float x = s ? -1.0f : 1.0f;
            if (j == h.upper_arm[s]) p.turn_y = 35 * g * x;
            if (j == h.forearm[s]) p.turn_y = 25 * g * x;
        }
        return p;
    });
    return figure;
}

static FIGURE wave_and_skirt() {
    FIGURE figure = figure_new("SaludaYEstiraFalda", "Falda", facing_yaw({3, -20, -90}));
    HUMANOID_LOOK look;
    look.shirt = SWATCH_YELLOW;
    look.skirt = true;
    look.long_hair = true;
    const HUMANOID h = add_humanoid(figure, "Falda", look, [](const std::string &role) {
        for (const char *moving : {"R_UpperArm", "R_Forearm", "R_Hand"})
            if (role == moving) return JOINT_TRS;
        return JOINT_STILL;
    });
    // Six skirt bones from the waist down to the hem, all around.
    const int bones = 6;
    const float waist = 94, hem = 52, waist_radius = 12, hem_radius = 27;
    std::vector<int> skirt;
    for (int i = 0; i < bones; i++) {
        const float angle = TWO_PI * float(i) / bones;
        const VEC3 out{std::cos(angle), std::sin(angle), 0};
        // Bones stand 60 degrees apart, each running from radius 12 at z = 92 to radius 27 at z =
        // 52. They use JOINT_MATRIX because the pose below needs extra, which the other styles
        // ignore.
        const int bone = add_joint(figure, "Falda_Skirt" + std::to_string(i), h.pelvis,
                                   out * waist_radius + VEC3{0, 0, waist - 2}, JOINT_MATRIX);
        // The bone has no child to supply a tip, and the pose function takes its stretch direction
        // from this one.
        set_tip(figure, bone, out * hem_radius + VEC3{0, 0, hem});
        skirt.push_back(bone);
    }
    SEGMENT_SHAPE shape;
    shape.a = {0, 0, waist + 1};
    shape.b = {0, 0, hem};
    shape.rx = shape.ry = 13.5f;
    // The ratio is 2, matching the hem to the radius of the bone tips.
    shape.taper = hem_radius / 13.5f;
    shape.end_exponent = 10;
    const int pelvis = h.pelvis;
    bind_with(figure, add_segment(figure.builder, 0, shape, 36, 16, swatch(SWATCH_SKIRT)), [&](VEC3 p) {
        // Down from the waist the skirt passes from the pelvis to the two nearest bones around it.
        const float down = ease((waist - p.z) / (waist - hem) * 3);
        // Converts the angle into bone steps: -30 degrees gives -0.5, wrapped to 5.5, so bones 5
        // and 0 share the vertex equally. The modulo closes the ring.
        float around = std::atan2(p.y, p.x) / TWO_PI * bones;
        if (around < 0) around += bones;
        const int first = int(around) % bones, second = (first + 1) % bones;
        const float t = around - std::floor(around);
        std::vector<DAE_INFLUENCE> influences;
        // The shares 1 - down, down * (1 - t) and down * t sum to 1; the tests leave out a side
        // that has no weight.
        if (down < 1) influences.push_back({pelvis, 1 - down});
        if (down > 0) {
            influences.push_back({skirt[size_t(first)], down * (1 - t)});
            influences.push_back({skirt[size_t(second)], down * t});
        }
        return influences;
    });
    animate(figure, FIGURE_KEYS, [&, h](int j, float phase) {
        JOINT_POSE p;
        // One ramp raises the arm over the first 0.15 of the loop and the other lowers it over the
        // last 0.15. Their product is the same at both ends, so the loop closes.
        const float up = ease(phase / 0.15f) * ease((1 - phase) / 0.15f);
        const float wave = std::sin(TWO_PI * 3 * phase);
        if (j == h.upper_arm[1]) p.turn_y = -80 * up;
        // With up at 1 the forearm swings between 47 and 103 degrees, and the hand adds its turn
        // in the same sense.
        if (j == h.forearm[1]) p.turn_y = -(75 + 28 * wave) * up;
        if (j == h.hand[1]) p.turn_y = -12 * wave * up;
        for (int i = 0; i < bones; i++) {
            if (j != skirt[size_t(i)]) continue;
            // Flare out about the waist's tangent and stretch along the bone.
            const float f = swell(phase, 2);
            const float angle = TWO_PI * float(i) / bones;
            // The axis is the waist's tangent at this bone. For bone 0 it is +Y, about which a
            // positive turn carries the hanging end towards +X, outwards.
            p.extra = mat_rotation(20 * f * 3.14159265f / 180, -std::sin(angle), std::cos(angle), 0);
            const VEC3 d = normalized(figure.tips[size_t(j)] - figure.positions[size_t(j)]);
            const float along[3] = {d.x, d.y, d.z};
            MATRIX stretch;
            // Builds the identity plus 0.3 * f times the outer product of d with itself: lengths
            // along the bone grow to 1.3 times at f = 1, and those across it stay the same.
            for (int c = 0; c < 3; c++)
                for (int r = 0; r < 3; r++)
                    stretch[4 * c + r] = (r == c ? 1.0f : 0.0f) + 0.3f * f * along[r] * along[c];
            // The stretch goes in after the rotation so that it acts on the mesh first, while the
            // bone still points along d.
            mat_multiply(p.extra, stretch);
        }
        return p;
    });
    return figure;
}

static FIGURE square_tube() {
    FIGURE figure = figure_new("TuboCuadrado", "Tubo", facing_yaw({14, -20, 0}));
    const int joints = 9;
    const float height = 150;
    std::vector<int> chain;
    // Joints stand 150 / 8 = 18.75 apart, each the child of the one before and the first hanging
    // from the placement joint. The last has no child, so its tip is set by hand.
    for (int k = 0; k < joints; k++)
        chain.push_back(add_joint(figure, "Tubo_" + std::to_string(k), k ? chain.back() : 0,
                                  {0, 0, height * float(k) / (joints - 1)}, k < joints - 1 ? JOINT_TRS : JOINT_STILL));
    set_tip(figure, chain.back(), {0, 0, height + 10});
    SEGMENT_SHAPE tube;
    tube.a = {0, 0, 0};
    tube.b = {0, 0, height};
    tube.rx = tube.ry = 15;
    tube.section_exponent = 10;
    tube.end_exponent = 14;
    // Every bone of the chain reaches every vertex, most of them faintly.
    bind_blend(figure, add_segment(figure.builder, 0, tube, 40, 64, swatch(SWATCH_BANDS)), chain);
    animate(figure, FIGURE_KEYS, [chain](int j, float phase) {
        JOINT_POSE p;
        if (j != chain.back()) {
            // Turns add up along the chain: at phase 0.25 eight joints of 11 degrees bend the top
            // by 88, while the turn about x, running twice as fast, passes through zero.
            p.turn_y = 11 * std::sin(TWO_PI * phase);
            p.turn_x = 4 * std::sin(TWO_PI * 2 * phase);
        }
        return p;
    });
    return figure;
}

static FIGURE many_joints() {
    FIGURE figure = figure_new("MuchosJointsPeroSoloSeMueveEnX", "Muchos", facing_yaw({18, -2, 0}));
    HUMANOID_LOOK look;
    look.shirt = SWATCH_RED;
    look.fingers = true;
    const HUMANOID h = add_humanoid(figure, "Muchos", look, [](const std::string &) { return JOINT_TRANSLATION; });
    animate(figure, FIGURE_KEYS, [h](int j, float phase) {
        const float s = std::sin(TWO_PI * phase);
        JOINT_POSE p;
        float x = 0;
        if (j == h.pelvis) x = 18 * s;
        if (j == h.chest) x = -9 * s;
        // The offsets of 1 here and f for the fingers only shift the start. Each sine runs a whole
        // number of cycles, so the last key still equals the first.
        if (j == h.head) x = 6 * std::sin(TWO_PI * phase + 1);
        for (int side = 0; side < 2; side++) {
            // A child inherits its parent's move, so -18 * s cancels the pelvis's 18 * s.
            if (j == h.thigh[side]) x = -18 * s; // the feet stay where they are
            if (j == h.hand[side]) x = 8 * std::sin(TWO_PI * 2 * phase);
            for (size_t f = 0; f < h.fingers[side].size(); f++)
                if (j == h.fingers[side][f]) x = 1.2f * std::sin(TWO_PI * 4 * phase + float(f));
        }
        p.move = {x, 0, 0};
        return p;
    });
    return figure;
}

bool write_figures() {
    if (!canvas_write_png(palette_texture(), std::string("data/") + PALETTE_FILE)) return false;
    bool all = true;
    for (FIGURE (*make)() : {belly_squeeze, growing_head, wave_and_skirt, square_tube, many_joints}) {
        // Must live until the bake is done, because document refers into it.
        FIGURE figure = make();
        DAE_DOCUMENT &document = figure_document(figure);
        // Becomes index 0, the default material of a triangle group.
        document.materials.push_back(palette_material());
        all &= bake_document("data/PruebaAnimacion - " + document.name + ".DAE", document);
    }
    // write_spartan stands first so that it runs even after a figure has failed; likewise, &= lets
    // the loop go on and still remember the failure.
    return write_spartan() && all;
}
