// Writes a seed corpus for the image fuzz targets: one small file per PNG colour type, depth and
// interlacing, and per TGA, BMP, JPEG and Radiance HDR variant the readers accept. Usage: image_seeds DIR
// (creates DIR/png, DIR/tga, DIR/bmp, DIR/jpeg, DIR/hdr).
#include "hdr_fixture.h"
#include "image_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Fails on an empty byte vector as well as on a failed open or a short write, so an encoder that
// returned nothing is reported instead of leaving a silent empty seed.
static bool save(const std::string &path, const BYTES &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    const bool ok = file && !bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) fclose(file);
    if (!ok) fprintf(stderr, "image_seeds: cannot write %s\n", path.c_str());
    return ok;
}

// Samples per pixel. Grey and palette images share the fallback of 1, since a palette pixel is a
// single index.
static int channels_of(int color_type) {
    return color_type == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
           : color_type == PNG_COLOR_TYPE_RGB       ? 3
           : color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                    : 1;
}

static bool png_seeds(const std::string &dir) {
    const struct {
        int color_type;
        // Unused places hold 0, which the depth test in the innermost loop skips.
        int depths[5];
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},       {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8, 0}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16, 0, 0, 0}}, {PNG_COLOR_TYPE_RGB, {8, 16, 0, 0, 0}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16, 0, 0, 0}},
    };
    bool ok = true;
    for (const auto &kind : kinds)
        for (int depth : kind.depths)
            for (int interlaced = 0; depth && interlaced < 2; interlaced++) {
                PNG_FIXTURE f;
                // Five pixels do not fill whole bytes at the low depths: a one-channel row takes
                // 5, 10 or 20 bits at depth 1, 2 or 4, so these seeds have rows that end inside a
                // byte.
                f.width = 5;
                f.height = 3;
                f.color_type = kind.color_type;
                f.bit_depth = depth;
                f.interlaced = interlaced;
                const bool palette = kind.color_type == PNG_COLOR_TYPE_PALETTE;
                // Number of distinct sample values. Palette images deeper than 1 bit stop at 3
                // because the palette below has three entries and a larger index would point past
                // it; at depth 1 the limit is 2.
                const int levels = palette && depth > 1 ? 3 : 1 << depth;
                // Steps of 7 wrapped to the range: with 3 levels the samples run 0, 1, 2, 0, and
                // with 256 levels sample 37 is 259 % 256 = 3.
                for (int i = 0; i < f.width * f.height * channels_of(f.color_type); i++)
                    f.samples.push_back((uint16_t)(i * 7 % levels));
                if (palette) {
                    f.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                    // Cuts the palette to two colours at depth 1, where an index has one bit; at
                    // the other depths it stays at three.
                    f.palette.resize(levels);
                    // Alpha for the first two entries only; in PNG, entries beyond the
                    // transparency list are opaque, so a three-colour palette mixes clear, half
                    // and full alpha.
                    f.transparency = {0, 128};
                }
                char name[64];
                // Type, depth and interlacing are all in the name, so no combination overwrites
                // another.
                snprintf(name, sizeof name, "/type%d-depth%d%s.png", kind.color_type, depth,
                         interlaced ? "-interlaced" : "");
                // The &= still calls save after a failure, so one bad file does not stop the rest
                // of the corpus.
                ok &= save(dir + name, encode_png(f));
            }
    return ok;
}

