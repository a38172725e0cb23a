// Environments are made in three steps: the radiance resampled to level 0's size and halved into
// a pyramid; nine spherical-harmonic coefficients projected from a small level of it; and each
// rougher specular level importance-sampled along the GGX lobe, every sample read from the
// pyramid level whose texels cover the solid angle the sample stands for (filtered importance
// sampling), so a few dozen samples per texel give a smooth result. The rough levels are small,
// so the whole chain of a 1024 x 512 image takes a few tens of milliseconds on one core.
#include "scene/environment.h"

#include "platform/image/hdr.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int32_t MIN_BASE_WIDTH = 64;
constexpr int32_t SH_WIDTH = 64; // the pyramid level the harmonics are projected from

ENVIRONMENT_IMAGE blank(int32_t width, int32_t height) {
    ENVIRONMENT_IMAGE image;
    image.width = width;
    image.height = height;
    image.rgb.assign((size_t)width * height * 3, 0.0f);
    return image;
}

// atan2 to about 1e-5 radians, a few times faster than the library's: the prefilter takes two
// for every sample.
float fast_atan2(float y, float x) {
    const float ax = fabsf(x), ay = fabsf(y);
    const float high = std::max(ax, ay);
    if (high == 0) return 0;
    const float a = std::min(ax, ay) / high, s = a * a;
    float r = ((((-0.0134804f * s + 0.0574773f) * s - 0.121239f) * s + 0.195635f) * s - 0.332994f) * s * a + a;
    if (ay > ax) r = PI / 2 - r;
    if (x < 0) r = PI - r;
    return y < 0 ? -r : r;
}

