/*
 * Holds the pixel work behind the generated images: compositing, edge bleeding, conversion to
 * 8-bit PNG, and the hash-based noise used for texture. Colours stay as straight-alpha floats
 * until canvas_write_png clamps and rounds them. The noise depends only on position and seed, so a
 * picture comes out the same on each run.
 */
#include "canvas.h"

#include <algorithm>

#include "platform/image/png_write.h"

CANVAS canvas_new(int width, int height, COLOR fill) {
    CANVAS canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(size_t(width) * size_t(height), fill);
    return canvas;
}

void blend_over(COLOR &under, COLOR over, float coverage) {
    // Coverage scales the alpha. An opaque colour at coverage 0.5 over an empty pixel gives a =
    // 0.5 and out = 0.5, so the division below restores its full colour and only the alpha is
    // halved.
    const float a = over.a * coverage;
    const float out = a + under.a * (1 - a);
    if (out <= 0) {
        under = COLOR{over.r, over.g, over.b, 0};
        return;
    }
    under.r = (over.r * a + under.r * under.a * (1 - a)) / out;
    under.g = (over.g * a + under.g * under.a * (1 - a)) / out;
    under.b = (over.b * a + under.b * under.a * (1 - a)) / out;
    // Set last, since the three channels above still need the old alpha.
    under.a = out;
}

COLOR mix(COLOR a, COLOR b, float t) {
    return COLOR{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

COLOR scaled(COLOR c, float factor) { return COLOR{c.r * factor, c.g * factor, c.b * factor, c.a}; }

void canvas_bleed_edges(CANVAS &canvas) {
    for (int pass = 0; pass < 4; pass++) {
        // Reads from one copy and writes to the other, so each pass grows the colour by exactly
        // one pixel, four in all.
        std::vector<COLOR> next = canvas.pixels;
        for (int y = 0; y < canvas.height; y++)
            for (int x = 0; x < canvas.width; x++) {
                if (canvas.at(x, y).a > 0) continue;
                float r = 0, g = 0, b = 0, weight = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= canvas.width || ny >= canvas.height) continue;
                        const COLOR &n = canvas.at(nx, ny);
                        const float w = n.a > 0 ? 1.0f : 0.0f;
                        r += n.r * w;
                        g += n.g * w;
                        b += n.b * w;
                        weight += w;
                    }
                // The tiny alpha marks the pixel as filled, so the next pass can spread from it;
                // the loop at the end sets it back to 0.
                if (weight > 0)
                    next[size_t(y) * size_t(canvas.width) + size_t(x)] =
                        COLOR{r / weight, g / weight, b / weight, 1e-9f};
            }
        canvas.pixels.swap(next);
    }
    for (COLOR &c : canvas.pixels)
        if (c.a < 1e-6f) c.a = 0;
}

bool canvas_write_png(const CANVAS &canvas, const std::string &path) {
    std::vector<uint8_t> bytes(canvas.pixels.size() * 4);
    // Clamping comes first because shading can push a channel above 1. A value of 0.5 becomes
    // 127.5 and rounds to 128.
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < canvas.pixels.size(); i++) {
        const COLOR &c = canvas.pixels[i];
        bytes[i * 4 + 0] = byte(c.r);
        bytes[i * 4 + 1] = byte(c.g);
        bytes[i * 4 + 2] = byte(c.b);
        bytes[i * 4 + 3] = byte(c.a);
    }
    return png_write(path.c_str(), canvas.width, canvas.height, bytes.data(), false);
}

static float lattice(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps, so negative coordinates hash as well. The low 24 bits are then
    // scaled to 0 .. 1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xffffffu) / float(0xffffff);
}

float value_noise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    // Eases the weight so that its slope is 0 at the lattice points, which hides the cell borders:
    // 0.25 becomes 0.15625, while 0.5 stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * tx;
    const float bottom = lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

float fractal_noise(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amplitude * value_noise(x, y, seed + uint32_t(o) * 101u);
        total += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that keeps the result within 0
    // .. 1. At least one octave is needed, or this is 0 / 0.
    return sum / total;
}
