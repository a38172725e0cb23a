// Image-based light: the light a scene receives from every direction, as the physically based
// programs use it. An environment is made on the CPU from an equirectangular radiance image (a
// Radiance HDR file, or the studio made in code); diffuse light is kept as nine spherical-harmonic
// coefficients, specular light as a chain of images prefiltered for growing roughness, and the
// image itself for drawing behind a model. Nothing here needs GL: the drawing side uploads the
// images. Orientation (Radiance's and Blender's): a direction (x, y, z) of the Y-up frame lies at
// u = 0.5 + atan2(z, x) / 2π, v = 0.5 + asin(y) / π, v = 1 on the image's top row.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

constexpr int ENVIRONMENT_SPECULAR_LEVELS = 6;
constexpr int ENVIRONMENT_SPECULAR_WIDTH = 512; // level 0 at most; each level half the one before

struct ENVIRONMENT_IMAGE {
    int32_t width = 0, height = 0;
    std::vector<float> rgb; // equirectangular, linear RGB, width * height * 3, row 0 at the top
};

struct ENVIRONMENT {
    // Irradiance convolved with the clamped cosine and divided by π, so that a Lambertian surface
    // of normal n leaves diffuse = albedo * sum(sh[i] * Y_i(n)), Y as environment_sh_basis gives.
    float sh[9][3] = {};
    // Level i prefiltered with the GGX lobe of roughness i / (levels - 1) (the view taken along
    // the normal); level 0, the sharpest, is the radiance itself. Level i + 1 is half level i's
    // width and height, as a mip chain's levels are.
    std::vector<ENVIRONMENT_IMAGE> specular;
    ENVIRONMENT_IMAGE background; // the radiance as given
};

// The default: a neutral grey studio lit by a soft overhead box and two side boxes, white-balanced
// (every colour channel alike), made in code.
ENVIRONMENT environment_studio();
// A Radiance .hdr file; false, with one line logged naming the file and the reason, if it is refused.
bool environment_load(const char *path, ENVIRONMENT *out);
// An image that is empty or whose pixel count does not match its size gives a black environment.
ENVIRONMENT environment_from_image(const ENVIRONMENT_IMAGE &radiance);

struct ENVIRONMENT_UV {
    float u, v; // both in [0, 1]; v = 1 at the top row
};

// Where a unit direction of the Y-up frame lies in an environment image.
inline ENVIRONMENT_UV environment_direction_uv(float x, float y, float z) {
    constexpr float PI = 3.14159265358979f;
    return {0.5f + atan2f(z, x) / (2 * PI), 0.5f + asinf(fmaxf(-1.0f, fminf(1.0f, y))) / PI};
}

// The unit direction at (u, v) of an environment image, the inverse of environment_direction_uv.
inline void environment_uv_direction(float u, float v, float out[3]) {
    constexpr float PI = 3.14159265358979f;
    const float longitude = (u - 0.5f) * 2 * PI, latitude = (v - 0.5f) * PI;
    out[0] = cosf(latitude) * cosf(longitude);
    out[1] = sinf(latitude);
    out[2] = cosf(latitude) * sinf(longitude);
}

// The nine real spherical harmonics of bands 0 to 2 at the unit direction n, in the order of
// ENVIRONMENT::sh: 1, y, z, x, xy, yz, 3z² - 1, xz, x² - y² (each with its normalisation).
inline void environment_sh_basis(const float n[3], float out[9]) {
    const float x = n[0], y = n[1], z = n[2];
    out[0] = 0.282095f;
    out[1] = 0.488603f * y;
    out[2] = 0.488603f * z;
    out[3] = 0.488603f * x;
    out[4] = 1.092548f * x * y;
    out[5] = 1.092548f * y * z;
    out[6] = 0.315392f * (3 * z * z - 1);
    out[7] = 1.092548f * x * z;
    out[8] = 0.546274f * (x * x - y * y);
}
