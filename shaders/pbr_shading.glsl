// The metallic-roughness BRDF of glTF (GGX distribution, height-correlated Smith visibility,
// Schlick Fresnel; with PBR_LAYERS defined a clear coat's second lobe), the environment's light (irradiance from spherical harmonics, specular from a
// prefiltered equirectangular chain and a split-sum table) and the output's tone map. Colours are
// linear throughout; encoding to sRGB is the last step.

const float PI = 3.14159265358979;

uniform vec3 environment_sh[9];            // irradiance over pi, per basis function
uniform sampler2D environment_specular;    // level i prefiltered for roughness i / (levels - 1)
uniform float environment_last_level;      // levels - 1
uniform float environment_intensity;       // 0: no environment light
uniform sampler2D brdf_table;              // split-sum scale (R) and bias (G) by (n.v, roughness)

float max3(vec3 v) { return max(v.r, max(v.g, v.b)); }

vec3 srgb_to_linear(vec3 c)
{
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(low, high, step(vec3(0.04045), c));
}

// For c in [0, 1]. Above the linear toe, 1.055 c^(1/2.4) - 0.055 is taken as a sum of c's square,
// fourth and eighth roots (within a quarter of an 8-bit count over [0.0031308, 1]): three square roots
// cost llvmpipe far less than the pow's log and exponential.
vec3 linear_to_srgb(vec3 c)
{
    vec3 low = c * 12.92;
    vec3 s1 = sqrt(c);
    vec3 s2 = sqrt(s1);
    vec3 s3 = sqrt(s2);
    vec3 high = 0.662002687 * s1 + 0.684122060 * s2 - 0.323583601 * s3 - 0.0225411470 * c;
    return mix(low, high, step(vec3(0.0031308), c));
}

// Khronos PBR Neutral: colours below the compression start pass (less a small offset that
// keeps blacks black), brighter ones are compressed towards white.
vec3 tone_map(vec3 color)
{
    const float start_compression = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(color.r, min(color.g, color.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    color -= offset;
    float peak = max3(color);
    if (peak < start_compression)
        return color;
    const float d = 1.0 - start_compression;
    float new_peak = 1.0 - d * d / (peak + d - start_compression);
    color *= new_peak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
    return mix(color, vec3(new_peak), g);
}

// alpha is roughness squared.
float ggx_distribution(float n_dot_h, float alpha)
{
    float a2 = alpha * alpha;
    float f = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / (PI * f * f);
}

// The visibility term V = G / (4 n.l n.v) of the height-correlated Smith masking-shadowing.
float smith_visibility(float n_dot_l, float n_dot_v, float alpha)
{
    float a2 = alpha * alpha;
    float gv = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - a2) + a2);
    float gl = n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - a2) + a2);
    float sum = gv + gl;
    return sum > 0.0 ? 0.5 / sum : 0.0;
}

vec3 schlick(vec3 f0, vec3 f90, float v_dot_h)
{
    float m = clamp(1.0 - v_dot_h, 0.0, 1.0);
    float m2 = m * m;
    return f0 + (f90 - f0) * (m2 * m2 * m);
}

// A surface point as the BRDF sees it.
struct SURFACE {
    vec3 normal;
    vec3 to_eye;
    vec3 diffuse_color; // base colour of the dielectric part, weighted by 1 - metallic
    vec3 f0;            // reflectance at normal incidence: dielectric and metal mixed
    vec3 f90;
    vec3 dielectric_f0; // the dielectric's alone, which takes light from its diffuse part
    vec3 dielectric_f90;
    float alpha;        // roughness squared
    float roughness;
#ifdef PBR_LAYERS
    float clearcoat;    // 0: no second lobe
    vec3 clearcoat_normal;
    float clearcoat_alpha;
    float clearcoat_roughness;
#endif
};

