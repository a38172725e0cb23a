// "data/old/Spartan/Spartan.DAE.bin": a hoplite of about 2.25 m to the top of his crest, larger than
// the other figures, in a bronze helmet with cheek guards and a horsehair crest, bronze cuirass and
// greaves, a crimson tunic and cape, leather straps and sandals, with a round shield on his left
// arm and a spear upright in his right hand. Two materials, each with its own image beside the
// model: cloth, skin, leather and wood in "Spartan.png", the bronze parts in "Spartan_bronce.png".
// His idle loop: breathing, a slow sway, a look around, the cape stirring, shield and spear
// shifting a little in his grip. Items are modelled in the frame of the joint that holds them.
#include "bake.h"
#include "canvas.h"
#include "figures.h"
#include "files.h"
#include "make_demo_data.h"
#include "palette.h"

// Builds the hoplite as one skinned, animated mesh and writes it with its two texture images.
// write_spartan drives the work in a fixed order: add_skeleton creates the joints, the add_
// functions then model each part around the stored joint positions and bind it to those joints,
// and animate samples idle_pose for the motion. SPARTAN_JOINTS carries the joint indices between
// these steps. The cell enums tie the two sides of the texturing together: the same index says
// where a pattern is painted and which rectangle a part is mapped to.
static const char *const FOLDER = "data/old/Spartan/";

// Cells of the two images: a 4 x 4 grid of 128 px in the cloth image, 2 x 2 in the bronze one.
enum CLOTH_CELL {
    SKIN,
    CRIMSON,
    LEATHER,
    WOOD,
    CREST,
    PTERUGES,
    DARK,
    WHITE,
    CAPE
};
enum BRONZE_CELL {
    POLISHED,
    SHIELD_FACE,
    DARK_BRONZE,
    STEEL
};

// Texture rectangle of one cell, shrunk on all sides by inset pixels so that neighbouring cells do
// not bleed in. The factor 4 / per_row makes inset mean the same in both images: 8 gives 8/512 in
// the cloth image and 16/512 = 8/256 in the bronze one. Rows count from the top of the image while
// v runs upwards, hence the 1 - row. CRIMSON (index 1, 4 per row) gives u 0.266 to 0.484 and v
// 0.766 to 0.984.
static UV_RECT cell(int index, int per_row, int inset) {
    const float size = 1.0f / float(per_row), pad = float(inset) / 512.0f * 4 / float(per_row);
    const int column = index % per_row, row = index / per_row;
    return UV_RECT{column * size + pad, 1 - (row + 1) * size + pad, (column + 1) * size - pad, 1 - row * size - pad};
}
static UV_RECT cloth(CLOTH_CELL c) { return cell(c, 4, 8); }
static UV_RECT bronze(BRONZE_CELL c) { return cell(c, 2, 8); }

