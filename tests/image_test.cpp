#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "log_capture.h"
#include "platform/image/image.h"
#include "platform/image/image_decode.h"
#include "platform/image/picture_write.h"
#include "platform/image/png_write.h"

// Returns a copy, so the bytes can be compared as a vector and stay usable after image_release. An
// image without pixels gives an empty vector, whatever byte_size says.
static BYTES pixels_of(const IMAGE_DATA &image) {
    return image.pixels ? BYTES(image.pixels, image.pixels + image.byte_size) : BYTES();
}

// The state a record must have after a refused load and after image_release: zero sizes, no
// pixels, and the pixel order back at RGBA. The BMP tests rely on that last check too, although a
// successful BMP decode reports BGRA.
static void expect_empty(const IMAGE_DATA &image) {
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.row_pitch, 0);
    EXPECT_EQ(image.stored_width, 0);
    EXPECT_EQ(image.stored_height, 0);
    EXPECT_EQ(image.bits_per_pixel, 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.byte_size, 0);
    EXPECT_EQ(image.pixel_order, PIXEL_ORDER_RGBA);
}

// Compares exact pixels, so it suits lossless input only. It also pins the layout: four bytes a
// pixel and no padding between rows, so a 3 x 2 picture must report a row pitch of 12 and a byte
// size of 24.
static void expect_image(const IMAGE_DATA &image, int width, int height, int order, const BYTES &pixels) {
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.row_pitch, width * 4);
    EXPECT_EQ(image.stored_width, width);
    EXPECT_EQ(image.stored_height, height);
    EXPECT_EQ(image.bits_per_pixel, 32);
    EXPECT_EQ(image.byte_size, width * height * 4);
    EXPECT_EQ(image.pixel_order, order);
    EXPECT_EQ(pixels_of(image), pixels);
}

// A directory without dots in its path, so the first-dot extension rule sees only the file name.
struct TEMP_DIR {
    std::string path;
    TEMP_DIR() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array
        // rather than a pointer to a literal.
        char name[] = "/tmp/imagetestXXXXXX";
        path = mkdtemp(name) ? name : "/tmp/imagetest";
    }
    // Removal is recursive, so subdirectories a test creates under the path go as well.
    ~TEMP_DIR() { std::filesystem::remove_all(path); }
    // Creates or replaces the file and returns its full path. A name with a slash works only if
    // that subdirectory already exists, since fopen creates none.
    std::string write(const std::string &name, const BYTES &bytes) const {
        const std::string file = path + "/" + name;
        FILE *f = fopen(file.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return file;
    }
};

// A picture whose channels vary along different axes, so a flipped, transposed or reordered result
// is far from it; smooth enough that JPEG at full quality reproduces it closely.
static JPEG_FIXTURE jpeg_picture(int components, int width, int height) {
    JPEG_FIXTURE f;
    f.width = width;
    f.height = height;
    f.components = components;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The ramps must stay within 0 to 255, or the casts wrap and put sharp edges into a
            // picture meant to be smooth. That holds while x and y are at most 15 and x + y is at
            // most 27. At the largest size used here, 13 x 11, the last pixel is 210, 180, 44,
            // 120.
            const uint8_t channel[4] = {(uint8_t)(30 + 15 * x), (uint8_t)(30 + 15 * y), (uint8_t)(220 - 8 * (x + y)),
                                        (uint8_t)(10 * x)};
            // Samples are interleaved by pixel. With one component only the horizontal ramp is
            // stored, and the grey comparison in the decoder test reads just that value.
            for (int c = 0; c < components; c++) f.samples.push_back(channel[c]);
        }
    return f;
}

// Takes the fixture by value, so one base picture can be turned into several variants without
// changing the caller's copy.
static JPEG_FIXTURE jpeg_variant(JPEG_FIXTURE f, bool subsampled, bool progressive, int restart_interval,
                                 bool store_rgb) {
    f.subsampled = subsampled;
    f.progressive = progressive;
    f.restart_interval = restart_interval;
    f.store_rgb = store_rgb;
    return f;
}

// ---- load_image: extension rule and record life cycle ----

TEST(LoadImage, PicksTheReaderByTheTailFromTheFirstDotThenBySignature) {
    TEMP_DIR dir;
    // The fixture's fields run width, height, colour type, bit depth, interlacing, samples,
    // palette, transparency. Each of the four small files below has its own pixel value, so the
    // decoded bytes show which reader ran.
    const BYTES png = encode_png({1, 1, PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30}, {}, {}});
    const BYTES tga = tga_file(2, 32, 1, 1, {3, 2, 1, 4});
    const BYTES bmp = bmp_file(24, 1, 1, {7, 8, 9, 0});
    const BYTES jpeg = encode_jpeg(jpeg_picture(1, 1, 1));
    IMAGE_DATA reference;
    // JPEG is lossy, so its expected pixels come from decode_jpeg itself. This test checks only
    // which reader is picked; accuracy is measured in the JpegReader tests.
    ASSERT_TRUE(decode_jpeg(&reference, jpeg.data(), jpeg.size(), "reference"));
    // Copied out first because the next line gives up the image's buffer.
    const BYTES jpeg_pixels = pixels_of(reference);
    image_release(&reference);
    // Must exist before the loop writes sub.d/pic.png into it.
    std::filesystem::create_directory(dir.path + "/sub.d");
    struct {
        std::string name;
        const BYTES *bytes;
        BYTES expected; // empty: nothing loaded
    } cases[] = {
        {"pic.png", &png, {10, 20, 30, 255}},
        {"PIC.PNG", &png, {10, 20, 30, 255}},
        {"pic.Tga", &tga, {1, 2, 3, 4}},
        {"pic.BMP", &bmp, {7, 8, 9, 255}},
        {"pic.jpg", &jpeg, jpeg_pixels},
        {"PIC.JPEG", &jpeg, jpeg_pixels},
        {"pic.png.bak", &png, {}},
        {"pic", &png, {}},
        {"pic.jpe", &jpeg, {}},
        {"sub.d/pic.png", &png, {}}, // the tail from the first dot is ".d/pic.png"
        // A signature outranks the extension; a file without one keeps the extension's reader.
        {"jpeg.png", &jpeg, jpeg_pixels},
        {"png.tga", &png, {10, 20, 30, 255}},
        {"bmp.jpg", &bmp, {7, 8, 9, 255}},
        {"tga.png", &tga, {}},
        {"tga.jpeg", &tga, {}},
        {"tga.bmp", &tga, {}},
    };
    // One record serves all the cases on purpose. The refusal of pic.png.bak follows a successful
    // PIC.JPEG, so expect_empty there also shows that a failed load clears what the previous load
    // left behind.
    IMAGE_DATA image;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, *c.bytes);
        // Declared inside the loop so that each case counts only its own lines.
        LOG_CAPTURE log;
        load_image(&image, path.c_str());
        if (c.expected.empty()) {
            expect_empty(image);
            // The fatal form of the check is needed here: it ends the test before lines[0] is read
            // from an empty vector.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find(path), std::string::npos) << log.lines[0];
        } else {
            EXPECT_TRUE(log.lines.empty());
            EXPECT_EQ(pixels_of(image), c.expected);
        }
    }
    // The last case, tga.bmp, was refused, so this releases a record that is already empty and
    // expects it to remain empty.
    image_release(&image);
    expect_empty(image);
}

