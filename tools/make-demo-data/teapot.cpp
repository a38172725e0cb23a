// data/teapot.DAE: the classic teapot, tessellated from its Bezier patch data (32 bicubic patches:
// rim, body, lid, bottom as surfaces of revolution in four quadrant patches each; handle and spout
// as mirrored pairs), written as a Z-up document with a blue-and-white porcelain texture beside it
// and an emissive blinn material.
#include "canvas.h"
#include "collada_writer.h"
#include "make_demo_data.h"
#include "mesh_builder.h"

#include <cmath>
#include <string>

#include "platform/file.h"

// The patch data is in teapot units (the body is 2 across, the whole pot 3.15 high); the document
// is in centimetres. At the demo's scale of 0.1 the pot is then about 12.6 units high and 26 long,
// a clear shape at the 80 units the camera keeps from it.
static const float DOCUMENT_SCALE = 40;
static const int SEGMENTS = 12; // grid steps per patch side

// Profiles of the parts of revolution: four (radius, height) control points each, in the order
// that puts the outside on the left of the direction of travel.
struct PROFILE {
    float r[4], z[4];
    UV_RECT uv;
};

// The texture: rows 0-191 hold the body's decoration (tiling across, once per quadrant), split
// between the upper and lower body at row 120 by their lengths; rows 192-223 are plain blue and
// 224-255 plain porcelain. Texture v is up (v = 1 - row / 256), as exporters write it.
static const UV_RECT BODY_UPPER{0, 1, 1, 1 - 120 / 256.0f}, BODY_LOWER{0, 1 - 120 / 256.0f, 1, 0.25f};
static const UV_RECT BLUE{0, 0.22f, 1, 0.15f}, WHITE{0, 0.1f, 1, 0.02f};

static const PROFILE PROFILES[] = {
    {{1.4f, 1.3375f, 1.4375f, 1.5f}, {2.4f, 2.53125f, 2.53125f, 2.4f}, BLUE}, // rim
    {{1.5f, 1.75f, 2.0f, 2.0f}, {2.4f, 1.875f, 1.35f, 0.9f}, BODY_UPPER},     // upper body
    {{2.0f, 2.0f, 1.5f, 1.5f}, {0.9f, 0.45f, 0.225f, 0.15f}, BODY_LOWER},     // lower body
    {{0.0f, 0.8f, 0.0f, 0.2f}, {3.15f, 3.15f, 2.85f, 2.7f}, BLUE},            // lid knob
    {{0.2f, 0.4f, 1.3f, 1.3f}, {2.7f, 2.55f, 2.55f, 2.4f}, WHITE},            // lid
    {{1.5f, 1.5f, 1.425f, 0.0f}, {0.15f, 0.075f, 0.0f, 0.0f}, WHITE},         // bottom
};

// Quadrants of a circle as cubic Beziers: the middle control points sit 0.56 of the radius out
// along the tangents, as in the original data. Quadrant q runs from angle -90q degrees to -90(q+1).
static const float KAPPA = 0.56f;

// Handle and spout: the patches on the y <= 0 side, rows of four control points (x, y, z); the
// y >= 0 side is their mirror image.
struct HALF_PATCH {
    float p[4][4][3];
};