// Paints one cell per CLOTH_CELL value. The nine values fill the first two rows and the first cell
// of the third; the rest of the canvas keeps the default colour and no part is mapped there.
static CANVAS cloth_texture() {
    CANVAS canvas = canvas_new(512, 512, COLOR{});
    // Shaders receive coordinates local to their cell, 0 to 128 from its top left corner, so a
    // pattern does not depend on where its cell lies. The index must match the one given to
    // cloth(), since both derive the column and row from it.
    auto paint_cell = [&](int index, const std::function<COLOR(float x, float y)> &shade) {
        const float x0 = float(index % 4) * 128, y0 = float(index / 4) * 128;
        canvas_paint(
            canvas, x0, y0, x0 + 128, y0 + 128, [](float, float) { return true; },
            [&](float x, float y) { return shade(x - x0, y - y0); });
    };
    paint_cell(SKIN, [](float x, float y) {
        return scaled(COLOR{0.78f, 0.52f, 0.40f, 1}, 0.92f + 0.12f * fractal_noise(x * 0.1f, y * 0.1f, 21, 3));
    });
    // Makes a woven-cloth shader: wavy vertical folds, a one-pixel checkerboard alternating
    // between 0.95 and 1, and blotchy noise. Base and seed are captured by value because the
    // returned lambda outlives this call.
    auto cloth_shade = [](COLOR base, uint32_t seed) {
        return [base, seed](float x, float y) {
            const float folds = 0.85f + 0.15f * std::sin(x * 0.15f + 2 * value_noise(x * 0.05f, y * 0.02f, seed));
            const float weave = 0.95f + 0.05f * float((int(x) + int(y)) % 2);
            return scaled(base, folds * weave * (0.9f + 0.15f * fractal_noise(x * 0.2f, y * 0.2f, seed + 1, 2)));
        };
    };
    paint_cell(CRIMSON, cloth_shade(COLOR{0.62f, 0.08f, 0.08f, 1}, 31));
    paint_cell(LEATHER, [](float x, float y) {
        return scaled(COLOR{0.45f, 0.28f, 0.14f, 1}, 0.8f + 0.3f * fractal_noise(x * 0.3f, y * 0.3f, 41, 3));
    });
    paint_cell(WOOD, [](float x, float y) {
        const float grain = std::sin(x * 0.9f + 3 * value_noise(x * 0.05f, y * 0.03f, 51));
        return scaled(COLOR{0.56f, 0.38f, 0.20f, 1}, 0.85f + 0.12f * grain);
    });
    paint_cell(CREST, [](float x, float y) {
        // The noise runs forty times faster across x than along y, which stretches it into long
        // strands down the cell.
        const float strands = 0.7f + 0.3f * value_noise(x * 0.8f, y * 0.02f, 61);
        return scaled(COLOR{0.75f, 0.09f, 0.07f, 1}, strands);
    });
    paint_cell(PTERUGES, [](float x, float y) {
        // Strips are 16 px wide, so eight fit the 128 px cell exactly. Odd ones are darker, and
        // the first 1.5 px of each is darkened further as the gap between strips.
        const int strip = int(x) / 16;
        const float edge = std::fmod(x, 16.0f);
        COLOR c = scaled(COLOR{0.50f, 0.32f, 0.16f, 1}, strip % 2 ? 0.85f : 1.0f);
        if (edge < 1.5f) c = scaled(c, 0.4f);
        // Each stud is centred in its strip at y 113 to 119. The inset of cloth() leaves only y 8
        // to 120 in use, so a stud moved much lower would be cut off.
        if (y > 108 && std::fabs(edge - 8) < 3 && std::fabs(y - 116) < 3) c = COLOR{0.85f, 0.65f, 0.3f, 1}; // studs
        return scaled(c, 0.9f + 0.15f * fractal_noise(x * 0.3f, y * 0.3f, 71, 2));
    });
    paint_cell(DARK, [](float x, float y) {
        return scaled(COLOR{0.16f, 0.10f, 0.07f, 1}, 0.8f + 0.4f * value_noise(x * 0.7f, y * 0.15f, 81));
    });
    paint_cell(WHITE, [](float, float) { return COLOR{0.92f, 0.90f, 0.86f, 1}; });
    const auto cape = cloth_shade(COLOR{0.58f, 0.06f, 0.07f, 1}, 91);
    paint_cell(CAPE, [cape](float x, float y) { // a gold-brown border along the top and bottom edges
        // With 8 px inset on each side, the border seen at the top is the bright y 8 to 10
        // followed by the dimmer 10 to 14, and the same mirrored at the bottom.
        if (y < 14 || y > 114) return scaled(COLOR{0.62f, 0.45f, 0.15f, 1}, (y < 10 || y > 118) ? 1.0f : 0.7f);
        return cape(x, y);
    });
    // Applied once over the finished canvas, so the colours above are written at the brightness
    // meant.
    for (COLOR &c : canvas.pixels) c = scaled(c, LIT_SURFACE);
    return canvas;
}

