// The readers behind load_image, working on a whole file already in memory (load_image reads the
// file; fuzz targets and tests hand in buffers). Each fills an empty record and returns true, or
// logs why it refused (naming `name`) and leaves the record empty. Never reads outside the buffer.
#pragma once
#include "platform/image/image.h"

#include <cstddef>

bool decode_png(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name); // top row first, RGBA
bool decode_tga(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name); // file row order, RGBA
bool decode_bmp(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name); // top row first, BGRA
bool decode_jpeg(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name); // top row first, RGBA