static const HALF_PATCH HANDLE_AND_SPOUT[] = {
    {{{{-1.6f, 0, 2.025f}, {-1.6f, -0.3f, 2.025f}, {-1.5f, -0.3f, 2.25f}, {-1.5f, 0, 2.25f}}, // upper handle
      {{-2.3f, 0, 2.025f}, {-2.3f, -0.3f, 2.025f}, {-2.5f, -0.3f, 2.25f}, {-2.5f, 0, 2.25f}},
      {{-2.7f, 0, 2.025f}, {-2.7f, -0.3f, 2.025f}, {-3.0f, -0.3f, 2.25f}, {-3.0f, 0, 2.25f}},
      {{-2.7f, 0, 1.8f}, {-2.7f, -0.3f, 1.8f}, {-3.0f, -0.3f, 1.8f}, {-3.0f, 0, 1.8f}}}},
    {{{{-2.7f, 0, 1.8f}, {-2.7f, -0.3f, 1.8f}, {-3.0f, -0.3f, 1.8f}, {-3.0f, 0, 1.8f}}, // lower handle
      {{-2.7f, 0, 1.575f}, {-2.7f, -0.3f, 1.575f}, {-3.0f, -0.3f, 1.35f}, {-3.0f, 0, 1.35f}},
      {{-2.5f, 0, 1.125f}, {-2.5f, -0.3f, 1.125f}, {-2.65f, -0.3f, 0.9375f}, {-2.65f, 0, 0.9375f}},
      {{-2.0f, 0, 0.9f}, {-2.0f, -0.3f, 0.9f}, {-1.9f, -0.3f, 0.6f}, {-1.9f, 0, 0.6f}}}},
    {{{{1.7f, 0, 1.425f}, {1.7f, -0.66f, 1.425f}, {1.7f, -0.66f, 0.6f}, {1.7f, 0, 0.6f}}, // spout body
      {{2.6f, 0, 1.425f}, {2.6f, -0.66f, 1.425f}, {3.1f, -0.66f, 0.825f}, {3.1f, 0, 0.825f}},
      {{2.3f, 0, 2.1f}, {2.3f, -0.25f, 2.1f}, {2.4f, -0.25f, 2.025f}, {2.4f, 0, 2.025f}},
      {{2.7f, 0, 2.4f}, {2.7f, -0.25f, 2.4f}, {3.3f, -0.25f, 2.4f}, {3.3f, 0, 2.4f}}}},
    {{{{2.7f, 0, 2.4f}, {2.7f, -0.25f, 2.4f}, {3.3f, -0.25f, 2.4f}, {3.3f, 0, 2.4f}}, // spout tip
      {{2.8f, 0, 2.475f}, {2.8f, -0.25f, 2.475f}, {3.525f, -0.25f, 2.49375f}, {3.525f, 0, 2.49375f}},
      {{2.9f, 0, 2.475f}, {2.9f, -0.15f, 2.475f}, {3.45f, -0.15f, 2.5125f}, {3.45f, 0, 2.5125f}},
      {{2.8f, 0, 2.4f}, {2.8f, -0.15f, 2.4f}, {3.2f, -0.15f, 2.4f}, {3.2f, 0, 2.4f}}}},
};

struct PATCH {
    VEC3 p[4][4]; // [row along v][column along u]
};

static float bernstein(int i, float t) {
    const float s = 1 - t;
    switch (i) {
    case 0: return s * s * s;
    case 1: return 3 * t * s * s;
    case 2: return 3 * t * t * s;
    default: return t * t * t;
    }
}

static SURFACE patch_surface(const PATCH &patch) {
    return [patch](float u, float v) {
        VEC3 sum;
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                sum = sum + patch.p[row][column] * (bernstein(row, v) * bernstein(column, u) * DOCUMENT_SCALE);
        return sum;
    };
}

// Adds a patch with its front on the side of `outward` (a direction at the patch's centre).
static void add_patch(MESH_BUILDER &builder, const PATCH &patch, VEC3 outward, UV_RECT uv) {
    const SURFACE surface = patch_surface(patch);
    const float d = 1e-3f;
    const VEC3 n = vec3_cross(surface(0.5f + d, 0.5f) - surface(0.5f - d, 0.5f),
                              surface(0.5f, 0.5f + d) - surface(0.5f, 0.5f - d));
    add_surface(builder, 0, SEGMENTS, SEGMENTS, false, surface, uv, vec3_dot(n, outward) < 0);
}

static void add_teapot(MESH_BUILDER &builder) {
    const VEC3 directions[5] = {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (const PROFILE &profile : PROFILES)
        for (int q = 0; q < 4; q++) {
            const VEC3 d0 = directions[q], d1 = directions[q + 1];
            const VEC3 around[4] = {d0, d0 + d1 * KAPPA, d1 + d0 * KAPPA, d1};
            PATCH patch;
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    patch.p[row][column] = around[column] * profile.r[row] + VEC3{0, 0, profile.z[row]};
            // Outside: the profile's tangent turned a quarter to the left, swung to the patch's middle.
            const float dr = profile.r[3] + profile.r[2] - profile.r[1] - profile.r[0];
            const float dz = profile.z[3] + profile.z[2] - profile.z[1] - profile.z[0];
            const VEC3 middle = normalized(d0 + d1);
            add_patch(builder, patch, middle * -dz + VEC3{0, 0, dr}, profile.uv);
        }
    for (const HALF_PATCH &half : HANDLE_AND_SPOUT)
        for (int side = 0; side < 2; side++) {
            const float mirror = side ? -1.0f : 1.0f;
            PATCH patch;
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++) {
                    const float *p = half.p[row][column];
                    patch.p[row][column] = VEC3{p[0], p[1] * mirror, p[2]};
                }
            add_patch(builder, patch, VEC3{0, -mirror, 0}, WHITE);
        }
}