static CANVAS bronze_texture() {
    CANVAS canvas = canvas_new(256, 256, COLOR{});
    const COLOR metal{0.86f, 0.64f, 0.24f, 1};
    // Shared metal shader: noise for the dents plus wavy horizontal streaks, both as factors on
    // the base colour. Each cell passes its own seed so that the patterns differ.
    auto hammered = [](COLOR base, float x, float y, uint32_t seed) {
        const float dents = fractal_noise(x * 0.25f, y * 0.25f, seed, 3);
        const float streak = 0.5f + 0.5f * std::sin(y * 0.12f + 4 * value_noise(x * 0.03f, y * 0.03f, seed + 5));
        return scaled(base, 0.78f + 0.25f * dents + 0.12f * streak);
    };
    auto paint_cell = [&](int index, const std::function<COLOR(float x, float y)> &shade) {
        const float x0 = float(index % 2) * 128, y0 = float(index / 2) * 128;
        canvas_paint(
            canvas, x0, y0, x0 + 128, y0 + 128, [](float, float) { return true; },
            [&](float x, float y) { return shade(x - x0, y - y0); });
    };
    paint_cell(POLISHED, [&](float x, float y) { return hammered(metal, x, y, 101); });
    paint_cell(SHIELD_FACE, [&](float x, float y) {
        // The face of the shield, mapped flat: a darker rim and a red lambda on the bronze.
        const float dx = x - 64, dy = y - 64, r = std::sqrt(dx * dx + dy * dy);
        COLOR c = hammered(metal, x, y, 111);
        if (r > 52) c = scaled(c, 0.75f);
        const float arm = 7;
        // True within arm pixels of the segment from (x0, y0) to (x1, y1). The point is projected
        // on the line, t is clamped to 0..1 so that the ends come out round, and squared distances
        // are compared to avoid a root. The strokes are therefore 14 px wide.
        auto near_line = [&](float x0, float y0, float x1, float y1) {
            const float lx = x1 - x0, ly = y1 - y0;
            const float t = std::clamp(((x - x0) * lx + (y - y0) * ly) / (lx * lx + ly * ly), 0.0f, 1.0f);
            const float px = x0 + lx * t - x, py = y0 + ly * t - y;
            return px * px + py * py < arm * arm;
        };
        if (near_line(64, 26, 36, 98) || near_line(64, 26, 92, 98)) c = COLOR{0.62f, 0.06f, 0.05f, 1};
        return c;
    });
    paint_cell(DARK_BRONZE, [&](float x, float y) { return hammered(scaled(metal, 0.72f), x, y, 121); });
    paint_cell(STEEL, [&](float x, float y) {
        return scaled(COLOR{0.70f, 0.72f, 0.75f, 1}, 0.85f + 0.2f * value_noise(x * 0.1f, y * 0.6f, 131));
    });
    for (COLOR &c : canvas.pixels) c = scaled(c, LIT_SURFACE);
    return canvas;
}

// Indices into document.materials; write_spartan must list the materials in this same order.
enum {
    CLOTH_MATERIAL = 0,
    BRONZE_MATERIAL = 1
};

// Shorthand for filling a SEGMENT_SHAPE from a to b. The default side is the x axis; the shield,
// whose own axis runs along x, has to pass another direction.
static SEGMENT_SHAPE shape(VEC3 a, VEC3 b, float rx, float ry, float taper = 1, float end = 2.6f,
                           VEC3 side = {1, 0, 0}) {
    SEGMENT_SHAPE s;
    s.a = a;
    s.b = b;
    s.rx = rx;
    s.ry = ry;
    s.taper = taper;
    s.end_exponent = end;
    s.side = side;
    return s;
}

// Joint indices as returned by add_joint. In the paired arrays 0 is his left, at positive x, and 1
// his right; cape runs from the shoulders down.
struct SPARTAN_JOINTS {
    int pelvis, spine, chest, neck, head;
    int upper_arm[2], forearm[2], hand[2], thigh[2], calf[2], foot[2];
    int cape[4];
};

