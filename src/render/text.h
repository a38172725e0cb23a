// Text drawing: the printable ASCII glyphs of a font face rasterised once at one pixel size into
// an atlas texture (white, coverage in alpha), drawn as textured quads with the sprites program.
// draw_text works in the 2D state: positions are in the 2D coordinate space (origin top left,
// y down), and glyphs keep their rasterised pixel size on screen whatever the window size.
// A TEXT_FONT owns its atlas and its quad mesh; the face stays the font registry's.
#pragma once
#include <cstdint>

#include "model/model.h"

struct FONT_FACE;

constexpr int FIRST_GLYPH = 32; // space
constexpr int GLYPH_COUNT = 95; // up to '~'

struct GLYPH {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0; // atlas rectangle; t0 is the glyph's top row
    int32_t width = 0;                    // bitmap size in pixels
    int32_t height = 0;
    int32_t left = 0;    // from the pen position to the bitmap's left edge
    int32_t top = 0;     // from the baseline up to the bitmap's top edge
    int32_t advance = 0; // pen movement in pixels
};

struct TEXT_FONT {
    int32_t pixel_size = 0;
    int32_t ascender = 0;    // pixels from a line's top to its baseline
    int32_t line_height = 0; // pixels between baselines
    int32_t atlas_width = 0;
    int32_t atlas_height = 0;
    GLYPH glyphs[GLYPH_COUNT];
    MESH quads; // the glyph quads of the last draw_text; its one submesh holds the atlas material
};

// Null, with a line on stderr, when the face is not open or its glyphs cannot be rasterised.
TEXT_FONT *text_font_create(const FONT_FACE *face, int pixel_size);
void text_font_destroy(TEXT_FONT *font);

// Width in pixels of the longest line ('\n' starts a new line).
int32_t text_width(const TEXT_FONT *font, const char *text);

// 2D units per screen pixel in x and y: the 2D space is stretched over the current viewport.
void text_units_per_pixel(float *x, float *y);

// Draws text with the top left of its first line at (x, y) of the 2D space, in the colour
// (red, green, blue) and opacity given. Characters outside printable ASCII are drawn as '?'.
// Call between entering and leaving the 2D state.
void draw_text(TEXT_FONT *font, float x, float y, const char *text, const float color[3], float opacity);
// Overlay text: in the ink colour over a dark shadow one pixel down and right, which keeps it
// legible over light and dark scenes. Enters and leaves the 2D state itself.
void draw_overlay_text(TEXT_FONT *font, float x, float y, const char *text, const float ink[3]);