// Runs three loads into one record: a good file, a path that does not exist and a null path. After
// each, the record must describe that load alone.
TEST(LoadImage, MissingFileAndSecondLoadLeaveOnlyTheNewOutcome) {
    TEMP_DIR dir;
    const std::string good = dir.write("a.tga", tga_file(3, 8, 2, 1, {5, 6}));
    IMAGE_DATA image;
    load_image(&image, good.c_str());
    // An 8-bit grey value is copied to the three colour channels and alpha is set to 255, so 5
    // becomes 5, 5, 5, 255.
    expect_image(image, 2, 1, PIXEL_ORDER_RGBA, {5, 5, 5, 255, 6, 6, 6, 255});
    LOG_CAPTURE log;
    load_image(&image, (dir.path + "/missing.bmp").c_str());
    expect_empty(image);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("missing.bmp: cannot open"), std::string::npos) << log.lines[0];
    load_image(&image, nullptr);
    expect_empty(image);
    // The capture is still the one opened before the missing file, so two lines means one for that
    // file and one for the null path.
    EXPECT_EQ(log.lines.size(), 2u);
}

// ---- PNG ----

TEST(PngReader, DecodesEveryColourTypeAndDepthToRgba) {
    // Three entries, fewer than a 2-bit index can name. The 2-bit case uses index 3 to reach past
    // the end and expects opaque black.
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Samples are listed one per entry even for depths that pack several into a byte. Expected
    // greys follow from stretching each depth to 0 to 255: a 2-bit value is multiplied by 85, so 1
    // gives 85 and 2 gives 170, and a 4-bit value by 17, so 1 gives 17 and 15 gives 255. A 16-bit
    // sample is cut, not rounded: 0x80ff gives 0x80.
    struct {
        const char *name;
        PNG_FIXTURE fixture;
        BYTES expected;
    } cases[] = {
        {"rgba 16-bit keeps the high bytes",
         {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {0x1234, 0xabcd, 0x00ff, 0xff00, 1, 2, 3, 0xffff}, {}, {}},
         {0x12, 0xab, 0x00, 0xff, 0, 0, 0, 0xff}},
        {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}, {}, {}}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"gray", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {9, 200}, {}, {}}, {9, 9, 9, 255, 200, 200, 200, 255}},
        {"gray 16-bit", {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x80ff}, {}, {}}, {0x80, 0x80, 0x80, 255}},
        {"gray 1-bit",
         {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {1, 0, 1}, {}, {}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"gray 2-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 2, false, {1, 2}, {}, {}}, {85, 85, 85, 255, 170, 170, 170, 255}},
        {"gray 4-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 4, false, {15, 1}, {}, {}}, {255, 255, 255, 255, 17, 17, 17, 255}},
        {"gray+alpha",
         {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {10, 20, 30, 40}, {}, {}},
         {10, 10, 10, 20, 30, 30, 30, 40}},
        {"gray+alpha 16-bit",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {0x4000, 0x2000}, {}, {}},
         {0x40, 0x40, 0x40, 0x20}},
        {"palette with tRNS stays opaque",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {2, 0, 1}, palette, {0, 128}},
         {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
        {"palette 2-bit, index past the palette is black",
         {4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {1, 3, 0, 2}, palette, {}},
         {0, 255, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
        {"palette 4-bit, 2 rows",
         {3, 2, PNG_COLOR_TYPE_PALETTE, 4, false, {0, 1, 2, 2, 1, 0}, palette, {}},
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BYTES file = encode_png(c.fixture);
        // Separates a failure to build the fixture from a failure to decode it, which would
        // otherwise look alike.
        ASSERT_FALSE(file.empty());
        IMAGE_DATA image;
        LOG_CAPTURE log;
        ASSERT_TRUE(decode_png(&image, file.data(), file.size(), c.name));
        EXPECT_TRUE(log.lines.empty());
        expect_image(image, c.fixture.width, c.fixture.height, PIXEL_ORDER_RGBA, c.expected);
        image_release(&image);
    }
}

TEST(PngReader, InterlacedImagesDecodeFullyTopRowFirst) {
    // Every Adam7 pass is non-empty at 9 x 7; each pixel encodes its own position.
    for (int color_type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY}) {
        PNG_FIXTURE fixture{9, 7, color_type, 8, true, {}, {}, {}};
        BYTES expected;
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 9; x++) {
                // Unique for each pixel because x stays below 16, and at most 6 * 16 + 8 = 104, so
                // it fits a byte. The pixel at x 3, y 2 gets 35, which in the RGB case is stored
                // as 35, 220, 3. A pixel put in the wrong place by the pass reordering therefore
                // shows up.
                const uint8_t v = (uint8_t)(y * 16 + x);
                if (color_type == PNG_COLOR_TYPE_RGB)
                    fixture.samples.insert(fixture.samples.end(), {v, (uint16_t)(255 - v), (uint16_t)x});
                else
                    fixture.samples.push_back(v);
                if (color_type == PNG_COLOR_TYPE_RGB)
                    expected.insert(expected.end(), {v, (uint8_t)(255 - v), (uint8_t)x, 255});
                else
                    expected.insert(expected.end(), {v, v, v, 255});
            }
        const BYTES file = encode_png(fixture);
        IMAGE_DATA image;
        ASSERT_TRUE(decode_png(&image, file.data(), file.size(), "interlaced"));
        expect_image(image, 9, 7, PIXEL_ORDER_RGBA, expected);
        image_release(&image);
    }
}

// Offset just past the chunk of the given type (after its CRC).
static size_t end_of_chunk(const BYTES &png, const char *type) {
    // Starts after the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, so it spans 12 + length bytes. IHDR holds 13 bytes of data and begins
    // at 8, which makes its end 33. The loop condition keeps the length and type fields within the
    // buffer.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string((const char *)&png[at + 4], 4) == type) return at + 12 + length;
        at += 12 + length;
    }
    // Zero cannot be the end of a chunk, so callers can use it to tell that the type was not
    // found.
    return 0;
}

TEST(PngReader, DamagedFilesAreRefusedWithOneLine) {
    PNG_FIXTURE fixture{8, 8, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    // Varied samples keep the compressed data well longer than the few bytes at its end that the
    // bit-flip case below counts back over.
    for (int i = 0; i < 8 * 8 * 3; i++) fixture.samples.push_back((uint16_t)(i * 37 % 251));
    const BYTES good = encode_png(fixture);
    const size_t image_data_end = end_of_chunk(good, "IDAT");
    ASSERT_GT(image_data_end, 0u);
    // Every cut before the end of the image data fails: in the signature, the header or the pixels.
    for (size_t length = 0; length < image_data_end; length++) {
        // A fresh record and capture for each length, so that an outcome cannot carry over from
        // the previous cut. Length 0, an empty input, is among them.
        IMAGE_DATA image;
        LOG_CAPTURE log;
        EXPECT_FALSE(decode_png(&image, good.data(), length, "cut.png")) << length;
        expect_empty(image);
        ASSERT_EQ(log.lines.size(), 1u) << length;
        // rfind with start position 0 can match only at the very beginning, so this tests that the
        // line starts with the prefix rather than merely containing it.
        EXPECT_EQ(log.lines[0].rfind("image: cut.png: ", 0), 0u) << log.lines[0];
    }
    // Flipped bits in the compressed data break its CRC; in the IHDR they break the header.
    for (size_t at : {(size_t)20, image_data_end - 10}) {
        BYTES bad = good;
        // Offset 20 is the top byte of the height, as IHDR data starts at 16 with the four width
        // bytes. Ten bytes before the end of IDAT lies inside the compressed data, because only
        // the last four bytes of the chunk are its CRC.
        bad[at] ^= 0x55;
        IMAGE_DATA image;
        LOG_CAPTURE log;
        EXPECT_FALSE(decode_png(&image, bad.data(), bad.size(), "bad.png")) << at;
        expect_empty(image);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("damaged PNG"), std::string::npos) << log.lines[0];
    }
}

TEST(PngReader, RefusesSizesTheFileCannotHoldBeforeAllocating) {
    // A valid header claiming 60000 x 60000 RGBA pixels followed by a tiny IDAT and IEND.
    PNG_FIXTURE small{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {1, 2, 3, 4}, {}, {}};
    BYTES file = encode_png(small);
    // At four bytes a pixel the claim comes to 14,400,000,000 bytes, more than 32 bits can count,
    // so the size check has to work in a wider type. The message must show the claimed dimensions.
    png_patch_size(file, 60000, 60000);
    IMAGE_DATA image;
    LOG_CAPTURE log;
    EXPECT_FALSE(decode_png(&image, file.data(), file.size(), "huge.png"));
    expect_empty(image);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("60000 x 60000 pixels cannot be held"), std::string::npos) << log.lines[0];
}