// Positions are absolute model coordinates in the rest pose, in centimetres with z up and the
// figure facing -y, not offsets from the parent. Parents are added first because children need
// their index. The JOINT_STILL joints are exactly those idle_pose leaves at the default pose, so
// keep the two in step.
static SPARTAN_JOINTS add_skeleton(FIGURE &f) {
    SPARTAN_JOINTS j;
    j.pelvis = add_joint(f, "Spartan_Pelvis", 0, {0, 0, 108}, JOINT_TRS);
    j.spine = add_joint(f, "Spartan_Spine", j.pelvis, {0, 0, 126}, JOINT_TRS);
    j.chest = add_joint(f, "Spartan_Chest", j.spine, {0, 0, 148}, JOINT_MATRIX);
    j.neck = add_joint(f, "Spartan_Neck", j.chest, {0, 0, 172}, JOINT_STILL);
    j.head = add_joint(f, "Spartan_Head", j.neck, {0, 0, 180}, JOINT_TRS);
    // The last joint of a chain has no child to show where it ends, so its end point is given
    // separately; the hands, feet and last cape joint get one too.
    set_tip(f, j.head, {0, 0, 210});
    const char *sides[2] = {"L", "R"};
    for (int s = 0; s < 2; s++) {
        const float x = s ? -1.0f : 1.0f;
        const std::string side = std::string("Spartan_") + sides[s];
        j.upper_arm[s] = add_joint(f, side + "_UpperArm", j.chest, {24 * x, 0, 166}, JOINT_TRS);
        j.forearm[s] = add_joint(f, side + "_Forearm", j.upper_arm[s], {27 * x, 0.5f, 134}, JOINT_TRS);
        j.hand[s] = add_joint(f, side + "_Hand", j.forearm[s], {28.5f * x, 0, 106}, JOINT_STILL);
        set_tip(f, j.hand[s], {28.5f * x, 0, 95});
        j.thigh[s] = add_joint(f, side + "_Thigh", j.pelvis, {12 * x, 0, 104}, JOINT_STILL);
        j.calf[s] = add_joint(f, side + "_Calf", j.thigh[s], {13 * x, -1, 58}, JOINT_STILL);
        j.foot[s] = add_joint(f, side + "_Foot", j.calf[s], {13 * x, 0, 10}, JOINT_STILL);
        set_tip(f, j.foot[s], {13 * x, -18, 4});
    }
    // Five points for four joints: each joint starts at its own point, and the fifth is the tip of
    // the last. They follow nearly the same slanting line as the axis of the cloth in add_cape.
    const VEC3 cape_points[5] = {{0, 15, 168}, {0, 19, 138}, {0, 23, 106}, {0, 27, 74}, {0, 31, 44}};
    for (int k = 0; k < 4; k++)
        j.cape[k] =
            add_joint(f, "Spartan_Cape" + std::to_string(k), k ? j.cape[k - 1] : j.chest, cape_points[k], JOINT_TRS);
    set_tip(f, j.cape[3], cape_points[4]);
    return j;
}

