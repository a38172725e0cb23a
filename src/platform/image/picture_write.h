// Screenshots and captures as files, in the format the name's ending asks for: PNG for .png, JPEG
// for .jpg and .jpeg (in any case). No other ending is written.
#pragma once
#include <cstdint>

enum class PICTURE_FORMAT {
    NONE, // an ending of no format written
    PNG,
    JPEG
};

PICTURE_FORMAT picture_format_of(const char *path);
// flip_rows as png_write. On failure, or for an ending of no format, logs one line and returns false.
bool picture_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows);