// A field of /proc/self/status in kB, such as "VmPeak:" (the most address space the process has held).
static long process_status_kb(const char *field) {
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    // A status file that did not open ends the loop at once and leaves the result at -1, as does a
    // field that is not present. atol skips the blanks after the field name and stops at the unit.
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, strlen(field)) == 0) kb = atol(line + strlen(field));
    if (status) fclose(status);
    return kb;
}

TEST(PngReader, ChunksClaimingMoreThanTheFileAreNotAllocated) {
    // Found by fuzzing: an ancillary chunk right after the header claiming 1.7 GB in a 45-byte file.
    PNG_FIXTURE fixture{1, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0}, {{255, 0, 0}}, {}};
    BYTES file = encode_png(fixture);
    // Keeps just the signature and IHDR, 33 bytes; the 12 bytes added next bring the file to 45.
    // Their length field, 0x6b000000, claims 1,795,162,112 bytes of data, of which four are there.
    file.resize(end_of_chunk(file, "IHDR"));
    file.insert(file.end(), {0x6b, 0, 0, 0, 's', 'P', 'L', 'T', 0xff, 0, 0, 0});
    // VmPeak is a high-water mark that does not fall when memory is freed, so even a buffer
    // released again before decode_png returns would show in the difference. The claimed chunk
    // would need about 1,753,088 kB, far above the 262,144 kB allowed at the end.
    const long peak_before = process_status_kb("VmPeak:");
    ASSERT_GT(peak_before, 0);
    IMAGE_DATA image;
    LOG_CAPTURE log;
    EXPECT_FALSE(decode_png(&image, file.data(), file.size(), "claims.png"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("damaged PNG: file ends early"), std::string::npos) << log.lines[0];
    // Holding the claimed chunk would have raised the process's peak address space by its size.
    EXPECT_LT(process_status_kb("VmPeak:") - peak_before, 256 * 1024);
}

TEST(PngWriter, RoundTripsThroughTheReaderWithAndWithoutFlip) {
    TEMP_DIR dir;
    const BYTES rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The same bytes with the two 12-byte rows exchanged. The order inside a row stays, so a flip
    // that also mirrored the pixels would fail.
    const BYTES flipped = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (bool flip : {false, true}) {
        const std::string path = dir.path + (flip ? "/flipped.png" : "/straight.png");
        ASSERT_TRUE(png_write(path.c_str(), 3, 2, rgba.data(), flip));
        IMAGE_DATA image;
        load_image(&image, path.c_str());
        expect_image(image, 3, 2, PIXEL_ORDER_RGBA, flip ? flipped : rgba);
        image_release(&image);
    }
    // Opened after the successful writes, so the two lines counted below belong to the two
    // refusals: a directory that does not exist, and a width of zero in a directory that does.
    LOG_CAPTURE log;
    const std::string unwritable = dir.path + "/no/such/dir/x.png";
    EXPECT_FALSE(png_write(unwritable.c_str(), 3, 2, rgba.data(), false));
    EXPECT_FALSE(png_write((dir.path + "/empty.png").c_str(), 0, 2, rgba.data(), false));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find(unwritable), std::string::npos) << log.lines[0];
}

