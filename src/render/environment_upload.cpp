#include "render/environment_upload.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/pools.h"
#include "gpu/texture.h"
#include "gpu/gl_extensions.h"
#include "render/pbr_draw.h"
#include "render/shader.h"
#include "scene/environment.h"

ENVIRONMENT_LIGHT environment_light;

// Bilinear resampling of an equirectangular image to the size its mip level must have: u wraps,
// v is clamped.
static std::vector<float> resampled(const ENVIRONMENT_IMAGE &image, int width, int height) {
    std::vector<float> out(size_t(width) * height * 3);
    for (int y = 0; y < height; y++) {
        const double sy = std::clamp((y + 0.5) * image.height / height - 0.5, 0.0, image.height - 1.0);
        const int y0 = int(sy), y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < width; x++) {
            double sx = (x + 0.5) * image.width / width - 0.5;
            if (sx < 0) sx += image.width;
            const int x0 = int(sx) % image.width, x1 = (x0 + 1) % image.width;
            const double fx = sx - std::floor(sx);
            for (int c = 0; c < 3; c++) {
                auto at = [&](int px, int py) { return double(image.rgb[(size_t(py) * image.width + px) * 3 + c]); };
                const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                out[(size_t(y) * width + x) * 3 + c] = float(top * (1 - fy) + bottom * fy);
            }
        }
    }
    return out;
}

std::vector<uint8_t> rgbm_encode(const std::vector<float> &rgb) {
    std::vector<uint8_t> out(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; i++) {
        float peak = 1e-6f;
        for (int c = 0; c < 3; c++) peak = std::max(peak, std::min(rgb[3 * i + c], ENVIRONMENT_RGBM_RANGE));
        const float m = std::ceil(peak / ENVIRONMENT_RGBM_RANGE * 255) / 255;
        for (int c = 0; c < 3; c++) {
            const float v = std::clamp(rgb[3 * i + c], 0.0f, ENVIRONMENT_RGBM_RANGE) / (m * ENVIRONMENT_RGBM_RANGE);
            out[4 * i + c] = uint8_t(std::lround(std::min(v, 1.0f) * 255));
        }
        out[4 * i + 3] = uint8_t(std::lround(m * 255));
    }
    return out;
}

static bool usable(const ENVIRONMENT_IMAGE &image) {
    return image.width > 0 && image.height > 0 && image.rgb.size() >= size_t(image.width) * image.height * 3;
}

static int32_t new_texture(int unit) {
    TEXTURE_DESC desc; // linear filters, repeat; the storage comes below
    const int32_t slot = texture_create(desc);
    bind_texture_slot(unit, slot);
    return slot;
}