// All parts but the neck are bound rigidly to the head joint, so face, helmet and crest turn as
// one piece.
static void add_head(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // Head under a Corinthian helmet: the face shows through the helmet's open front.
    bind_rigid(f, add_ellipsoid(b, CLOTH_MATERIAL, {0, -1, 192}, {10.5f, 11.5f, 13.5f}, 24, 16, cloth(SKIN)), j.head);
    for (int s = 0; s < 2; s++) {
        const float x = s ? -4.2f : 4.2f;
        bind_rigid(f, add_ellipsoid(b, CLOTH_MATERIAL, {x, -11.2f, 195}, {2.2f, 1.4f, 1.7f}, 10, 6, cloth(WHITE)),
                   j.head);
        // The pupil reaches y -13.0 and the white of the eye -12.6, so the pupil stands 0.4 proud
        // of it and stays visible.
        bind_rigid(f, add_ellipsoid(b, CLOTH_MATERIAL, {x, -12.3f, 195}, {1.1f, 0.7f, 1.2f}, 8, 6, cloth(DARK)),
                   j.head);
        bind_rigid(
            f,
            add_ellipsoid(b, BRONZE_MATERIAL, {x * 2.2f, -6.5f, 187}, {3.2f, 6.5f, 8.5f}, 14, 10, bronze(DARK_BRONZE)),
            j.head);
    }
    bind_rigid(f, add_ellipsoid(b, CLOTH_MATERIAL, {0, -9.5f, 183}, {7.5f, 4.5f, 5.5f}, 16, 10, cloth(DARK)),
               j.head); // beard
    // No opening is cut in this closed shell. The face shows because the head reaches forward to y
    // -12.5 and the shell only to -11.4, while at the sides, back and top the shell is the larger.
    // Changing either size or centre can hide the face.
    bind_rigid(f, add_ellipsoid(b, BRONZE_MATERIAL, {0, 1.2f, 195}, {12, 12.6f, 15}, 28, 18, bronze(POLISHED)), j.head);
    bind_rigid(f, add_ellipsoid(b, BRONZE_MATERIAL, {0, -13.2f, 193}, {1.6f, 1.2f, 5.5f}, 8, 8, bronze(POLISHED)),
               j.head);
    // The crest runs front to back over the helmet.
    bind_rigid(f,
               add_segment(b, CLOTH_MATERIAL, shape({0, -12, 206}, {0, 26, 201}, 2.6f, 12, 1, 3), 16, 16, cloth(CREST)),
               j.head);
    // The neck spans from inside the cuirass to inside the head and blends over three joints,
    // which hides the join when the head turns.
    bind_blend(
        f, add_segment(b, CLOTH_MATERIAL, shape({0, 0, 168}, {0, 0, 184}, 6.5f, 6.5f, 0.95f, 4), 16, 8, cloth(SKIN)),
        {j.chest, j.neck, j.head});
}

// The layers overlap instead of meeting at an edge: the chest plate covers z 131 to 169 and the
// belly plate 114 to 142, so no gap opens as the spine bends.
static void add_torso(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // Cuirass over chest and belly, tunic below it, leather strips over the tunic.
    bind_blend(f, add_ellipsoid(b, BRONZE_MATERIAL, {0, 0, 150}, {23, 14.5f, 19}, 28, 18, bronze(POLISHED)),
               {j.spine, j.chest, j.neck, j.upper_arm[0], j.upper_arm[1]});
    bind_blend(f, add_ellipsoid(b, BRONZE_MATERIAL, {0, -0.5f, 128}, {19.5f, 13.5f, 14}, 24, 14, bronze(POLISHED)),
               {j.pelvis, j.spine, j.chest});
    bind_blend(f,
               add_segment(b, CLOTH_MATERIAL, shape({0, 0, 124}, {0, 0, 88}, 18, 13, 1.35f, 8), 28, 12, cloth(CRIMSON)),
               {j.pelvis, j.spine, j.thigh[0], j.thigh[1]});
    // Starts 1.5 wider than the tunic in both directions, to lie outside it.
    bind_blend(
        f,
        add_segment(b, CLOTH_MATERIAL, shape({0, 0, 121}, {0, 0, 98}, 19.5f, 14.5f, 1.18f, 10), 32, 8, cloth(PTERUGES)),
        {j.pelvis, j.spine});
}