// Blue-and-white porcelain: a tiling band of flowers on a vine between blue borders, and plain
// blue and white strips below it for the rim, knob, lid, handle, spout and bottom.
static CANVAS porcelain_texture() {
    const COLOR white{0.86f, 0.86f, 0.83f, 1}, blue{0.10f, 0.22f, 0.55f, 1};
    CANVAS canvas = canvas_new(256, 256, white);
    auto band = [&](float y0, float y1) {
        canvas_paint(
            canvas, 0, y0, 256, y1, [](float, float) { return true; }, [&](float, float) { return blue; });
    };
    band(0, 16);
    band(21, 24);
    band(168, 171);
    band(176, 192);
    band(192, 224);
    // The vine: a sine across the band, whole periods across the width so that it tiles.
    auto vine_y = [](float x) { return 96 + 40 * std::sin(x * 6.2831853f / 128); };
    canvas_paint(
        canvas, 0, 50, 256, 142, [&](float x, float y) { return std::fabs(y - vine_y(x)) < 2.2f; },
        [&](float, float) { return blue; });
    for (int i = 0; i < 4; i++) {
        // Flowers at the vine's crests and troughs, leaves between them.
        const float fx = 32 + 64.0f * i, fy = vine_y(fx);
        for (int petal = 0; petal < 6; petal++) {
            const float a = petal * 1.0471976f;
            const float px = fx + 12 * std::cos(a), py = fy + 12 * std::sin(a);
            canvas_paint(
                canvas, px - 9, py - 9, px + 9, py + 9,
                [&](float x, float y) { return (x - px) * (x - px) + (y - py) * (y - py) < 64; },
                [&](float x, float y) {
                    const float d = std::sqrt((x - px) * (x - px) + (y - py) * (y - py)) / 8;
                    return mix(blue, scaled(blue, 1.5f), d * 0.6f);
                });
        }
        canvas_paint(
            canvas, fx - 6, fy - 6, fx + 6, fy + 6,
            [&](float x, float y) { return (x - fx) * (x - fx) + (y - fy) * (y - fy) < 25; },
            [&](float, float) { return white; });
        const float lx = fx + 32, ly = vine_y(lx);
        for (int side = -1; side <= 1; side += 2) {
            const float cx = lx + 3, cy = ly + side * 9;
            canvas_paint(
                canvas, cx - 12, cy - 8, cx + 12, cy + 8,
                [&](float x, float y) { return (x - cx) * (x - cx) / 100 + (y - cy) * (y - cy) / 20 < 1; },
                [&](float, float) { return blue; });
        }
    }
    return canvas;
}

bool write_teapot() {
    DAE_DOCUMENT document;
    document.name = "Teapot001";
    MESH_BUILDER builder;
    add_teapot(builder);
    document.mesh = builder.mesh;
    DAE_MATERIAL porcelain;
    porcelain.name = "Porcelain";
    porcelain.image = "teapot.png";
    const float glow[4] = {0.12f, 0.12f, 0.12f, 1};
    std::copy(glow, glow + 4, porcelain.emission);
    porcelain.shininess = 40;
    document.materials.push_back(porcelain);
    document.node_transform.rotations = {{{0, 0, 1}, 0}, {{0, 1, 0}, 0}, {{1, 0, 0}, 0}};
    const bool image = canvas_write_png(porcelain_texture(), "data/teapot.png");
    const std::string text = collada_document_text(document);
    return write_whole_file("data/teapot.DAE", text.data(), text.size(), "make-demo-data") && image;
}
