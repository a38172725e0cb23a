// Small image files built in memory: PNG in any colour type, depth and interlacing (through
// libpng's writer), JPEG in grey, YCbCr, RGB and CMYK, baseline or progressive (through libjpeg's
// writer), and uncompressed TGA and BMP laid out field by field. Used by the image tests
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

BYTES encode_png(const PNG_FIXTURE &fixture);                     // empty if libpng refused the fixture
void png_patch_size(BYTES &png, uint32_t width, uint32_t height); // rewrites the header, CRC included
void png_fix_crcs(BYTES &png);                                    // recomputes the CRC of every whole chunk

struct JPEG_FIXTURE {
    int width = 1, height = 1;
    int components = 3; // 1 grey, 3 RGB (stored as YCbCr unless store_rgb), 4 CMYK
    BYTES samples;      // row-major, every component of every pixel
    int quality = 100;
    bool subsampled = false; // libjpeg's default 2 x 2 chroma sampling; else every component at full size
    bool progressive = false;
    bool arithmetic = false;
    int restart_interval = 0; // MCUs between restart markers; 0: none
    bool store_rgb = false;
};

BYTES encode_jpeg(const JPEG_FIXTURE &fixture); // empty if libjpeg refused the fixture
// Offset of the first header segment with this marker (its 0xff byte), up to and including the first
// start of scan; 0 when there is none.
size_t jpeg_find_marker(const BYTES &jpeg, uint8_t marker);

// pixels follow the header, the image ID and a colour map of color_map_entries 24-bit entries
// (each 0x77 0x77 0x77); descriptor 0x20 stores the top row first, 0 the bottom row.
BYTES tga_file(int image_type, int depth, int width, int height, const BYTES &pixels, const BYTES &id = {},
               int color_map_entries = 0, uint8_t descriptor = 0x20);

// rows: the file's rows as stored (bottom row first for a positive height), padding included.
BYTES bmp_file(int bit_count, int width, int height, const BYTES &rows, const BYTES &color_table = {},
               uint32_t compression = 0);

void put_le16(BYTES &bytes, size_t at, uint32_t value);
void put_le32(BYTES &bytes, size_t at, uint32_t value);
