// Font registry: the FreeType library handle and the faces opened through it, kept for the
// program's life. Opening a face loads no glyph; text drawing (text.h) rasterises from a face.
// A face whose file is missing or unreadable keeps a null handle and the program runs on.
#pragma once
#include <cstdint>

typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

constexpr const char *DEFAULT_FONT_PATH = "data/arial.ttf";

struct FONT_FACE {
    FONT_FACE *next = nullptr;
    FONT_FACE *previous = nullptr;
    FT_Face face = nullptr; // null when the file could not be opened
};

struct FONT_LIBRARY {
    FONT_FACE *first_face = nullptr;
    FONT_FACE *last_face = nullptr; // the list's tail, where font_open appends
    int32_t reserved = 0;
    FONT_FACE *current_face = nullptr; // the first face opened; never changed afterwards
    int32_t selected_index = -1;       // no face selected
    int32_t face_count = 0;
    FT_Library library = nullptr; // null when FreeType failed to start
};

FONT_LIBRARY *font_library_create();
FONT_FACE *font_open(FONT_LIBRARY *fonts, const char *path); // appended at the tail
FONT_FACE *font_open_default(FONT_LIBRARY *fonts);           // font_open with DEFAULT_FONT_PATH
void font_library_destroy(FONT_LIBRARY *fonts);              // the program never calls it; tests do
