// The Radiance HDR reader and the environments made from its images: decoding of every scanline
// coding and orientation, refusals, and the light an environment gives (harmonics, prefiltered
// levels, orientation) against values worked out apart from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hdr_fixture.h"
#include "log_capture.h"
#include "platform/image/hdr.h"
#include "scene/environment.h"

namespace {

constexpr float PI = 3.14159265358979f;

// (m + 0.5) * 2^(e - 136), the value Radiance gives a stored byte.
float rgbe_value(int m, int e) { return e ? (m + 0.5f) * std::ldexp(1.0f, e - 136) : 0.0f; }

// A w x h picture of distinct pixels, with runs long enough for both run-length codings.
std::vector<uint8_t> test_pixels(int w, int h) {
    std::vector<uint8_t> p;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int m = x < w / 2 ? 200 : 10 + 17 * x + 3 * y; // a run over the left half
            p.insert(p.end(), {(uint8_t)m, (uint8_t)(m / 2), (uint8_t)(255 - m), (uint8_t)(128 + y % 3)});
        }
    return p;
}

float stored(const std::vector<uint8_t> &rgbe, int w, int x, int y, int k) {
    const uint8_t *p = &rgbe[((size_t)y * w + x) * 4];
    return rgbe_value(p[k], p[3]);
}

} // namespace

TEST(HdrReader, DecodesEveryCodingAndOrientation) {
    const struct {
        const char *what;
        int width, height;
        HDR_CODING coding;
        std::string resolution; // empty: -Y H +X W
        bool flip_rows, flip_columns;
    } cases[] = {
        {"flat", 5, 3, HDR_CODING::FLAT, "", false, false},
        {"old-style runs", 40, 2, HDR_CODING::OLD_RLE, "", false, false},
        {"new-style runs", 300, 3, HDR_CODING::NEW_RLE, "", false, false},
        {"new-style coding too narrow to apply: flat", 7, 2, HDR_CODING::FLAT, "", false, false},
        {"bottom row first", 12, 3, HDR_CODING::NEW_RLE, "+Y 3 +X 12", true, false},
        {"right to left", 12, 3, HDR_CODING::NEW_RLE, "-Y 3 -X 12", false, true},
        {"both", 9, 2, HDR_CODING::OLD_RLE, "+Y 2 -X 9", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HDR_FIXTURE f;
        f.width = c.width;
        f.height = c.height;
        f.coding = c.coding;
        f.resolution = c.resolution;
        f.rgbe = test_pixels(c.width, c.height);
        const std::vector<uint8_t> file = encode_hdr(f);
        HDR_IMAGE image;
        ASSERT_TRUE(decode_hdr(&image, file.data(), file.size(), "t.hdr"));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.rgb.size(), (size_t)c.width * c.height * 3);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                for (int k = 0; k < 3; k++) {
                    const int fx = c.flip_columns ? c.width - 1 - x : x, fy = c.flip_rows ? c.height - 1 - y : y;
                    ASSERT_EQ(image.rgb[((size_t)y * c.width + x) * 3 + k], stored(f.rgbe, c.width, fx, fy, k))
                        << x << "," << y;
                }
    }
}