// Both sides come from one loop, with x as the mirror sign. Most parts are placed from the
// skeleton's joint positions and so follow a change made there.
static void add_limbs(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // Arms: bare upper arms, leather bracers, fists.
    for (int s = 0; s < 2; s++) {
        const float x = s ? -1.0f : 1.0f;
        const VEC3 shoulder = f.positions[size_t(j.upper_arm[s])], elbow = f.positions[size_t(j.forearm[s])];
        const VEC3 wrist = f.positions[size_t(j.hand[s])];
        bind_blend(
            f, add_ellipsoid(b, BRONZE_MATERIAL, shoulder + VEC3{-1.0f * x, 0, 1}, {9, 9, 7}, 16, 10, bronze(POLISHED)),
            {j.chest, j.upper_arm[s]});
        // Starts a little inward of and above the shoulder joint, so that the open end of the arm
        // is buried under the shoulder plate and cuirass.
        bind_blend(f,
                   add_segment(b, CLOTH_MATERIAL, shape(shoulder + VEC3{-2 * x, 0, 2}, elbow, 7.2f, 7.2f, 0.85f), 16,
                               12, cloth(SKIN)),
                   {j.chest, j.upper_arm[s], j.forearm[s]});
        bind_blend(f, add_segment(b, CLOTH_MATERIAL, shape(elbow, wrist, 6, 6, 0.8f), 16, 12, cloth(SKIN)),
                   {j.upper_arm[s], j.forearm[s], j.hand[s]});
        // Covers the forearm from 45% of its length to just above the wrist. Bound to the forearm
        // alone, so the leather stays stiff.
        bind_rigid(f,
                   add_segment(b, CLOTH_MATERIAL,
                               shape(lerp(elbow, wrist, 0.45f), wrist + VEC3{0, 0, 1}, 5.9f, 5.9f, 0.92f, 8), 16, 6,
                               cloth(LEATHER)),
                   j.forearm[s]);
        // The same offset from the wrist is used for the spear's grip in add_spear; change both
        // together or the shaft leaves the fist.
        bind_rigid(f, add_ellipsoid(b, CLOTH_MATERIAL, wrist + VEC3{0, -1, -6}, {4.4f, 5, 6.5f}, 14, 10, cloth(SKIN)),
                   j.hand[s]);
        // Legs: thighs, bronze greaves over the shins, sandals.
        const VEC3 hip = f.positions[size_t(j.thigh[s])], knee = f.positions[size_t(j.calf[s])];
        const VEC3 ankle = f.positions[size_t(j.foot[s])];
        bind_blend(f,
                   add_segment(b, CLOTH_MATERIAL, shape(hip + VEC3{0, 0, 5}, knee, 10, 10, 0.72f), 16, 12, cloth(SKIN)),
                   {j.pelvis, j.thigh[s], j.calf[s]});
        bind_blend(f,
                   add_segment(b, BRONZE_MATERIAL,
                               shape(knee + VEC3{0, 0, 3}, ankle + VEC3{0, 0, 4}, 7.8f, 7.8f, 0.72f, 3), 16, 12,
                               bronze(DARK_BRONZE)),
                   {j.thigh[s], j.calf[s], j.foot[s]});
        // These coordinates are literal, matching the foot joint at 13 * x; moving that joint in
        // add_skeleton does not move the sandal.
        SEGMENT_SHAPE sandal = shape({13 * x, 6, 5}, {13 * x, -19, 4.5f}, 6, 4.8f, 0.85f, 3);
        bind_blend(f, add_segment(b, CLOTH_MATERIAL, sandal, 16, 10, cloth(LEATHER)), {j.calf[s], j.foot[s]});
    }
}

static void add_cape(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // The cape hangs from the shoulders down the back, curved around the body.
    const SURFACE flat = segment_surface(shape({0, 15, 170}, {0, 31, 40}, 27, 1.6f, 1.35f, 8));
    // Bends the flat sheet forward at its sides by the square of the distance from the middle: 0
    // at the centre, 2.25 at x = 18 and 9 at x = 36, about the half width of the flared lower
    // edge.
    const SURFACE curved = [flat](float u, float v) {
        const VEC3 p = flat(u, v);
        const float across = p.x / 36;
        return VEC3{p.x, p.y - 9 * across * across, p.z};
    };
    const VERTEX_RANGE range = add_surface(b, CLOTH_MATERIAL, 28, 28, true, curved, cloth(CAPE));
    // Including the chest keeps the top of the cloth attached at the shoulders while the lower
    // joints swing.
    bind_blend(f, range, {j.chest, j.cape[0], j.cape[1], j.cape[2], j.cape[3]});
}