// For the uncompressed files the pixel bytes must equal width * height * bits / 8: 3x2 at 32 bits
// takes 24 bytes, 2x2 at 24 bits takes 12.
static bool tga_seeds(const std::string &dir) {
    bool ok = save(dir + "/rgba.tga", tga_file(2, 32, 3, 2, BYTES(24, 0x5a)));
    ok &= save(dir + "/gray.tga", tga_file(3, 8, 3, 2, {0, 50, 100, 150, 200, 250}));
    ok &= save(dir + "/gray-alpha.tga", tga_file(3, 16, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
    ok &= save(dir + "/id-and-map.tga", tga_file(2, 32, 1, 2, BYTES(8, 0x33), {'i', 'd'}, 2));
    ok &= save(dir + "/bottom-up-24.tga", tga_file(2, 24, 2, 2, BYTES(12, 0x44), {}, 0, 0));
    // Two little-endian 5-5-5 pixels: 0x7c1f is red plus blue, 0x03e0 is green.
    ok &= save(dir + "/rgb-16.tga", tga_file(2, 16, 2, 1, {0x1f, 0x7c, 0xe0, 0x03}));
    ok &= save(dir + "/mapped.tga", tga_file(1, 8, 2, 1, {0, 1}, {}, 2));
    // A packet byte with the high bit set repeats one pixel (low seven bits + 1) times, otherwise
    // that many raw pixels follow. 0x82 gives three copies of 10, 20, 30 and 0x00 one raw pixel,
    // four in all for 2x2, with the run crossing from the first row into the second.
    ok &= save(dir + "/rle-24.tga", tga_file(10, 24, 2, 2, {0x82, 10, 20, 30, 0x00, 40, 50, 60}));
    ok &= save(dir + "/rle-mapped.tga", tga_file(9, 8, 2, 1, {0x81, 1}, {}, 2));
    ok &= save(dir + "/rle-gray.tga", tga_file(11, 8, 3, 1, {0x82, 9}));
    return ok;
}

static bool bmp_seeds(const std::string &dir) {
    BYTES table;
    // Each colour table entry is four bytes in the order blue, green, red, reserved, so the table
    // is 1024 bytes long.
    for (int i = 0; i < 256; i++) table.insert(table.end(), {(uint8_t)i, (uint8_t)(i / 2), (uint8_t)(255 - i), 0});
    const BYTES two_colors = {10, 20, 30, 0, 40, 50, 60, 0};
    // BMP rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes, stored as
    // 12, so two rows make 24.
    bool ok = save(dir + "/24.bmp", bmp_file(24, 3, 2, BYTES(24, 0x40)));
    // A negative height marks a BMP whose first stored row is the top one.
    ok &= save(dir + "/24-top-down.bmp", bmp_file(24, 3, -2, BYTES(24, 0x41)));
    ok &= save(dir + "/32.bmp", bmp_file(32, 2, 2, BYTES(16, 0x42)));
    ok &= save(dir + "/8.bmp", bmp_file(8, 3, 2, {0, 1, 2, 0, 3, 4, 5, 0}, table));
    // Five 4-bit pixels take three bytes plus one of padding. The nibbles are only 0 or 1 because
    // the table has two colours; the first row reads 0, 1, 1, 0, 1.
    ok &= save(dir + "/4.bmp", bmp_file(4, 5, 2, {0x01, 0x10, 0x10, 0, 0x11, 0x00, 0x10, 0}, two_colors));
    // The ninth pixel is the top bit of the second byte; two padding bytes complete each row.
    ok &= save(dir + "/1.bmp", bmp_file(1, 9, 2, {0xa5, 0x80, 0, 0, 0x5a, 0x00, 0, 0}, two_colors));
    return ok;
}

static bool jpeg_seeds(const std::string &dir) {
    const struct {
        const char *name;
        int components;
        bool subsampled, progressive;
        int restart_interval;
    } kinds[] = {
        {"grey", 1, false, false, 0},
        {"ycbcr-444", 3, false, false, 0},
        {"ycbcr-420-progressive", 3, true, true, 0},
        {"ycbcr-420-restarts", 3, true, false, 1},
    };
    bool ok = true;
    for (const auto &kind : kinds) {
        JPEG_FIXTURE f;
        // One pixel more than 16 by 8, so the image does not end on the edge of JPEG's 8x8 blocks
        // in either direction.
        f.width = 17;
        f.height = 9;
        f.components = kind.components;
        f.quality = 75;
        f.subsampled = kind.subsampled;
        f.progressive = kind.progressive;
        f.restart_interval = kind.restart_interval;
        // The remainder keeps values within 0 to 250, and as 251 is prime the pattern repeats only
        // after 251 samples.
        for (int i = 0; i < f.width * f.height * f.components; i++) f.samples.push_back((uint8_t)(i * 13 % 251));
        ok &= save(dir + "/" + kind.name + ".jpg", encode_jpeg(f));
    }
    return ok;
}

static bool hdr_seeds(const std::string &dir) {
    const struct {
        const char *name;
        int width, height;
        HDR_CODING coding;
        const char *format, *resolution;
    } kinds[] = {
        {"new-rle", 12, 3, HDR_CODING::NEW_RLE, "FORMAT=32-bit_rle_rgbe", ""},
        {"old-rle", 12, 2, HDR_CODING::OLD_RLE, "FORMAT=32-bit_rle_rgbe", ""},
        {"flat-xyze", 5, 2, HDR_CODING::FLAT, "FORMAT=32-bit_rle_xyze", ""},
        {"bottom-up-right-to-left", 9, 2, HDR_CODING::NEW_RLE, "EXPOSURE=2", "+Y 2 -X 9"},
    };
    bool ok = true;
    for (const auto &kind : kinds) {
        HDR_FIXTURE f;
        f.width = kind.width;
        f.height = kind.height;
        f.coding = kind.coding;
        f.header = {kind.format};
        f.resolution = kind.resolution;
        for (int i = 0; i < f.width * f.height; i++) {
            const uint8_t m = i < f.width / 2 ? 90 : (uint8_t)(i * 37);
            f.rgbe.insert(f.rgbe.end(), {m, (uint8_t)(m / 2), 200, (uint8_t)(127 + i % 4)});
        }
        ok &= save(dir + "/" + kind.name + ".hdr", encode_hdr(f));
    }
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: image_seeds DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    std::error_code error;
    for (const char *sub : {"/png", "/tga", "/bmp", "/jpeg", "/hdr"})
        std::filesystem::create_directories(root + sub, error);
    bool ok = png_seeds(root + "/png");
    ok &= tga_seeds(root + "/tga");
    ok &= bmp_seeds(root + "/bmp");
    ok &= jpeg_seeds(root + "/jpeg");
    ok &= hdr_seeds(root + "/hdr");
    return ok ? 0 : 1;
}
