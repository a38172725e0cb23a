/*
 * Paints a texture of sixteen colour cells and tells meshes which rectangle of it to use. Both
 * functions number the cells row by row, four to a row from the top left, so a SWATCH value must
 * match its place in the colour table.
 */
#include "palette.h"

// SIZE must stay four cells. The inset keeps texture lookups away from neighbouring colours.
static const int SIZE = 256, CELL = 64, INSET = 6;

UV_RECT swatch(SWATCH s) {
    // Swatch 5 is column 1, row 1: pixels 70 to 122 both ways, so u runs from 0.273 to 0.477 and v
    // from 0.523 to 0.727.
    const int column = int(s) % 4, row = int(s) / 4;
    const float x0 = float(column * CELL + INSET), x1 = float((column + 1) * CELL - INSET);
    const float y0 = float(row * CELL + INSET), y1 = float((row + 1) * CELL - INSET);
    // v runs up the image: a surface's v = 0 lands at the swatch's bottom edge.
    return UV_RECT{x0 / SIZE, 1 - y1 / SIZE, x1 / SIZE, 1 - y0 / SIZE};
}

CANVAS palette_texture() {
    const COLOR colours[16] = {
        {0.94f, 0.76f, 0.62f, 1}, {0.30f, 0.19f, 0.11f, 1}, {0.20f, 0.40f, 0.80f, 1}, {0.80f, 0.16f, 0.14f, 1},
        {0.22f, 0.60f, 0.28f, 1}, {0.18f, 0.25f, 0.42f, 1}, {0.36f, 0.22f, 0.13f, 1}, {0.97f, 0.97f, 0.97f, 1},
        {0.06f, 0.06f, 0.07f, 1}, {0.82f, 0.20f, 0.45f, 1}, {0.95f, 0.80f, 0.20f, 1}, {0.70f, 0.72f, 0.76f, 1},
        {0.50f, 0.28f, 0.70f, 1}, {0.95f, 0.52f, 0.15f, 1}, {0.62f, 0.62f, 0.64f, 1}, {0.78f, 0.33f, 0.33f, 1},
    };
    CANVAS canvas = canvas_new(SIZE, SIZE, COLOR{});
    for (int s = 0; s < 16; s++) {
        const int x0 = (s % 4) * CELL, y0 = (s / 4) * CELL;
        const COLOR base = colours[s];
        canvas_paint(
            canvas, float(x0), float(y0), float(x0 + CELL), float(y0 + CELL), [](float, float) { return true; },
            [&](float x, float y) {
                // The seed differs per swatch, so cells do not repeat one pattern. A grain of 0.5
                // leaves the colour unchanged.
                const float grain = fractal_noise(x * 0.25f, y * 0.25f, 11u + uint32_t(s), 3);
                COLOR c = scaled(base, 0.9f + 0.2f * grain);
                const float lx = x - float(x0), ly = y - float(y0);
                // The skirt: white bands along its hem (the top of the swatch, where a surface's v
                // reaches 1) and one below its waistband.
                if (s == SWATCH_SKIRT && ((ly > 9 && ly < 13) || (ly > 16 && ly < 18) || (ly > 50 && ly < 52)))
                    c = COLOR{0.98f, 0.95f, 0.95f, 1};
                // Bands of four pixel rows alternate: 0 to 3 orange, 4 to 7 the base colour.
                if (s == SWATCH_BANDS && int(ly) / 4 % 2 == 0) c = COLOR{0.92f, 0.45f, 0.12f, 1}; // the tube's rings
                // The comparison counts as 0 or 1, giving diagonal stripes two pixels wide at 0.9
                // and 1.05 brightness.
                if (s == SWATCH_DENIM) c = scaled(c, 0.9f + 0.15f * float((int(lx) + int(ly)) % 4 < 2));
                return scaled(c, LIT_SURFACE);
            });
    }
    return canvas;
}
