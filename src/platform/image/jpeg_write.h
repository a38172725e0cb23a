// Writes 8-bit RGBA pixels (rows packed, width * 4 bytes each) to a baseline JPEG file, alpha
// dropped, at a quality that keeps edges of text and lines clean.
#pragma once
#include <cstdint>

// flip_rows as png_write. On failure logs one line naming the file and the reason and returns false.
bool jpeg_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows);