// Light arriving from to_light with irradiance (at normal incidence) radiance, reflected to the eye.
vec3 punctual_light(SURFACE s, vec3 to_light, vec3 irradiance)
{
    float n_dot_l = dot(s.normal, to_light);
    float n_dot_v = max(dot(s.normal, s.to_eye), 1e-4);
    vec3 h = normalize(to_light + s.to_eye);
    float v_dot_h = max(dot(s.to_eye, h), 0.0);
    vec3 color = vec3(0.0);
    if (n_dot_l > 0.0) {
        vec3 f = schlick(s.f0, s.f90, v_dot_h);
        vec3 diffuse_weight = 1.0 - schlick(s.dielectric_f0, s.dielectric_f90, v_dot_h);
        float specular = ggx_distribution(max(dot(s.normal, h), 0.0), s.alpha) *
                         smith_visibility(n_dot_l, n_dot_v, s.alpha);
        color = (diffuse_weight * s.diffuse_color / PI + f * specular) * (irradiance * n_dot_l);
    }
#ifdef PBR_LAYERS
    if (s.clearcoat > 0.0) {
        float c_dot_l = dot(s.clearcoat_normal, to_light);
        float c_dot_v = max(dot(s.clearcoat_normal, s.to_eye), 1e-4);
        float fc = schlick(vec3(0.04), vec3(1.0), v_dot_h).r * s.clearcoat;
        color *= 1.0 - fc;
        if (c_dot_l > 0.0) {
            float coat = ggx_distribution(max(dot(s.clearcoat_normal, h), 0.0), s.clearcoat_alpha) *
                         smith_visibility(c_dot_l, c_dot_v, s.clearcoat_alpha);
            color += fc * coat * irradiance * c_dot_l;
        }
    }
#endif
    return color;
}

vec3 irradiance_over_pi(vec3 n)
{
    return environment_sh[0] * 0.282095 + environment_sh[1] * (0.488603 * n.y) + environment_sh[2] * (0.488603 * n.z) +
           environment_sh[3] * (0.488603 * n.x) + environment_sh[4] * (1.092548 * n.x * n.y) +
           environment_sh[5] * (1.092548 * n.y * n.z) + environment_sh[6] * (0.315392 * (3.0 * n.z * n.z - 1.0)) +
           environment_sh[7] * (1.092548 * n.x * n.z) + environment_sh[8] * (0.546274 * (n.x * n.x - n.y * n.y));
}

// atan(y, x) by a polynomial on the octant (error below 2.1e-4 radians, a fiftieth of a texel of
// a 512-texel level): the built-in one costs llvmpipe several times more.
float octant_atan(float y, float x)
{
    float ax = abs(x);
    float ay = abs(y);
    float a = min(ax, ay) / max(max(ax, ay), 1e-30);
    float s = a * a;
    float r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax)
        r = 0.5 * PI - r;
    if (x < 0.0)
        r = PI - r;
    return y < 0.0 ? -r : r;
}

// u = 0.5 + atan(z, x) / 2 pi, v = 0.5 + asin(y) / pi with v = 1 on the image's top row, which
// is the texture's first row (t = 0); asin(y) is the latitude atan(y, |xz|) of the unit d.
vec3 prefiltered(vec3 d, float roughness)
{
    vec2 uv = vec2(0.5 + octant_atan(d.z, d.x) / (2.0 * PI), 0.5 - octant_atan(d.y, length(d.xz)) / PI);
    float level = roughness * environment_last_level;
#ifdef GL_ARB_shader_texture_lod
    vec4 texel = texture2DLod(environment_specular, uv, level);
#else
    vec4 texel = texture2D(environment_specular, uv, level); // a bias on the level GL picks: close on a smooth surface
#endif
#ifdef ENVIRONMENT_RGBM
    return texel.rgb * (texel.a * ENVIRONMENT_RGBM);
#else
    return texel.rgb;
#endif
}

vec2 split_sum(float n_dot_v, float roughness)
{
    return texture2D(brdf_table, vec2(n_dot_v, roughness)).rg;
}

vec3 environment_light(SURFACE s, float occlusion)
{
    if (environment_intensity <= 0.0)
        return vec3(0.0);
    float n_dot_v = clamp(dot(s.normal, s.to_eye), 0.0, 1.0);
    vec2 ab = split_sum(n_dot_v, s.roughness);
    vec3 reflectance = s.f0 * ab.x + s.f90 * ab.y;
    vec3 diffuse_weight = 1.0 - (s.dielectric_f0 * ab.x + s.dielectric_f90 * ab.y);
    vec3 diffuse = irradiance_over_pi(s.normal) * s.diffuse_color * diffuse_weight;
    vec3 specular = prefiltered(reflect(-s.to_eye, s.normal), s.roughness) * reflectance;
    vec3 color = (diffuse + specular) * occlusion;
#ifdef PBR_LAYERS
    if (s.clearcoat > 0.0) {
        float c_dot_v = clamp(dot(s.clearcoat_normal, s.to_eye), 0.0, 1.0);
        vec2 cab = split_sum(c_dot_v, s.clearcoat_roughness);
        float fc = (0.04 * cab.x + cab.y) * s.clearcoat;
        vec3 coat = prefiltered(reflect(-s.to_eye, s.clearcoat_normal), s.clearcoat_roughness) * fc;
        color = color * (1.0 - schlick(vec3(0.04), vec3(1.0), c_dot_v).r * s.clearcoat) + coat * occlusion;
    }
#endif
    return color * environment_intensity;
}