static void add_shield(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // Shield on the left forearm, facing out from it; the arm's pose turns it to the front.
    const VEC3 at = f.positions[size_t(j.forearm[0])] + VEC3{11, 0, -15};
    // A disc of radius 44 and 12 thick with its axis along x. Its centre is level with the middle
    // of the forearm, and its inner side at x 35 clears the arm, which reaches to about 34.
    const VERTEX_RANGE face =
        add_segment(b, BRONZE_MATERIAL, shape(at - VEC3{3, 0, 0}, at + VEC3{9, 0, 0}, 44, 44, 1, 5, {0, 1, 0}), 40, 14,
                    bronze(SHIELD_FACE));
    // The face is mapped flat onto the picture: the image's square across the shield's disc,
    // its top towards the hand, which is what the raised forearm turns upwards.
    const UV_RECT uv = bronze(SHIELD_FACE);
    // Replaces the coordinates add_segment gave the whole range. The projection ignores x, so
    // front, edge and back all take the picture.
    for (size_t v = face.first; v < face.end; v++) {
        const VEC3 p = b.position(v) - at;
        // Dividing by 96 rather than the diameter of 88 leaves a margin: z = 44 gives 0.5 + 0.458
        // = 0.958 of the cell's inner width, so the disc never reads outside its cell.
        b.mesh.texcoords[v * 2] = uv.u0 + (uv.u1 - uv.u0) * (0.5f + p.z / 96);
        // Minus y: v grows upwards, so the top of the picture lies on the shield's -y side.
        b.mesh.texcoords[v * 2 + 1] = uv.v0 + (uv.v1 - uv.v0) * (0.5f - p.y / 96);
    }
    bind_rigid(f, face, j.forearm[0]);
}

static void add_spear(FIGURE &f, const SPARTAN_JOINTS &j) {
    MESH_BUILDER &b = f.builder;
    // Spear in the right fist: forward in the hanging hand, upright once the forearm is raised.
    const VEC3 grip = f.positions[size_t(j.hand[1])] + VEC3{0, -1, -6};
    const VEC3 forward{0, -1, 0};
    // The shaft runs from 118 behind the grip to 128 ahead of it. The blade starts at 124 and the
    // butt cap at 112 behind, so both overlap the wood and leave no gap.
    bind_rigid(f,
               add_segment(b, CLOTH_MATERIAL, shape(grip - forward * 118, grip + forward * 128, 1.8f, 1.8f, 1, 12), 10,
                           24, cloth(WOOD)),
               j.hand[1]);
    bind_rigid(f,
               add_segment(b, BRONZE_MATERIAL,
                           shape(grip + forward * 124, grip + forward * 150, 4.2f, 1.1f, 0.6f, 2, {1, 0, 0}), 12, 10,
                           bronze(STEEL)),
               j.hand[1]);
    bind_rigid(f,
               add_segment(b, BRONZE_MATERIAL, shape(grip - forward * 128, grip - forward * 112, 1.5f, 1.5f, 1.6f, 2),
                           10, 6, bronze(DARK_BRONZE)),
               j.hand[1]);
}

// The body part by part, in the order their vertices are laid down.
static void add_body(FIGURE &f, const SPARTAN_JOINTS &j) {
    using ADD_PART = void (*)(FIGURE &, const SPARTAN_JOINTS &);
    for (ADD_PART add_part : {add_head, add_torso, add_limbs, add_cape, add_shield, add_spear}) add_part(f, j);
}

