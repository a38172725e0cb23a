// The environment's light on the GL side, shared by every physically based draw: the irradiance
// harmonics as uniforms, the prefiltered specular levels as the mip chain of one equirectangular
// texture (half-float, or RGBM in 8 bits where float textures are missing), and the split-sum
// table of the BRDF made here on the CPU. Until an environment is uploaded the first draw
// uploads the neutral studio one.
#pragma once
#include <cstdint>
#include <vector>

struct ENVIRONMENT;
struct SHADER_PROGRAM;

constexpr float ENVIRONMENT_RGBM_RANGE = 16; // the largest value the 8-bit encoding keeps
constexpr int BRDF_TABLE_SIZE = 32;          // n.v by roughness

struct ENVIRONMENT_LIGHT {
    float sh[9][3] = {};
    int32_t specular_slot = -1; // texture_pool
    int32_t table_slot = -1;
    int32_t levels = 0;
    float intensity = 1; // 0: the environment gives no light
    bool uploaded = false;
};

extern ENVIRONMENT_LIGHT environment_light;

// Replaces the uploaded environment (the table is made once).
void upload_environment(const ENVIRONMENT &environment);
// The split-sum scale and bias of a GGX lobe with height-correlated Smith visibility, by cosine
// between normal and eye and roughness: BRDF_TABLE_SIZE^2 pairs, n.v along rows.
void make_brdf_table(float *scale_bias);
// The 8-bit fallback of the specular levels: RGB (clamped to 0 to ENVIRONMENT_RGBM_RANGE) over a
// shared multiplier in alpha, in steps of 1/255 of the range; the shader takes rgb * a * range.
std::vector<uint8_t> rgbm_encode(const std::vector<float> &rgb);
// The environment's uniforms and textures to the current program.
void send_environment(SHADER_PROGRAM *program);
