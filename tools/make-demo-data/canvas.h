// A floating-point RGBA canvas for the generated images (billboards, model textures): shapes are
// painted with 4 x 4 samples per pixel and composited over what is there, colours chosen per pixel.
// Straight (not premultiplied) alpha; y grows downwards, row 0 is the top of the picture.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct COLOR {
    float r = 0, g = 0, b = 0, a = 1;
};

struct CANVAS {
    int width = 0, height = 0;
    std::vector<COLOR> pixels; // row-major, top row first
    COLOR &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

CANVAS canvas_new(int width, int height, COLOR fill);
void blend_over(COLOR &under, COLOR over, float coverage);
COLOR mix(COLOR a, COLOR b, float t);
COLOR scaled(COLOR c, float factor); // rgb only
// Gives every fully transparent pixel the colour of its nearest painted neighbours (a few pixels
// out), so that filtering at the edges of a shape does not pull in the background colour.
void canvas_bleed_edges(CANVAS &canvas);
bool canvas_write_png(const CANVAS &canvas, const std::string &path);

// Smooth value noise in [0, 1] with integer lattice spacing 1, and a sum of octaves of it.
float value_noise(float x, float y, uint32_t seed);
float fractal_noise(float x, float y, uint32_t seed, int octaves);

// Paints the shape inside the pixel box [x0, x1) x [y0, y1): inside(x, y) tells whether a sample
// point lies in the shape, shade(x, y) its colour at a pixel centre.
template <typename INSIDE, typename SHADE>
void canvas_paint(CANVAS &canvas, float x0, float y0, float x1, float y1, INSIDE inside, SHADE shade) {
    const int left = std::max(0, int(std::floor(x0))), right = std::min(canvas.width, int(std::ceil(x1)));
    const int top = std::max(0, int(std::floor(y0))), bottom = std::min(canvas.height, int(std::ceil(y1)));
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
            if (hits) blend_over(canvas.at(x, y), shade(x + 0.5f, y + 0.5f), hits / 16.0f);
        }
}