TEST(HdrReader, HeaderLinesAndPixelValues) {
    const struct {
        const char *what;
        std::string magic;
        std::vector<std::string> header;
        uint8_t pixel[4];
        float expected[3];
    } cases[] = {
        {"rgbe", "#?RADIANCE", {"FORMAT=32-bit_rle_rgbe"}, {128, 64, 0, 129}, {1.00390625f, 0.50390625f, 0.00390625f}},
        {"exponent 0 is black", "#?RADIANCE", {}, {200, 200, 200, 0}, {0, 0, 0}},
        {"#?RGBE, comments and an exposure (not applied)",
         "#?RGBE",
         {"# made by hand", "EXPOSURE=4.0", "SOFTWARE=x", "FORMAT=32-bit_rle_rgbe"},
         {255, 0, 127, 128},
         {255.5f / 256, 0.5f / 256, 127.5f / 256}},
        // Equal X, Y and Z are the equal-energy white: grey of the same value.
        {"xyze, white",
         "#?RADIANCE",
         {"FORMAT=32-bit_rle_xyze"},
         {128, 128, 128, 129},
         {1.00390625f, 1.00390625f, 1.00390625f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HDR_FIXTURE f;
        f.magic = c.magic;
        f.header = c.header;
        f.coding = HDR_CODING::FLAT;
        f.rgbe.assign(c.pixel, c.pixel + 4);
        const std::vector<uint8_t> file = encode_hdr(f);
        HDR_IMAGE image;
        ASSERT_TRUE(decode_hdr(&image, file.data(), file.size(), "t.hdr"));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(image.rgb[k], c.expected[k], 1e-5f) << k;
    }
}

TEST(HdrReader, RefusesWithOneLineNamingTheFile) {
    HDR_FIXTURE good;
    good.width = 10;
    good.height = 2;
    good.rgbe = test_pixels(10, 2);
    const std::vector<uint8_t> rle = encode_hdr(good);
    const size_t pixels_at = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 10\n").size();
    auto with = [&](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> replacement) {
        bytes.resize(at);
        bytes.insert(bytes.end(), replacement.begin(), replacement.end());
        return bytes;
    };
    auto header = [](const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::string top = "#?RADIANCE\n\n-Y 1 +X 10\n";
    const struct {
        const char *what;
        std::vector<uint8_t> file;
        const char *reason;
    } cases[] = {
        {"empty", {}, "not a Radiance HDR file"},
        {"other magic", header("#?PICTURE\n\n-Y 1 +X 1\n\1\1\1\1"), "not a Radiance HDR file"},
        {"header without its end", header("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "the header has no end"},
        {"unknown format", header("#?RADIANCE\nFORMAT=96-bit_float\n\n-Y 1 +X 1\n1234"), "pixel format"},
        {"no resolution line", header("#?RADIANCE\n\n-Y 1 +X 1"), "no resolution line"},
        {"columns first", header("#?RADIANCE\n\n+X 1 -Y 1\n1234"), "stores columns first"},
        {"resolution missing a count", header("#?RADIANCE\n\n-Y 1 +X\n1234"), "not of the form"},
        {"zero height", header("#?RADIANCE\n\n-Y 0 +X 1\n1234"), "not of the form"},
        {"same axis twice", header("#?RADIANCE\n\n-Y 1 +Y 1\n1234"), "not of the form"},
        {"more pixels than the bytes can code", header("#?RADIANCE\n\n-Y 30000 +X 30000\n\2\2\x75\x30"),
         "cannot be stored"},
        {"cut inside a scanline", std::vector<uint8_t>(rle.begin(), rle.end() - 3), "scanline 1 ends early"},
        {"scanline of another width", with(rle, pixels_at, {2, 2, 0, 11}), "scanline 0 says it is 11 pixels long"},
        {"span past the row", with(header(top), top.size(), {2, 2, 0, 10, 128 + 11, 7}), "passes the end"},
        {"literal past the row", with(header(top), top.size(), {2, 2, 0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
         "passes the end"},
        {"empty span", with(header(top), top.size(), {2, 2, 0, 10, 0}), "empty span"},
        {"repeat opening a flat scanline", with(header(top), top.size(), {1, 1, 1, 3, 0, 0, 0, 0}), "opens with a"},
        {"repeat past the row", with(header(top), top.size(), {9, 9, 9, 9, 1, 1, 1, 8, 1, 1, 1, 1, 5, 5, 5, 5}),
         "repeat passes the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LOG_CAPTURE log;
        HDR_IMAGE image;
        EXPECT_FALSE(decode_hdr(&image, c.file.data(), c.file.size(), "bad.hdr"));
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_TRUE(image.rgb.empty());
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("image: bad.hdr: "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
}

TEST(Environment, DirectionsAndImagePositions) {
    const struct {
        float d[3];
        float u, v;
    } cases[] = {
        {{1, 0, 0}, 0.5f, 0.5f},
        {{0, 0, 1}, 0.75f, 0.5f},
        {{0, 0, -1}, 0.25f, 0.5f},
        {{0, 1, 0}, 0.5f, 1.0f},
        {{0, -1, 0}, 0.5f, 0.0f},
        {{-1, 0, 0}, 1.0f, 0.5f},
        {{0.5f, 0.70710678f, 0.5f}, 0.625f, 0.75f},
    };
    for (const auto &c : cases) {
        const ENVIRONMENT_UV uv = environment_direction_uv(c.d[0], c.d[1], c.d[2]);
        EXPECT_NEAR(uv.u, c.u, 1e-5f);
        EXPECT_NEAR(uv.v, c.v, 1e-5f);
        float back[3];
        environment_uv_direction(uv.u, uv.v, back);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(back[k], c.d[k], 1e-5f);
    }
}

namespace {

ENVIRONMENT_IMAGE image_of(int w, int h, float (*radiance)(const float d[3])) {
    ENVIRONMENT_IMAGE image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float d[3];
            environment_uv_direction((x + 0.5f) / w, 1 - (y + 0.5f) / h, d);
            const float value = radiance(d);
            image.rgb.insert(image.rgb.end(), {value, 0.5f * value, 0.25f * value});
        }
    return image;
}

float diffuse(const ENVIRONMENT &env, const float n[3], int k) {
    float basis[9], sum = 0;
    environment_sh_basis(n, basis);
    for (int i = 0; i < 9; i++) sum += env.sh[i][k] * basis[i];
    return sum;
}

} // namespace

TEST(Environment, ConstantLightStaysConstantAtEveryLevel) {
    const ENVIRONMENT env = environment_from_image(image_of(1024, 512, [](const float *) { return 2.0f; }));
    // A constant radiance L projects onto Y_00 alone: L * 0.282095 * 4π, and the diffuse light of
    // a white surface under it is L.
    for (int k = 0; k < 3; k++) {
        const float L = 2.0f * (k == 0 ? 1 : k == 1 ? 0.5f : 0.25f);
        EXPECT_NEAR(env.sh[0][k], L * 0.282095f * 4 * PI, 2e-3f * L);
        for (int i = 1; i < 9; i++) EXPECT_NEAR(env.sh[i][k], 0, 2e-3f * L) << i;
        const float n[3] = {0.3f, -0.8f, 0.52f};
        EXPECT_NEAR(diffuse(env, n, k), L, 2e-3f * L);
    }
    ASSERT_EQ(env.specular.size(), (size_t)ENVIRONMENT_SPECULAR_LEVELS);
    for (size_t i = 0; i < env.specular.size(); i++) {
        const ENVIRONMENT_IMAGE &level = env.specular[i];
        EXPECT_EQ(level.width, 512 >> i);
        EXPECT_EQ(level.height, 256 >> i);
        ASSERT_EQ(level.rgb.size(), (size_t)level.width * level.height * 3);
        for (size_t t = 0; t < level.rgb.size(); t += 3) ASSERT_NEAR(level.rgb[t], 2.0f, 1e-3f) << i << " " << t;
    }
    EXPECT_EQ(env.background.width, 1024);
    EXPECT_EQ(env.background.rgb.size(), (size_t)1024 * 512 * 3);
}

TEST(Environment, DiffuseOfTheUpperHemisphere) {
    // Radiance 1 above the horizon, 0 below: the irradiance of a normal at angle θ from up is
    // π(1 + cos θ)/2, of which the harmonics hold bands 0 and 1 exactly (band 2 of a hemisphere
    // about y vanishes in this basis), so diffuse / albedo = (1 + cos θ) / 2.
    const ENVIRONMENT env =
        environment_from_image(image_of(256, 128, [](const float *d) { return d[1] > 0 ? 1.0f : 0; }));
    const struct {
        float n[3];
        float expected;
    } cases[] = {
        {{0, 1, 0}, 1.0f},  {{0, -1, 0}, 0.0f},      {{1, 0, 0}, 0.5f},
        {{0, 0, -1}, 0.5f}, {{0.6f, 0.8f, 0}, 0.9f}, {{0, -0.6f, 0.8f}, 0.2f},
    };
    for (const auto &c : cases) EXPECT_NEAR(diffuse(env, c.n, 0), c.expected, 0.01f) << c.n[0] << c.n[1] << c.n[2];
}

TEST(Environment, PrefilteredLevelsMatchTheGgxIntegral) {
    // A bright soft spot toward (1, 1, 1) over a gradient. The level for roughness r at a normal
    // n (view along n) is ∫ L(l) D(h) (n·l) dl / ∫ D(h) (n·l) dl, summed here over every texel of
    // the source image.
    auto radiance = [](const float *d) {
        const float c = (d[0] + d[1] + d[2]) / 1.7320508f;
        return 0.2f + 0.1f * d[0] + 8.0f * powf(fmaxf(c, 0), 16);
    };
    const ENVIRONMENT_IMAGE source = image_of(256, 128, radiance);
    const ENVIRONMENT env = environment_from_image(source);
    const float normals[][3] = {{0.577f, 0.577f, 0.577f}, {1, 0, 0}, {0, 0.8f, 0.6f}, {-0.6f, 0, 0.8f}};
    for (int level = 1; level < ENVIRONMENT_SPECULAR_LEVELS; level++) {
        const ENVIRONMENT_IMAGE &image = env.specular[level];
        const float roughness = (float)level / (ENVIRONMENT_SPECULAR_LEVELS - 1);
        const float a2 = powf(roughness, 4);
        for (const auto &d : normals) {
            // The centre of the texel under d.
            const ENVIRONMENT_UV uv = environment_direction_uv(d[0], d[1], d[2]);
            const int tx = std::min(image.width - 1, (int)(uv.u * image.width));
            const int ty = std::min(image.height - 1, (int)((1 - uv.v) * image.height));
            float n[3];
            environment_uv_direction((tx + 0.5f) / image.width, 1 - (ty + 0.5f) / image.height, n);
            double num = 0, den = 0;
            for (int y = 0; y < source.height; y++)
                for (int x = 0; x < source.width; x++) {
                    float l[3];
                    environment_uv_direction((x + 0.5f) / source.width, 1 - (y + 0.5f) / source.height, l);
                    const float nl = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
                    if (nl <= 0) continue;
                    const float nh = sqrtf((1 + nl) / 2); // h halfway between n and l
                    const float q = nh * nh * (a2 - 1) + 1;
                    const double w = a2 / (PI * q * q) * nl * cos((0.5 - (y + 0.5) / source.height) * PI);
                    num += w * source.rgb[((size_t)y * source.width + x) * 3];
                    den += w;
                }
            const float expected = (float)(num / den);
            EXPECT_NEAR(image.rgb[((size_t)ty * image.width + tx) * 3], expected, 0.06f * expected + 0.01f)
                << "level " << level << " n " << n[0] << "," << n[1] << "," << n[2];
        }
    }
}

TEST(Environment, StudioIsNeutralAndLitFromAbove) {
    const ENVIRONMENT env = environment_studio();
    const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    EXPECT_GT(diffuse(env, up, 0), 1.5f * diffuse(env, down, 0));
    EXPECT_GT(diffuse(env, down, 0), 0.1f);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(env.sh[i][0], env.sh[i][1]);
        EXPECT_EQ(env.sh[i][0], env.sh[i][2]);
    }
    for (const ENVIRONMENT_IMAGE &level : env.specular)
        for (size_t t = 0; t < level.rgb.size(); t += 3) {
            ASSERT_EQ(level.rgb[t], level.rgb[t + 1]);
            ASSERT_EQ(level.rgb[t], level.rgb[t + 2]);
        }
    ASSERT_GT(env.background.width, 0);
}

TEST(Environment, LoadsAFileOrSaysWhyNot) {
    HDR_FIXTURE f;
    f.width = 64;
    f.height = 32;
    f.rgbe = test_pixels(64, 32);
    const std::vector<uint8_t> bytes = encode_hdr(f);
    const std::string path = std::filesystem::temp_directory_path() / "environment_test.hdr";
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    ENVIRONMENT env;
    ASSERT_TRUE(environment_load(path.c_str(), &env));
    EXPECT_EQ(env.background.width, 64);
    EXPECT_EQ(env.background.rgb[0], stored(f.rgbe, 64, 0, 0, 0));
    EXPECT_EQ(env.specular.size(), (size_t)ENVIRONMENT_SPECULAR_LEVELS);
    EXPECT_EQ(env.specular[0].width, 64); // never enlarged past the smallest level 0
    std::filesystem::remove(path);

    LOG_CAPTURE log;
    EXPECT_FALSE(environment_load("no/such/file.hdr", &env));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("no/such/file.hdr: cannot open"), std::string::npos) << log.lines[0];
}

TEST(Environment, AnUnusableImageGivesDarkness) {
    ENVIRONMENT_IMAGE wrong;
    wrong.width = 4;
    wrong.height = 2;
    wrong.rgb.assign(5, 1.0f);
    const ENVIRONMENT env = environment_from_image(wrong);
    ASSERT_EQ(env.specular.size(), (size_t)ENVIRONMENT_SPECULAR_LEVELS);
    for (const ENVIRONMENT_IMAGE &level : env.specular)
        for (float v : level.rgb) ASSERT_EQ(v, 0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(env.sh[i][0], 0);
}