// A screenshot's name picks its format: JPEG bytes for .jpg and .jpeg (read back near the pixels
// written, rows flipped as asked), PNG for .png, and any other ending is refused, nothing written.
TEST(PictureWriter, TheEndingPicksJpegOrPngAndRefusesOthers) {
    TEMP_DIR dir;
    const int width = 16, height = 16;
    BYTES rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; y++) // bottom row first, as GL reads: red below, blue above
        for (int x = 0; x < width; x++) {
            uint8_t *p = &rgba[(size_t(y) * width + size_t(x)) * 4];
            p[0] = y < height / 2 ? 200 : 20, p[1] = 40, p[2] = y < height / 2 ? 30 : 220, p[3] = 255;
        }
    const struct {
        const char *name;
        uint8_t first_byte; // 0xFF opens a JPEG file, 0x89 a PNG one
        int tolerance;
    } cases[] = {{"shot.jpg", 0xFF, 12}, {"shot.JPEG", 0xFF, 12}, {"shot.png", 0x89, 0}};
    for (const auto &c : cases) {
        const std::string path = dir.path + "/" + c.name;
        ASSERT_TRUE(picture_write(path.c_str(), width, height, rgba.data(), true)) << c.name;
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(c.first_byte, fgetc(file)) << c.name;
        fclose(file);
        IMAGE_DATA image;
        load_image(&image, path.c_str());
        ASSERT_EQ(width, image.width) << c.name;
        ASSERT_EQ(height, image.height) << c.name;
        for (int y = 0; y < height; y++) // the file's top row is the block's last
            for (int x = 0; x < width; x++)
                for (int channel = 0; channel < 4; channel++) {
                    const int got = image.pixels[(size_t(y) * width + size_t(x)) * 4 + size_t(channel)];
                    const int want = rgba[(size_t(height - 1 - y) * width + size_t(x)) * 4 + size_t(channel)];
                    ASSERT_LE(std::abs(got - want), c.tolerance) << c.name << " at " << x << ", " << y;
                }
        image_release(&image);
    }
    LOG_CAPTURE log;
    const std::string gif = dir.path + "/shot.gif";
    EXPECT_EQ(PICTURE_FORMAT::NONE, picture_format_of(gif.c_str()));
    EXPECT_FALSE(picture_write(gif.c_str(), width, height, rgba.data(), true));
    EXPECT_FALSE(std::filesystem::exists(gif));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find(gif)) << log.lines[0];
    EXPECT_FALSE(picture_write((dir.path + "/no/such/dir/x.jpg").c_str(), width, height, rgba.data(), false));
    EXPECT_EQ(2u, log.lines.size());
}

// ---- TGA ----

