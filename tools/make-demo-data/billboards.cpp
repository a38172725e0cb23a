// The two billboard images: a broad-leaved tree and a fir, on transparent backgrounds. The demo
// shows each on a quad 17 units wide and centred 5 units up; with the 1:2 images used here the
// quad spans y = -12 to 22, and the trunks start at the row of y = 0, the reference grid's plane
// (and the Spartan's floor), so that the trees stand on the grid, up to 22 units tall.
#include "canvas.h"
#include "make_demo_data.h"
#include "random.h"

#include <cmath>

static const int WIDTH = 256, HEIGHT = 512;
static const float CENTRE = WIDTH / 2.0f;
static const float GROUND = HEIGHT * 22 / 34.0f; // the row of y = 0
static const COLOR BARK{0.36f, 0.25f, 0.15f, 1};

// A trunk from the ground row up to top_y, tapering and leaning a little, flared at its root.
static void paint_trunk(CANVAS &canvas, float top_y, float base_width, float top_width, float lean) {
    const float height = GROUND - top_y;
    auto half_width = [&](float y) {
        const float t = (GROUND - y) / height;
        return base_width + (top_width - base_width) * t + (t < 0.08f ? (0.08f - t) * 50 : 0);
    };
    auto axis = [&](float y) { return CENTRE + lean * std::pow((GROUND - y) / height, 2); };
    canvas_paint(
        canvas, 0, top_y, WIDTH, GROUND, [&](float x, float y) { return std::fabs(x - axis(y)) < half_width(y); },
        [&](float x, float y) {
            const float across = (x - axis(y)) / half_width(y); // -1 .. 1
            const float streaks = fractal_noise(x * 0.35f, y * 0.06f, 7, 3);
            return scaled(BARK, (1.05f - 0.45f * across) * (0.75f + 0.5f * streaks));
        });
}

static void paint_branch(CANVAS &canvas, float x0, float y0, float x1, float y1, float width) {
    const float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    canvas_paint(
        canvas, std::min(x0, x1) - width, std::min(y0, y1) - width, std::max(x0, x1) + width, std::max(y0, y1) + width,
        [&](float x, float y) {
            const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f);
            const float px = x0 + dx * t - x, py = y0 + dy * t - y;
            const float w = width * (1 - 0.6f * t);
            return px * px + py * py < w * w;
        },
        [&](float, float y) { return scaled(BARK, 0.8f + 0.2f * (y - y0) / (dy ? dy : 1)); });
}

// A broad-leaved tree: a short trunk forking into a rounded crown made of leaf clusters, lit
// from the upper left, each cluster darker towards its lower edge.
static CANVAS broadleaf_tree() {
    CANVAS canvas = canvas_new(WIDTH, HEIGHT, COLOR{0, 0, 0, 0});
    paint_trunk(canvas, 190, 13, 8, -5);
    paint_branch(canvas, CENTRE - 4, 235, CENTRE - 50, 170, 8);
    paint_branch(canvas, CENTRE - 2, 225, CENTRE + 50, 160, 7);
    paint_branch(canvas, CENTRE - 5, 215, CENTRE - 8, 130, 7);
    const float crown_x = CENTRE, crown_y = 135, crown_rx = 112, crown_ry = 110;
    RANDOM random{0x7ee1u};
    for (int cluster = 0; cluster < 64; cluster++) {
        // Clusters from the back of the crown to its front rim, those in front drawn later.
        const float angle = float(random.range(0, 6.283185307179586));
        const float reach = 0.25f + 0.6f * float(cluster) / 64 * float(0.7 + 0.3 * random.uniform());
        const float cx = crown_x + std::cos(angle) * reach * crown_rx * 0.85f;
        const float cy = crown_y + std::sin(angle) * reach * crown_ry * 0.8f;
        const float radius = float(random.range(26, 38)) * (1.1f - 0.35f * reach);
        const float tint = float(random.range(-0.05, 0.05));
        const uint32_t seed = 100u + uint32_t(cluster);
        canvas_paint(
            canvas, cx - radius - 6, cy - radius - 6, cx + radius + 6, cy + radius + 6,
            [&](float x, float y) {
                const float dx = x - cx, dy = y - cy;
                const float edge = radius * (0.85f + 0.3f * value_noise(std::atan2(dy, dx) * 3 + 10, 0.5f, seed));
                return dx * dx + dy * dy < edge * edge;
            },
            [&](float x, float y) {
                // Light from the upper left over the whole crown, self-shadow inside the cluster.
                const float nx = (x - crown_x) / crown_rx, ny = (y - crown_y) / crown_ry;
                const float crown_light = 0.7f + 0.45f * std::clamp(-0.6f * nx - 0.8f * ny, -1.0f, 1.0f);
                const float inner = std::clamp((y - cy) / radius, -1.0f, 1.0f);
                const float leaves = fractal_noise(x * 0.22f, y * 0.22f, seed, 3);
                const COLOR base{0.30f + tint, 0.52f + tint * 0.5f, 0.16f, 1};
                return scaled(base, crown_light * (1.0f - 0.3f * (inner + 1) * 0.5f) * (0.72f + 0.5f * leaves));
            });
    }
    canvas_bleed_edges(canvas);
    return canvas;
}

// A fir: tiers of drooping, jagged boughs narrowing to the tip, a short bare trunk below.
static CANVAS fir_tree() {
    CANVAS canvas = canvas_new(WIDTH, HEIGHT, COLOR{0, 0, 0, 0});
    paint_trunk(canvas, 120, 7, 3.5f, 0);
    const int tiers = 8;
    const float top = 6, bottom = GROUND - 34;
    for (int tier = 0; tier < tiers; tier++) {
        // From the lowest, widest tier up, so that every tier overlaps the one below it.
        const float t0 = float(tier) / tiers;
        const float tier_bottom = bottom - (bottom - top) * t0 * 0.93f;
        const float tier_top = tier == tiers - 1 ? top : tier_bottom - (bottom - top) * 0.24f;
        const float half_width = 92 * (1 - t0 * 0.86f);
        const uint32_t seed = 300u + uint32_t(tier);
        auto edge_y = [&](float x) { // the drooping lower edge of the tier, jagged
            const float u = (x - CENTRE) / half_width;
            return tier_bottom + 10 * u * u - 7 * value_noise(x * 0.18f, 0.5f, seed);
        };
        canvas_paint(
            canvas, CENTRE - half_width - 2, tier_top, CENTRE + half_width + 2, tier_bottom + 12,
            [&](float x, float y) {
                if (y > edge_y(x)) return false;
                const float t = (y - tier_top) / (tier_bottom - tier_top);
                const float jag = 4 * value_noise(y * 0.4f, 3.5f, seed);
                return std::fabs(x - CENTRE) < half_width * std::pow(std::max(t, 0.0f), 0.8f) + jag;
            },
            [&](float x, float y) {
                const float across = (x - CENTRE) / half_width;
                const float down = (y - tier_top) / (tier_bottom - tier_top + 10);
                const float needles = fractal_noise(x * 0.3f, y * 0.16f, seed, 3);
                const COLOR base{0.12f, 0.29f, 0.15f, 1};
                return scaled(base, (1.15f - 0.45f * across) * (0.65f + 0.55f * down) * (0.7f + 0.6f * needles));
            });
    }
    canvas_bleed_edges(canvas);
    return canvas;
}

bool write_billboards() {
    const bool first = canvas_write_png(broadleaf_tree(), "data/billboard.png");
    const bool second = canvas_write_png(fir_tree(), "data/billboard2.png");
    return first && second;
}
