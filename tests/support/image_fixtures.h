// Small image files built in memory: PNG in any colour type, depth and interlacing (through
// libpng's writer), and uncompressed TGA and BMP laid out field by field. Used by the image tests
// and to seed the image fuzz targets.
#pragma once
#include <png.h>

#include <cstdint>
#include <vector>

using BYTES = std::vector<uint8_t>;

struct PNG_FIXTURE {
    int width = 1, height = 1, color_type = PNG_COLOR_TYPE_RGB, bit_depth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples; // row-major, every channel of every pixel
    std::vector<png_color> palette;
    BYTES transparency; // tRNS entries for palette images
};

BYTES encode_png(const PNG_FIXTURE &fixture); // empty if libpng refused the fixture
void png_patch_size(BYTES &png, uint32_t width, uint32_t height); // rewrites the header, CRC included
void png_fix_crcs(BYTES &png); // recomputes the CRC of every whole chunk

// pixels follow the header, the image ID and a colour map of color_map_entries 24-bit entries.
BYTES tga_file(int image_type, int depth, int width, int height, const BYTES &pixels, const BYTES &id = {},
               int color_map_entries = 0);

// rows: the file's rows as stored (bottom row first for a positive height), padding included.
BYTES bmp_file(int bit_count, int width, int height, const BYTES &rows, const BYTES &color_table = {},
               uint32_t compression = 0);

void put_le16(BYTES &bytes, size_t at, uint32_t value);
void put_le32(BYTES &bytes, size_t at, uint32_t value);