TEST(TgaReader, ReadsEveryTypeAndDepthTopRowFirst) {
    // Four pixels in blue, green, red, alpha order. The reader swaps the first and third byte of
    // each, so 1, 2, 3, 4 comes out as 3, 2, 1, 4.
    const BYTES bgra_rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const BYTES rgba_rows = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16};
    // The same 2 x 2 picture stored bottom row first: the rows come out swapped back.
    const BYTES rgba_bottom_up = {11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8};
    // 16-bit 0x7c1f: red 31 and blue 31, 5 bits each widened to 255; 0x03e0 green.
    const BYTES magenta_green = {0x1f, 0x7c, 0xe0, 0x03};
    // Run-length: a run of 3 of one blue-green-red pixel, then 1 raw pixel.
    const BYTES rle24 = {0x82, 10, 20, 30, 0x00, 40, 50, 60};
    // Colour map of 2 entries of 0x77 bytes (24-bit): indices 0 and 1 give (0x77, 0x77, 0x77).
    const uint8_t g = 0x77;
    // Arguments after the pixels are the image ID, the number of colour map entries and the origin
    // flags, where 0 stores the bottom row first and 0x30 runs right to left. An ID or an unused
    // map has to be stepped over: five 24-bit entries put 15 bytes before the pixels. In a
    // run-length packet the high bit marks a run and the low seven bits hold the count less one,
    // so 0x82 means three pixels. In the 2 x 2 case that run crosses from the first row into the
    // second.
    struct {
        const char *name;
        BYTES file;
        int width, height;
        BYTES expected;
    } cases[] = {
        {"32-bit, top row first", tga_file(2, 32, 2, 2, bgra_rows), 2, 2, rgba_rows},
        {"32-bit, bottom row first", tga_file(2, 32, 2, 2, bgra_rows, {}, 0, 0), 2, 2, rgba_bottom_up},
        {"32-bit, right to left",
         tga_file(2, 32, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {}, 0, 0x30),
         2,
         1,
         {7, 6, 5, 8, 3, 2, 1, 4}},
        {"32-bit after an image ID", tga_file(2, 32, 1, 1, {1, 2, 3, 4}, {9, 9, 9}), 1, 1, {3, 2, 1, 4}},
        {"32-bit after a colour map", tga_file(2, 32, 1, 1, {1, 2, 3, 4}, {}, 5), 1, 1, {3, 2, 1, 4}},
        {"24-bit", tga_file(2, 24, 1, 1, {1, 2, 3}), 1, 1, {3, 2, 1, 255}},
        {"16-bit", tga_file(2, 16, 2, 1, magenta_green), 2, 1, {255, 0, 255, 255, 0, 255, 0, 255}},
        {"15-bit", tga_file(2, 15, 2, 1, magenta_green), 2, 1, {255, 0, 255, 255, 0, 255, 0, 255}},
        {"gray 3 x 2", tga_file(3, 8, 3, 2, {0, 1, 2, 3, 4, 255}), 3, 2, {0, 0, 0, 255, 1,   1,   1,   255,
                                                                          2, 2, 2, 255, 3,   3,   3,   255,
                                                                          4, 4, 4, 255, 255, 255, 255, 255}},
        {"gray with alpha", tga_file(3, 16, 2, 1, {10, 20, 30, 40}), 2, 1, {10, 10, 10, 20, 30, 30, 30, 40}},
        {"colour-mapped", tga_file(1, 8, 2, 1, {0, 1}, {}, 2), 2, 1, {g, g, g, 255, g, g, g, 255}},
        {"run-length 24-bit",
         tga_file(10, 24, 2, 2, rle24),
         2,
         2,
         {30, 20, 10, 255, 30, 20, 10, 255, 30, 20, 10, 255, 60, 50, 40, 255}},
        {"run-length gray", tga_file(11, 8, 3, 1, {0x82, 9}), 3, 1, {9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255}},
        {"run-length colour-mapped", tga_file(9, 8, 2, 1, {0x81, 1}, {}, 2), 2, 1, {g, g, g, 255, g, g, g, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IMAGE_DATA image;
        ASSERT_TRUE(decode_tga(&image, c.file.data(), c.file.size(), c.name));
        expect_image(image, c.width, c.height, PIXEL_ORDER_RGBA, c.expected);
        image_release(&image);
    }
}

TEST(TgaReader, RefusesOtherVariantsAndShortFiles) {
    // Sixteen bytes are enough for 2 x 2 pixels at up to 32 bits each, so the cases about
    // unsupported types and depths cannot be refused merely for lack of data.
    const BYTES four_pixels(16, 200);
    // The reason is a fragment the log line must contain, which ties each refusal to its intended
    // check. In the run cases 0x85 asks for six pixels where the image has two, and 0xff yields
    // 128 pixels against a claim of 900 million. The huge claim, 32767 * 32767 * 4 = 4294705156,
    // is above the signed 32-bit range, so the byte count must not be computed in int.
    struct {
        const char *name;
        BYTES file;
        const char *reason;
    } cases[] = {
        {"colour-mapped without a map", tga_file(1, 8, 2, 2, four_pixels), "image type 1 with 8 bits"},
        {"gray 32-bit", tga_file(3, 32, 2, 2, four_pixels), "image type 3 with 32 bits"},
        {"type 32 (Huffman)", tga_file(32, 8, 2, 2, four_pixels), "image type 32"},
        {"12-bit colour", tga_file(2, 12, 2, 2, four_pixels), "image type 2 with 12 bits"},
        {"index outside the map", tga_file(1, 8, 1, 1, {5}, {}, 2), "outside the colour map"},
        {"run past the last pixel", tga_file(10, 24, 2, 1, {0x85, 1, 2, 3}), "past the last pixel"},
        {"run-length data cut short", tga_file(10, 24, 2, 2, {0x00, 1, 2}), "ends early"},
        {"run-length claim beyond its data", tga_file(10, 24, 30000, 30000, {0xff, 1, 2, 3}), "cannot come from"},
        {"zero width", tga_file(2, 32, 0, 2, four_pixels), "no pixels"},
        {"negative height", tga_file(2, 32, 2, -2, four_pixels), "no pixels"},
        {"pixels cut short", tga_file(2, 32, 2, 2, BYTES(15, 1)), "need 16 bytes"},
        {"huge claim", tga_file(2, 32, 32767, 32767, four_pixels), "need 4294705156 bytes"},
        {"gray cut short", tga_file(3, 8, 2, 2, {1, 2, 3}), "need 4 bytes"},
        {"ID past the end", tga_file(3, 8, 1, 1, {}, {1, 2}), "need 1 bytes"},
        {"header cut short", BYTES(17, 0), "header needs 18 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IMAGE_DATA image;
        LOG_CAPTURE log;
        EXPECT_FALSE(decode_tga(&image, c.file.data(), c.file.size(), c.name));
        expect_empty(image);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind(std::string("image: ") + c.name + ": ", 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
}

// ---- BMP ----

static BYTES gray_color_table() {
    BYTES table;
    // Entries are blue, green, red and an unused byte. The three channels differ for nearly every
    // index, so swapped channels are noticed: index 7 gives 7, 3, 248 and index 128 gives 128, 64,
    // 127. The unused zero must come out as alpha 255.
    for (int i = 0; i < 256; i++) table.insert(table.end(), {(uint8_t)i, (uint8_t)(i / 2), (uint8_t)(255 - i), 0});
    return table;
}

// Unlike the other readers, this one keeps the file's channel order and reports PIXEL_ORDER_BGRA,
// so expected colours match the file bytes with alpha set to 255. A negative height marks rows
// stored top first; the decoded height is still positive.
TEST(BmpReader, ReadsRowsBottomUpIntoTopRowFirstBgra) {
    // 24-bit, width 3: 9 bytes of pixels and 3 of padding a row; the file's first row is the bottom one.
    const BYTES rows24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    const BYTES top_first24 = {11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255,
                               1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255};
    const BYTES rows24_top_down = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    const BYTES table = gray_color_table();
    const BYTES two_colors = {10, 20, 30, 0, 40, 50, 60, 0};
    // Packed pixels are taken from the high end of each byte. In the 1-bit case 0xa0 gives 1, 0, 1
    // and five zeros, and 0x40 gives 0, 1 for the last two of the ten pixels; in the 4-bit case
    // 0x10, 0x10 gives 1, 0, 1 and the fourth half-byte is ignored. Rows are padded to a multiple
    // of four bytes, but the final row may come without its padding.
    struct {
        const char *name;
        BYTES file;
        int width, height;
        BYTES expected;
    } cases[] = {
        {"24-bit padded rows", bmp_file(24, 3, 2, rows24), 3, 2, top_first24},
        {"24-bit top-down", bmp_file(24, 3, -2, rows24_top_down), 3, 2, top_first24},
        {"24-bit, last row without padding", bmp_file(24, 3, 2, BYTES(rows24.begin(), rows24.end() - 3)), 3, 2,
         top_first24},
        {"32-bit", bmp_file(32, 1, 2, {1, 2, 3, 0, 4, 5, 6, 0}), 1, 2, {4, 5, 6, 255, 1, 2, 3, 255}},
        {"8-bit through the colour table",
         bmp_file(8, 2, 2, {0, 255, 0, 0, 7, 128, 0, 0}, table),
         2,
         2,
         {7, 3, 248, 255, 128, 64, 127, 255, 0, 0, 255, 255, 255, 127, 0, 255}},
        {"8-bit index past a short table is black",
         bmp_file(8, 2, 1, {1, 5, 0, 0}, two_colors),
         2,
         1,
         {40, 50, 60, 255, 0, 0, 0, 255}},
        {"4-bit",
         bmp_file(4, 3, 1, {0x10, 0x10, 0, 0}, two_colors),
         3,
         1,
         {40, 50, 60, 255, 10, 20, 30, 255, 40, 50, 60, 255}},
        {"1-bit", bmp_file(1, 10, 1, {0xa0, 0x40, 0, 0}, two_colors), 10, 1, {40, 50, 60, 255, 10, 20, 30, 255,
                                                                              40, 50, 60, 255, 10, 20, 30, 255,
                                                                              10, 20, 30, 255, 10, 20, 30, 255,
                                                                              10, 20, 30, 255, 10, 20, 30, 255,
                                                                              10, 20, 30, 255, 40, 50, 60, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IMAGE_DATA image;
        ASSERT_TRUE(decode_bmp(&image, c.file.data(), c.file.size(), c.name));
        expect_image(image, c.width, c.height, PIXEL_ORDER_BGRA, c.expected);
        image_release(&image);
    }
}

TEST(BmpReader, RefusesOtherVariantsAndShortFiles) {
    const BYTES rows(8, 1);
    BYTES big_table_claim = bmp_file(8, 1, 1, {1, 0, 0, 0}, gray_color_table());
    // Offset 46 holds the number of colours used. An 8-bit index can address 256 entries, so 257
    // is the smallest count that is too large.
    put_le32(big_table_claim, 46, 257);
    BYTES offset_past_end = bmp_file(24, 1, 1, {1, 2, 3, 0});
    // Offset 10 holds the position of the pixel data, here set beyond the end of the file.
    put_le32(offset_past_end, 10, 1000);
    // One hundred bytes make 25 entries of four bytes, well short of the full table the next line
    // asks for.
    BYTES table_cut = bmp_file(8, 1, 1, {}, BYTES(100, 0));
    put_le32(table_cut, 46, 0); // 0 colours used means a full table of 256
    BYTES short_info = bmp_file(24, 1, 1, {1, 2, 3, 0});
    // Offset 14 holds the size of the info header. Twelve is the size of the older core header,
    // which lays out its fields differently and is refused.
    put_le32(short_info, 14, 12);
    // The numbers in the messages come from wide arithmetic. INT32_MIN has no positive counterpart
    // in 32 bits, yet the message must show 2147483648, so the height is widened before its sign
    // is dropped. For the huge claim, 2147483647 squared times 4 is 18446744056529682436, which
    // still just fits in 64 unsigned bits. The short case needs 21 bytes: one padded row of 12 and
    // a last row of 9.
    struct {
        const char *name;
        BYTES file;
        const char *reason;
    } cases[] = {
        {"no signature", BYTES(60, 0), "no \"BM\" signature"},
        {"headers cut short", BYTES{'B', 'M', 0, 0}, "headers need 54 bytes"},
        {"core header", short_info, "header of 12 bytes"},
        {"compressed", bmp_file(8, 2, 1, rows, gray_color_table(), 1), "compressed BMP (method 1)"},
        {"16-bit", bmp_file(16, 2, 1, rows), "16 bits per pixel"},
        {"zero width", bmp_file(24, 0, 1, rows), "no pixels"},
        {"most negative height", bmp_file(24, 1, INT32_MIN, rows), "1 x 2147483648 pixels need"},
        {"pixels cut short", bmp_file(24, 3, 2, BYTES(20, 0)), "need 21 bytes"},
        {"huge claim", bmp_file(32, 0x7fffffff, 0x7fffffff, rows), "need 18446744056529682436 bytes"},
        {"colour table cut short", table_cut, "table of 256 entries runs past the end"},
        {"colour table too large", big_table_claim, "table of 257 entries"},
        {"data offset past the end", offset_past_end, "after offset 1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IMAGE_DATA image;
        LOG_CAPTURE log;
        EXPECT_FALSE(decode_bmp(&image, c.file.data(), c.file.size(), c.name));
        expect_empty(image);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind(std::string("image: ") + c.name + ": ", 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
}

// ---- JPEG ----

TEST(JpegReader, DecodesGreyAndColourToRgbaTopRowFirst) {
    // Neither 13 nor 11 is a multiple of the 8-pixel block size, so the right and bottom blocks
    // are only partly used and the decoder has to crop them.
    const JPEG_FIXTURE grey = jpeg_picture(1, 13, 11), colour = jpeg_picture(3, 13, 11);
    // Tolerances follow the loss in each form. Grey and stored RGB allow 2, full-size chroma
    // allows 3, and 2 x 2 chroma allows 16 because four neighbouring pixels share one pair of
    // colour samples.
    struct {
        const char *name;
        JPEG_FIXTURE fixture;
        int tolerance; // largest difference from the picture in any colour channel
    } cases[] = {
        {"grey", grey, 2},
        {"grey progressive", jpeg_variant(grey, false, true, 0, false), 2},
        {"YCbCr, full-size chroma", colour, 3},
        {"YCbCr, 2 x 2 chroma", jpeg_variant(colour, true, false, 0, false), 16},
        {"YCbCr progressive, 2 x 2 chroma", jpeg_variant(colour, true, true, 0, false), 16},
        {"restart marker after every block", jpeg_variant(colour, false, false, 1, false), 3},
        {"restart markers, progressive", jpeg_variant(colour, true, true, 2, false), 16},
        {"stored as RGB", jpeg_variant(colour, false, false, 0, true), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BYTES file = encode_jpeg(c.fixture);
        ASSERT_FALSE(file.empty());
        IMAGE_DATA image;
        LOG_CAPTURE log;
        ASSERT_TRUE(decode_jpeg(&image, file.data(), file.size(), c.name));
        EXPECT_TRUE(log.lines.empty());
        const int width = c.fixture.width, height = c.fixture.height, components = c.fixture.components;
        // The fields are checked one by one because expect_image demands exact pixels, which a
        // lossy format cannot give.
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.row_pitch, width * 4);
        EXPECT_EQ(image.stored_width, width);
        EXPECT_EQ(image.stored_height, height);
        EXPECT_EQ(image.bits_per_pixel, 32);
        EXPECT_EQ(image.byte_size, width * height * 4);
        EXPECT_EQ(image.pixel_order, PIXEL_ORDER_RGBA);
        // Fatal, since the loop below reads through this pointer.
        ASSERT_NE(image.pixels, nullptr);
        int worst = 0;
        for (int i = 0; i < width * height; i++) {
            const uint8_t *out = image.pixels + 4 * i;
            // Source pixels step by the fixture's component count while decoded pixels step by
            // four. For grey, all three decoded channels are compared with the single source
            // sample.
            const uint8_t *in = &c.fixture.samples[(size_t)i * components];
            for (int channel = 0; channel < 3; channel++)
                worst = std::max(worst, std::abs(out[channel] - in[components == 1 ? 0 : channel]));
            ASSERT_EQ(out[3], 255) << i;
        }
        EXPECT_LE(worst, c.tolerance);
        image_release(&image);
    }
}

TEST(JpegReader, RefusesOtherColourSpacesAndDamagedFilesWithOneLine) {
    const BYTES good = encode_jpeg(jpeg_picture(3, 13, 11));
    ASSERT_FALSE(good.empty());
    // Each offset is that of the marker's 0xff byte, so the code follows at +1 and the segment
    // length at +2. The three markers are the baseline frame header, the quantisation tables and
    // the start of scan; the damaged variants below are made by editing relative to them.
    const size_t frame = jpeg_find_marker(good, 0xc0), tables = jpeg_find_marker(good, 0xdb),
                 scan = jpeg_find_marker(good, 0xda);
    ASSERT_GT(frame, 0u);
    ASSERT_GT(tables, 0u);
    ASSERT_GT(scan, 0u);
    // The frame header holds the height at +5 and the width at +7, both big-endian.
    auto resized = [&](uint16_t width, uint16_t height) {
        // Works on a fresh copy, so each call starts from the intact file and the variants do not
        // affect one another.
        BYTES file = good;
        file[frame + 5] = height >> 8, file[frame + 6] = height & 255;
        file[frame + 7] = width >> 8, file[frame + 8] = width & 255;
        return file;
    };
    BYTES bad_marker = good;
    // Replaces only the code byte after 0xff, turning the table segment into a marker the decoder
    // does not know.
    bad_marker[tables + 1] = 0x02;
    // A restart marker halfway through coded data that expects none.
    BYTES marker_in_data = good;
    // The scan header's length counts its own two bytes but not the marker, so adding it to scan +
    // 2 gives the first byte of coded data. With three components the length is 12, which puts the
    // data at scan + 14.
    const size_t data_start = scan + 2 + (good[scan + 2] << 8 | good[scan + 3]);
    // Leaves out the two-byte end marker, so the insertion point falls in the middle of the coded
    // data itself.
    size_t middle = (data_start + good.size() - 2) / 2;
    while (marker_in_data[middle - 1] == 0xff) middle++; // not between a stuffed 0xff and its zero
    marker_in_data.insert(marker_in_data.begin() + (long)middle, {0xff, 0xd5});
    JPEG_FIXTURE arithmetic = jpeg_picture(3, 13, 11);
    arithmetic.arithmetic = true;
    // The truncated file and the one with a stray marker still have valid headers and some good
    // data, but a partly decoded picture is not accepted: they must end as empty records like the
    // rest. The resized headers keep the original small body, so their claims are refused by
    // comparing the size with the length of the file.
    struct {
        const char *name;
        BYTES file;
        const char *reason;
    } cases[] = {
        {"CMYK", encode_jpeg(jpeg_picture(4, 13, 11)), "colour space CMYK with 4 components is not read"},
        {"arithmetic", encode_jpeg(arithmetic), "arithmetic-coded JPEG is not read"},
        {"huge header", resized(60000, 60000), "60000 x 60000 pixels cannot be held in a file of"},
        {"large header", resized(20000, 20000), "20000 x 20000 pixels cannot be held in a file of"},
        {"no rows", resized(13, 0), "JPEG not read: Empty JPEG image"},
        {"truncated", BYTES(good.begin(), good.begin() + (long)good.size() / 2), "Premature end of JPEG file"},
        {"bad marker", bad_marker, "Unsupported marker type 0x02"},
        {"marker in the coded data", marker_in_data, "premature end of data segment"},
        {"not a JPEG", encode_png({1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}}), "no JPEG signature"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An encoder that failed would hand over an empty file, which would be refused for a
        // different reason than the one under test.
        ASSERT_FALSE(c.file.empty());
        IMAGE_DATA image;
        LOG_CAPTURE log;
        EXPECT_FALSE(decode_jpeg(&image, c.file.data(), c.file.size(), c.name));
        expect_empty(image);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind(std::string("image: ") + c.name + ": ", 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
}

// Relies on the last byte of each file being needed. That is why the BMP rows end without their
// final padding: a cut that removed only padding would still decode. In the 3-pixel 8-bit case the
// data is 7 bytes long instead of 8 for this reason.
TEST(ImageReaders, EveryCutOfAValidFileIsRefusedWithoutReadingPastIt) {
    // Each prefix is copied to a buffer of exactly its size, so AddressSanitizer builds catch overreads.
    struct {
        // The decoders share this signature of record, data, size and name for messages, so one
        // loop can drive them all.
        bool (*decode)(IMAGE_DATA *, const uint8_t *, size_t, const char *);
        BYTES file;
    } cases[] = {
        {decode_tga, tga_file(2, 32, 2, 2, BYTES(16, 9), {1})},
        {decode_tga, tga_file(3, 8, 3, 3, BYTES(9, 9))},
        {decode_bmp, bmp_file(8, 3, 2, {1, 2, 3, 0, 4, 5, 6}, gray_color_table())},
        {decode_bmp, bmp_file(24, 2, 2, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12})},
        {decode_jpeg, encode_jpeg(jpeg_picture(1, 5, 3))},
        {decode_jpeg, encode_jpeg(jpeg_variant(jpeg_picture(3, 9, 9), true, true, 1, false))},
    };
    for (const auto &c : cases) {
        IMAGE_DATA image;
        // The whole file has to decode first; otherwise refusing its prefixes would prove nothing.
        ASSERT_TRUE(c.decode(&image, c.file.data(), c.file.size(), "whole"));
        image_release(&image);
        // One capture spans all the cuts. The lengths run from 0 to size - 1, so one line per
        // refusal adds up to exactly the file size.
        LOG_CAPTURE log;
        for (size_t length = 0; length < c.file.size(); length++) {
            const BYTES cut(c.file.begin(), c.file.begin() + length);
            EXPECT_FALSE(c.decode(&image, cut.data(), cut.size(), "cut")) << length;
            expect_empty(image);
        }
        EXPECT_EQ(log.lines.size(), c.file.size());
    }
}

// ---- probe_image_named: the header alone ----

using BYTES16 = std::vector<uint16_t>;

// Every decoded pixel of the image is opaque.
static bool all_opaque(const IMAGE_DATA &image) {
    // Alpha is the fourth byte of each pixel, and rows are taken to follow one another without
    // gaps. Zero pixels count as opaque, so the caller checks that there are pixels before asking.
    for (int32_t i = 0; i < image.width * image.height; i++)
        if (image.pixels[4 * i + 3] != 255) return false;
    return true;
}

// Probes each file and then loads it, so the facts are held against both the table and the real
// decoder.
TEST(ProbeImage, HeaderGivesTheSizeTheChannelsAndWhetherAlphaCanBeThere) {
    TEMP_DIR dir;
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}};
    // Pushed past the opening bytes the probe reads at once: two application segments and a stray
    // byte between segments before the frame header.
    BYTES far_frame = encode_jpeg(jpeg_picture(3, 5, 4));
    BYTES segments;
    for (int i = 0; i < 2; i++) {
        // The segment length, 0x0100, includes its own two bytes, which is why 254 filler bytes
        // follow. Each segment takes 258 bytes with its marker, so the two and the stray byte push
        // the frame header back by 517.
        segments.insert(segments.end(), {0xff, 0xe1, 0x01, 0x00});
        segments.insert(segments.end(), 0x100 - 2, 'x');
    }
    segments.push_back(0x00);
    // Inserted after the two-byte start marker, which has to stay first for the file to be
    // recognised as JPEG.
    far_frame.insert(far_frame.begin() + 2, segments.begin(), segments.end());
    // Channels describe the file, not the four-channel decoded form: grey is 1, grey with alpha 2,
    // and a palette image 3. The palette case has a transparent entry and still reports no alpha,
    // in line with the decoder, which makes palette pixels opaque. The same goes for a 32-bit BMP,
    // whose fourth byte is ignored.
    struct {
        const char *name;
        BYTES file;
        int width, height, channels;
        bool alpha;
    } cases[] = {
        {"rgb.png", encode_png({3, 2, PNG_COLOR_TYPE_RGB, 8, false, BYTES16(18, 7), {}, {}}), 3, 2, 3, false},
        {"rgba.png", encode_png({2, 5, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, BYTES16(40, 9), {}, {}}), 2, 5, 4, true},
        {"gray.png", encode_png({4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0, 1, 2, 3}, {}, {}}), 4, 1, 1, false},
        {"grayalpha.png", encode_png({1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {9, 0}, {}, {}}), 1, 1, 2, true},
        {"palette.png", encode_png({2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, palette, {0}}), 2, 1, 3, false},
        {"colour.tga", tga_file(2, 32, 2, 3, BYTES(24, 200)), 2, 3, 4, true},
        {"gray.tga", tga_file(3, 8, 3, 1, {1, 2, 3}), 3, 1, 1, false},
        {"grayalpha.tga", tga_file(3, 16, 1, 2, {1, 2, 3, 4}), 1, 2, 2, true},
        {"colour24.bmp", bmp_file(24, 1, -2, {1, 2, 3, 0, 4, 5, 6, 0}), 1, 2, 3, false},
        {"colour32.bmp", bmp_file(32, 2, 1, {1, 2, 3, 0, 4, 5, 6, 0}), 2, 1, 3, false},
        {"gray.jpg", encode_jpeg(jpeg_picture(1, 6, 2)), 6, 2, 1, false},
        {"colour.jpeg", encode_jpeg(jpeg_variant(jpeg_picture(3, 9, 3), true, true, 1, false)), 9, 3, 3, false},
        {"far.jpg", far_frame, 5, 4, 3, false},
        {"jpeg_named.png", encode_jpeg(jpeg_picture(3, 2, 2)), 2, 2, 3, false}, // the signature decides
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const std::string path = dir.write(c.name, c.file);
        IMAGE_FACTS facts;
        LOG_CAPTURE log;
        ASSERT_TRUE(probe_image_named(&facts, path.c_str(), c.name));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(c.width, facts.width);
        EXPECT_EQ(c.height, facts.height);
        EXPECT_EQ(c.channels, facts.channels);
        EXPECT_EQ(c.alpha, facts.alpha);
        // The facts are the decoder's: its size, and opaque pixels wherever the header rules alpha out.
        IMAGE_DATA image;
        load_image_named(&image, path.c_str(), c.name);
        // Fatal, because all_opaque reads the pixels without checking the pointer.
        ASSERT_TRUE(image.pixels);
        EXPECT_EQ(image.width, facts.width);
        EXPECT_EQ(image.height, facts.height);
        // The check runs in one direction only. A true alpha flag says the format can carry
        // transparency, which leaves the pixels free to be opaque or not.
        if (!facts.alpha) {
            EXPECT_TRUE(all_opaque(image));
        }
        image_release(&image);
    }
}

TEST(ProbeImage, ReadsNoPixelsAndRefusesWhatItsHeaderCannotBe) {
    TEMP_DIR dir;
    // Pixel data the decoder refuses does not trouble the probe: it never gets there.
    BYTES damaged = encode_png({8, 8, PNG_COLOR_TYPE_RGB, 8, false, BYTES16(192, 77), {}, {}});
    // The end of IHDR is where the next chunk starts, and 8 more bytes step over its length and
    // type, so the damage begins at the first data byte.
    const size_t data = end_of_chunk(damaged, "IHDR") + 8;
    // Stops before the last 12 bytes, the empty IEND chunk, so the header and the closing chunk
    // stay whole and the damage is confined to the image data and its CRC.
    for (size_t i = data; i < damaged.size() - 12; i++) damaged[i] ^= 0x5a;
    const std::string damaged_path = dir.write("damaged.png", damaged);
    IMAGE_DATA image;
    {
        LOG_CAPTURE log;
        // Establishes that the file really is undecodable; without this, the successful probe
        // below would not show that the pixel data goes unread.
        load_image(&image, damaged_path.c_str());
        EXPECT_FALSE(image.pixels) << "the decoder refuses the pixel data";
    }
    IMAGE_FACTS facts;
    ASSERT_TRUE(probe_image_named(&facts, damaged_path.c_str(), "damaged.png"));
    EXPECT_EQ(8, facts.width);

    const BYTES png = encode_png({1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}});
    // A start marker, an application segment of length 4 with two bytes of content, and an end
    // marker. The structure is well formed, but there is no frame header to take a size from.
    const BYTES frameless_jpeg = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xd9};
    // The cuts fall inside headers: 20 bytes of PNG end after the width and before the height, 17
    // bytes of TGA are one short of its header, and 5 bytes of JPEG end in the middle of a segment
    // length. The noreader case has intact PNG content but a name without an extension, and is
    // still refused.
    struct {
        const char *name;
        BYTES file; // empty: no file at all
    } refused[] = {
        {"missing.png", {}},
        {"noreader", png},
        {"short.png", BYTES(png.begin(), png.begin() + 20)},
        {"short.tga", BYTES(17, 0)},
        {"empty.tga", tga_file(2, 32, 0, 1, {})},
        {"notbmp.bmp", BYTES(60, 'x')},
        {"frameless.jpg", frameless_jpeg},
        {"cut.jpg", BYTES(frameless_jpeg.begin(), frameless_jpeg.begin() + 5)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // For an empty entry the path is only put together and no file is written, so the probe
        // meets a path that does not exist.
        const std::string path = c.file.empty() ? dir.path + "/" + c.name : dir.write(c.name, c.file);
        LOG_CAPTURE log;
        // Set to a value no case would produce, so the zero expected below has to come from this
        // call. After the first refusal the width would otherwise already be zero.
        facts.width = 99;
        EXPECT_FALSE(probe_image_named(&facts, path.c_str(), c.name));
        EXPECT_EQ(0, facts.width);
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_NE(std::string::npos, log.lines[0].find(path));
    }
}