// Bilinear read at a direction: u wraps around, v stops at the poles.
void fetch(const ENVIRONMENT_IMAGE &image, const float d[3], float out[3]) {
    const float u = 0.5f + fast_atan2(d[2], d[0]) * (0.5f / PI);
    const float v = 0.5f + fast_atan2(d[1], sqrtf(d[0] * d[0] + d[2] * d[2])) * (1 / PI);
    const float fx = u * image.width - 0.5f, fy = (1 - v) * image.height - 0.5f;
    const float x0f = floorf(fx), y0f = floorf(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int32_t w = image.width, h = image.height;
    // u lies in [0, 1], so fx in [-0.5, w - 0.5]: only the first column's left neighbour wraps.
    const int32_t x0 = x0f < 0 ? w - 1 : std::min((int32_t)x0f, w - 1);
    const int32_t x1 = x0 + 1 >= w ? 0 : x0 + 1;
    const int32_t y0 = std::clamp((int32_t)y0f, 0, h - 1), y1 = std::clamp((int32_t)y0f + 1, 0, h - 1);
    const float *a = &image.rgb[((size_t)y0 * w + x0) * 3], *b = &image.rgb[((size_t)y0 * w + x1) * 3];
    const float *c = &image.rgb[((size_t)y1 * w + x0) * 3], *e = &image.rgb[((size_t)y1 * w + x1) * 3];
    for (int k = 0; k < 3; k++) {
        const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (e[k] - c[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
}

void texel_direction(const ENVIRONMENT_IMAGE &image, int32_t x, int32_t y, float out[3]) {
    environment_uv_direction((x + 0.5f) / image.width, 1 - (y + 0.5f) / image.height, out);
}

// The source at width x height: each texel the mean of the source texels under it when the
// source is larger, read bilinearly when it is smaller.
ENVIRONMENT_IMAGE resample(const ENVIRONMENT_IMAGE &source, int32_t width, int32_t height) {
    ENVIRONMENT_IMAGE out = blank(width, height);
    const bool shrink = source.width >= width && source.height >= height;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            float *texel = &out.rgb[((size_t)y * width + x) * 3];
            if (!shrink) {
                float d[3];
                texel_direction(out, x, y, d);
                fetch(source, d, texel);
                continue;
            }
            const int32_t x0 = (int32_t)((int64_t)x * source.width / width);
            const int32_t x1 = std::max(x0 + 1, (int32_t)((int64_t)(x + 1) * source.width / width));
            const int32_t y0 = (int32_t)((int64_t)y * source.height / height);
            const int32_t y1 = std::max(y0 + 1, (int32_t)((int64_t)(y + 1) * source.height / height));
            double sum[3] = {0, 0, 0};
            for (int32_t sy = y0; sy < y1; sy++) {
                const float *row = &source.rgb[((size_t)sy * source.width + x0) * 3];
                for (int32_t sx = 0; sx < x1 - x0; sx++)
                    for (int k = 0; k < 3; k++) sum[k] += row[sx * 3 + k];
            }
            const double count = (double)(x1 - x0) * (y1 - y0);
            for (int k = 0; k < 3; k++) texel[k] = (float)(sum[k] / count);
        }
    return out;
}

ENVIRONMENT_IMAGE halve(const ENVIRONMENT_IMAGE &image) {
    ENVIRONMENT_IMAGE out = blank(std::max(1, image.width / 2), std::max(1, image.height / 2));
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++)
            for (int k = 0; k < 3; k++) {
                const int32_t sx = std::min(x * 2, image.width - 1), sy = std::min(y * 2, image.height - 1);
                const int32_t sx1 = std::min(sx + 1, image.width - 1), sy1 = std::min(sy + 1, image.height - 1);
                out.rgb[((size_t)y * out.width + x) * 3 + k] =
                    0.25f * (image.rgb[((size_t)sy * image.width + sx) * 3 + k] +
                             image.rgb[((size_t)sy * image.width + sx1) * 3 + k] +
                             image.rgb[((size_t)sy1 * image.width + sx) * 3 + k] +
                             image.rgb[((size_t)sy1 * image.width + sx1) * 3 + k]);
            }
    return out;
}

void project_sh(const ENVIRONMENT_IMAGE &image, float sh[9][3]) {
    double sum[9][3] = {};
    for (int32_t y = 0; y < image.height; y++) {
        const float latitude = (0.5f - (y + 0.5f) / image.height) * PI;
        const double solid_angle = (2 * PI / image.width) * (PI / image.height) * cos(latitude);
        for (int32_t x = 0; x < image.width; x++) {
            float d[3], basis[9];
            texel_direction(image, x, y, d);
            environment_sh_basis(d, basis);
            const float *texel = &image.rgb[((size_t)y * image.width + x) * 3];
            for (int i = 0; i < 9; i++)
                for (int k = 0; k < 3; k++) sum[i][k] += texel[k] * basis[i] * solid_angle;
        }
    }
    // The clamped cosine's bands are π, 2π/3 and π/4; divided by π.
    static const float BAND[9] = {1, 2.0f / 3, 2.0f / 3, 2.0f / 3, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    for (int i = 0; i < 9; i++)
        for (int k = 0; k < 3; k++) sh[i][k] = (float)(sum[i][k] * BAND[i]);
}

struct LOBE_SAMPLE {
    float l[3];    // in the frame whose z is the normal
    float weight;  // n · l
    int32_t level; // of the pyramid
};

// GGX samples of the half vector on a Hammersley set, reflected about the normal (the view taken
// along it). Each reads the pyramid level where one texel covers the solid angle the sample
// stands for, 1 / (count * pdf), one level blurrier than that to hide the pattern.
std::vector<LOBE_SAMPLE> lobe_samples(float roughness, int count, const std::vector<ENVIRONMENT_IMAGE> &pyramid) {
    const float alpha = roughness * roughness, alpha2 = alpha * alpha;
    const float texel_solid_angle = 2 * PI * PI / ((float)pyramid[0].width * pyramid[0].height);
    std::vector<LOBE_SAMPLE> samples;
    for (int i = 0; i < count; i++) {
        uint32_t bits = (uint32_t)i;
        bits = (bits << 16) | (bits >> 16);
        bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
        bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
        bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
        bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
        const float e1 = (i + 0.5f) / count, e2 = (float)bits * 2.3283064365386963e-10f;
        const float cos_h = sqrtf((1 - e2) / (1 + (alpha2 - 1) * e2)), sin_h = sqrtf(1 - cos_h * cos_h);
        const float phi = 2 * PI * e1;
        const float h[3] = {sin_h * cosf(phi), sin_h * sinf(phi), cos_h};
        LOBE_SAMPLE s;
        s.l[0] = 2 * cos_h * h[0];
        s.l[1] = 2 * cos_h * h[1];
        s.l[2] = 2 * cos_h * cos_h - 1;
        if (s.l[2] <= 0) continue;
        s.weight = s.l[2];
        const float q = cos_h * cos_h * (alpha2 - 1) + 1;
        const float pdf = alpha2 / (PI * q * q) / 4;
        const float lod = 0.5f * log2f(1 / (count * pdf * texel_solid_angle));
        s.level = std::clamp((int32_t)lroundf(lod), 0, (int32_t)pyramid.size() - 1);
        samples.push_back(s);
    }
    return samples;
}

ENVIRONMENT_IMAGE prefilter(const std::vector<ENVIRONMENT_IMAGE> &pyramid, int32_t width, int32_t height,
                            float roughness, int sample_count) {
    const std::vector<LOBE_SAMPLE> samples = lobe_samples(roughness, sample_count, pyramid);
    float total = 0;
    for (const LOBE_SAMPLE &s : samples) total += s.weight;
    ENVIRONMENT_IMAGE out = blank(width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            float n[3];
            texel_direction(out, x, y, n);
            const float up[3] = {fabsf(n[1]) < 0.999f ? 0.0f : 1.0f, fabsf(n[1]) < 0.999f ? 1.0f : 0.0f, 0};
            float t[3] = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
            const float t_length = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            for (float &c : t) c /= t_length;
            const float b[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
            float sum[3] = {0, 0, 0};
            for (const LOBE_SAMPLE &s : samples) {
                float l[3], value[3];
                for (int k = 0; k < 3; k++) l[k] = t[k] * s.l[0] + b[k] * s.l[1] + n[k] * s.l[2];
                fetch(pyramid[s.level], l, value);
                for (int k = 0; k < 3; k++) sum[k] += value[k] * s.weight;
            }
            for (int k = 0; k < 3; k++) out.rgb[((size_t)y * width + x) * 3 + k] = sum[k] / total;
        }
    return out;
}

bool usable(const ENVIRONMENT_IMAGE &image) {
    return image.width > 0 && image.height > 0 && image.rgb.size() == (size_t)image.width * image.height * 3;
}

// The harmonics and the specular chain of a usable image; the background is the caller's.
ENVIRONMENT build(const ENVIRONMENT_IMAGE &from) {
    ENVIRONMENT env;
    int32_t base = MIN_BASE_WIDTH;
    while (base * 2 <= std::min(from.width, ENVIRONMENT_SPECULAR_WIDTH)) base *= 2;
    std::vector<ENVIRONMENT_IMAGE> pyramid;
    pyramid.push_back(resample(from, base, base / 2));
    while (pyramid.back().height > 1) pyramid.push_back(halve(pyramid.back()));
    for (const ENVIRONMENT_IMAGE &level : pyramid)
        if (level.width == SH_WIDTH) project_sh(level, env.sh);
    env.specular.push_back(pyramid[0]);
    for (int i = 1; i < ENVIRONMENT_SPECULAR_LEVELS; i++) {
        const float roughness = (float)i / (ENVIRONMENT_SPECULAR_LEVELS - 1);
        env.specular.push_back(prefilter(pyramid, std::max(1, base >> i), std::max(1, (base / 2) >> i), roughness,
                                         std::min(256, 12 << i)));
    }
    return env;
}

// A soft-edged disc of light around a direction: full inside `radius`, fading over `edge` (radians).
float softbox(const float d[3], const float centre[3], float radius, float edge) {
    const float length = sqrtf(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    const float cosine = (d[0] * centre[0] + d[1] * centre[1] + d[2] * centre[2]) / length;
    const float angle = acosf(std::clamp(cosine, -1.0f, 1.0f));
    const float t = std::clamp((radius + edge - angle) / (2 * edge), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

} // namespace

ENVIRONMENT environment_from_image(const ENVIRONMENT_IMAGE &radiance) {
    const ENVIRONMENT_IMAGE black = blank(1, 1);
    const ENVIRONMENT_IMAGE &from = usable(radiance) ? radiance : black;
    ENVIRONMENT env = build(from);
    env.background = from;
    return env;
}

bool environment_load(const char *path, ENVIRONMENT *out) {
    HDR_IMAGE hdr;
    if (!load_hdr(&hdr, path)) return false;
    ENVIRONMENT_IMAGE radiance;
    radiance.width = hdr.width;
    radiance.height = hdr.height;
    radiance.rgb = std::move(hdr.rgb);
    *out = build(radiance);
    out->background = std::move(radiance);
    return true;
}

ENVIRONMENT environment_studio() {
    // Grey walls, a darker floor, a large overhead box and two side boxes in front of the model,
    // the key brighter than the fill.
    static const float OVERHEAD[3] = {0, 1, 0}, KEY[3] = {1, 0.5f, 1}, FILL[3] = {-1, 0.3f, 0.8f};
    ENVIRONMENT_IMAGE studio = blank(256, 128);
    for (int32_t y = 0; y < studio.height; y++)
        for (int32_t x = 0; x < studio.width; x++) {
            float d[3];
            texel_direction(studio, x, y, d);
            const float floor_fade = std::clamp(0.5f + d[1] * 2.5f, 0.0f, 1.0f);
            const float value = 0.25f + 0.25f * floor_fade + 4.0f * softbox(d, OVERHEAD, 0.45f, 0.2f) +
                                5.0f * softbox(d, KEY, 0.25f, 0.12f) + 2.5f * softbox(d, FILL, 0.3f, 0.15f);
            for (int k = 0; k < 3; k++) studio.rgb[((size_t)y * studio.width + x) * 3 + k] = value;
        }
    return environment_from_image(studio);
}
