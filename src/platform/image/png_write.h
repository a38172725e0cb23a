// Writes 8-bit RGBA pixels (rows packed, width * 4 bytes each) to a PNG file. Used for screenshots,
// captures and generated demo data; the runtime itself reads images only.
#pragma once
#include <cstdint>

// flip_rows: the block holds the bottom row first (as glReadPixels returns it) and is written
// top row first. On failure logs one line naming the file and the reason and returns false.
bool png_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows);
// The same, top row first, compressed for speed (libpng's fast mode: no row filters, a lower zlib
// level): a larger file, written several times faster and read faster, for a file a program reads
// back (bake's textures beside the model file).
bool png_write_fast(const char *path, int width, int height, const uint8_t *rgba);
