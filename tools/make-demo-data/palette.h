// The figures' shared texture, "figuras.png": sixteen 64 x 64 swatches (cloth, skin, hair, shoes,
// the tube's bands) that the simple figures pick by texture coordinates, so that all five draw with
// one material and one texture.
#pragma once
#include "canvas.h"
#include "mesh_builder.h"

enum SWATCH {
    SWATCH_SKIN,
    SWATCH_HAIR,
    SWATCH_BLUE,
    SWATCH_RED,
    SWATCH_GREEN,
    SWATCH_DENIM,
    SWATCH_SHOE,
    SWATCH_WHITE,
    SWATCH_BLACK,
    SWATCH_SKIRT,
    SWATCH_YELLOW,
    SWATCH_BANDS,
    SWATCH_PURPLE,
    SWATCH_ORANGE,
    SWATCH_GREY,
    SWATCH_LIPS,
};

constexpr const char *PALETTE_FILE = "figuras.png";

// The engine lights a textured surface with the full ambient colour plus each light's diffuse
// term, so a texel shows at its own brightness in shadow and up to twice it where lit: model
// textures are painted at this fraction of the colour meant, keeping the lit side from washing out.
constexpr float LIT_SURFACE = 0.6f;

UV_RECT swatch(SWATCH s); // the swatch's inner area, clear of its neighbours' colours
CANVAS palette_texture();