static void upload_specular(const std::vector<ENVIRONMENT_IMAGE> &levels) {
    if (environment_light.specular_slot < 0) environment_light.specular_slot = new_texture(PBR_UNIT_ENVIRONMENT);
    bind_texture_slot(PBR_UNIT_ENVIRONMENT, environment_light.specular_slot);
    glActiveTexture(GL_TEXTURE0 + PBR_UNIT_ENVIRONMENT);
    const bool floats = gl_extensions().float_textures;
    int count = 0;
    if (!levels.empty() && usable(levels[0])) {
        const int width = levels[0].width, height = levels[0].height;
        for (const ENVIRONMENT_IMAGE &level : levels) {
            const int w = std::max(1, width >> count), h = std::max(1, height >> count);
            if (!usable(level)) break;
            std::vector<float> sized = level.width == w && level.height == h ? level.rgb : resampled(level, w, h);
            sized.resize(size_t(w) * h * 3);
            if (floats) {
                glTexImage2D(GL_TEXTURE_2D, count, GL_RGB16F_ARB, w, h, 0, GL_RGB, GL_FLOAT, sized.data());
            } else {
                const std::vector<uint8_t> encoded = rgbm_encode(sized);
                glTexImage2D(GL_TEXTURE_2D, count, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, encoded.data());
            }
            count++;
            if (w == 1 && h == 1) break;
        }
    }
    if (count == 0) { // no light: one black texel
        const float black[3] = {0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGB, GL_FLOAT, black);
        count = 1;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, count - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, count > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    environment_light.levels = count;
}

static double radical_inverse(uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return bits * 2.3283064365386963e-10;
}

// Importance sampling of the GGX half vectors (Hammersley points): the integrand's weight per
// sample is V * 4 (n.l)(v.h) / (n.h), V the height-correlated visibility.
void make_brdf_table(float *scale_bias) {
    constexpr int SAMPLES = 256;
    for (int j = 0; j < BRDF_TABLE_SIZE; j++) {
        const double roughness = (j + 0.5) / BRDF_TABLE_SIZE;
        const double a = std::max(roughness * roughness, 1e-3), a2 = a * a;
        for (int i = 0; i < BRDF_TABLE_SIZE; i++) {
            const double n_dot_v = (i + 0.5) / BRDF_TABLE_SIZE;
            const double vx = std::sqrt(1 - n_dot_v * n_dot_v), vz = n_dot_v;
            double scale = 0, bias = 0;
            for (int k = 0; k < SAMPLES; k++) {
                const double e1 = (k + 0.5) / SAMPLES, e2 = radical_inverse(uint32_t(k));
                const double cos_h = std::sqrt((1 - e1) / (1 + (a2 - 1) * e1)), sin_h = std::sqrt(1 - cos_h * cos_h);
                const double phi = 2 * M_PI * e2;
                const double hx = sin_h * std::cos(phi), hz = cos_h;
                const double v_dot_h = vx * hx + vz * hz;
                const double lz = 2 * v_dot_h * hz - vz;
                if (lz <= 0 || v_dot_h <= 0) continue;
                const double gv = lz * std::sqrt(n_dot_v * n_dot_v * (1 - a2) + a2);
                const double gl = n_dot_v * std::sqrt(lz * lz * (1 - a2) + a2);
                const double weight = 0.5 / (gv + gl) * 4 * lz * v_dot_h / hz;
                const double fc = std::pow(1 - v_dot_h, 5);
                scale += (1 - fc) * weight;
                bias += fc * weight;
            }
            float *out = scale_bias + 2 * (j * BRDF_TABLE_SIZE + i);
            out[0] = float(scale / SAMPLES);
            out[1] = float(bias / SAMPLES);
        }
    }
}

static void upload_table() {
    std::vector<float> table(BRDF_TABLE_SIZE * BRDF_TABLE_SIZE * 2);
    make_brdf_table(table.data());
    std::vector<uint8_t> texels(BRDF_TABLE_SIZE * BRDF_TABLE_SIZE * 4, 0);
    for (int i = 0; i < BRDF_TABLE_SIZE * BRDF_TABLE_SIZE; i++)
        for (int c = 0; c < 2; c++)
            texels[4 * i + c] = uint8_t(std::lround(std::clamp(table[2 * i + c], 0.0f, 1.0f) * 255));
    environment_light.table_slot = new_texture(PBR_UNIT_BRDF_TABLE);
    glActiveTexture(GL_TEXTURE0 + PBR_UNIT_BRDF_TABLE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, BRDF_TABLE_SIZE, BRDF_TABLE_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void upload_environment(const ENVIRONMENT &environment) {
    memcpy(environment_light.sh, environment.sh, sizeof environment_light.sh);
    if (environment_light.table_slot < 0) upload_table();
    upload_specular(environment.specular);
    glActiveTexture(GL_TEXTURE0);
    environment_light.uploaded = true;
}

void send_environment(SHADER_PROGRAM *program) {
    if (!environment_light.uploaded) upload_environment(environment_studio());
    bind_texture_slot(PBR_UNIT_ENVIRONMENT, environment_light.specular_slot);
    bind_texture_slot(PBR_UNIT_BRDF_TABLE, environment_light.table_slot);
    glUniform3fv(uniform_location(program, "environment_sh"), 9, &environment_light.sh[0][0]);
    glUniform1f(uniform_location(program, "environment_last_level"), float(environment_light.levels - 1));
    glUniform1f(uniform_location(program, "environment_intensity"), environment_light.intensity);
}