// The idle loop. Arms hold shield and spear throughout; breathing swells the chest, the body
// sways and the head looks from side to side.
static JOINT_POSE idle_pose(const SPARTAN_JOINTS &j, int joint, float phase) {
    // Joints with no case below return this default pose.
    JOINT_POSE p;
    // Each sine below runs a whole number of cycles as phase goes from 0 to 1, so the last key
    // leads back into the first; a fractional rate would make the loop jump.
    const float breath = swell(phase, 2), sway = std::sin(TWO_PI * phase);
    if (joint == j.pelvis) {
        p.move = {0, 0, -0.8f * breath};
        p.turn_y = 1.5f * sway;
    }
    // Cancels the pelvis's lean, so the hips sway while the chest stays upright.
    if (joint == j.spine) p.turn_y = -1.5f * sway;
    if (joint == j.chest) p.scale = {1 + 0.02f * breath, 1 + 0.035f * breath, 1 + 0.01f * breath};
    if (joint == j.head) {
        // One look to each side per loop, with a nod at twice the rate: at phase 0.125 the head is
        // turned 9.9 and tilted 3, at 0.25 it is turned the full 14 with no tilt.
        p.turn_z = 14 * std::sin(TWO_PI * phase);
        p.turn_x = 3 * std::sin(TWO_PI * 2 * phase);
    }
    if (joint == j.upper_arm[0]) {
        p.turn_x = 24 + 2 * breath;
        p.turn_y = 8;
    }
    if (joint == j.forearm[0]) {
        p.turn_z = 45 + 3 * sway;
        p.turn_x = 80;
    }
    if (joint == j.upper_arm[1]) {
        p.turn_x = 10 + 1.5f * sway;
        p.turn_y = -6;
    }
    // The sway is opposite to the upper arm's, so the two x turns always add up to 90: at full
    // sway 11.5 + 78.5. That quarter turn stands the forward-modelled spear upright and keeps it
    // steady; change the pair together.
    if (joint == j.forearm[1]) p.turn_x = 80 - 1.5f * sway;
    // Each joint swings between 0 and -(4 + 2.5k), from 4 at the top to 11.5 at the hem, and never
    // to the other side. The lag of 0.9 radians per joint makes the movement travel down the
    // cloth.
    for (int k = 0; k < 4; k++)
        if (joint == j.cape[k]) p.turn_x = -(4 + 2.5f * k) * (0.5f + 0.5f * std::sin(TWO_PI * phase - 0.9f * float(k)));
    return p;
}

// Returns false if an image or the model could not be written. The skeleton must come before the
// body, which reads its positions, and before the animation, which needs its indices.
bool write_spartan() {
    FIGURE figure = figure_new("Spartan", "Spartan", facing_yaw({0, -30, 90}));
    const SPARTAN_JOINTS joints = add_skeleton(figure);
    add_body(figure, joints);
    animate(figure, FIGURE_KEYS, [&joints](int joint, float phase) { return idle_pose(joints, joint, phase); });
    // A reference, so the materials set below go into the figure's own document.
    DAE_DOCUMENT &document = figure_document(figure);
    DAE_MATERIAL cloth_material, bronze_material;
    cloth_material.name = "Spartan";
    cloth_material.image = "Spartan.png";
    bronze_material.name = "Bronce";
    bronze_material.image = "Spartan_bronce.png";
    bronze_material.specular[0] = bronze_material.specular[1] = bronze_material.specular[2] = 1;
    bronze_material.shininess = 40;
    // The order must match CLOTH_MATERIAL and BRONZE_MATERIAL, the indices stored with the mesh
    // parts.
    document.materials = {cloth_material, bronze_material};
    // The && stops at the first failure: if the cloth image fails, the bronze one is not
    // attempted, and without both images the model is not baked.
    const bool images = canvas_write_png(cloth_texture(), std::string(FOLDER) + "Spartan.png") &&
                        canvas_write_png(bronze_texture(), std::string(FOLDER) + "Spartan_bronce.png");
    return images && bake_document(std::string(FOLDER) + "Spartan.DAE", document);
}
