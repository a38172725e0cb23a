// glTF's metallic-roughness materials: every map with its own coordinate set and transform, the
// scene's lights and the environment's, tone mapped and encoded to sRGB. The vertex stage is a
// mesh program's built with PHYSICALLY_BASED defined. The clear coat, the specular extension's
// maps, an occlusion image of its own and per-map sRGB decoding are built in only with PBR_LAYERS
// defined: llvmpipe runs both sides of a branch, so what a material does not use costs all the
// same unless it is left out.
#ifdef GL_ARB_shader_texture_lod
#extension GL_ARB_shader_texture_lod : enable
#endif
#include "common.glsl"
#include "mesh_varyings.glsl"
#include "pbr_shading.glsl"

#define MAP_BASE_COLOR 0
#define MAP_METALLIC_ROUGHNESS 1
#define MAP_NORMAL 2
#define MAP_OCCLUSION 3
#define MAP_EMISSIVE 4
#define MAP_SPECULAR 5
#define MAP_SPECULAR_COLOR 6
#define MAP_CLEARCOAT 7
#define MAP_CLEARCOAT_ROUGHNESS 8
#define MAP_CLEARCOAT_NORMAL 9
#define MAP_COUNT 10

#define ALPHA_OPAQUE 0
#define ALPHA_MASK 1
#define ALPHA_BLEND 2

uniform sampler2D material_maps[MAP_COUNT];
uniform mat3 map_transforms[MAP_COUNT]; // KHR_texture_transform of each map's coordinates
uniform int map_sets[MAP_COUNT];        // the coordinate set a map reads; -1: no map

uniform vec4 base_color_factor;
uniform float metallic_factor;
uniform float roughness_factor;
uniform vec3 emissive_factor; // times the emissive strength
uniform float normal_scale;
uniform float occlusion_strength;
uniform int alpha_mode;
uniform float alpha_cutoff;
uniform float opacity; // the material's transparency times the node's fade
uniform float specular_factor;
uniform vec3 specular_color_factor;
uniform float dielectric_f0_factor; // ((ior - 1) / (ior + 1))^2
uniform float clearcoat_factor;
uniform float clearcoat_roughness_factor;
uniform float clearcoat_normal_scale;
uniform int unlit;
uniform int light_slots; // the slots up to the last one holding a light

// The layered pair decodes sRGB where GL did not, map by map, and reads an occlusion image of its
// own; the base pair's colour maps are all decoded by GL (or, with DECODE_SRGB, all by the
// shader), and its occlusion is the metallic-roughness map's red channel.
#ifdef PBR_LAYERS
uniform int map_decodes[MAP_COUNT]; // 1: a colour map's texels are sRGB for the shader to decode
uniform int occlusion_in_orm;       // 1: the occlusion map is the metallic-roughness map's red channel
#define COLOUR(i, texel) (map_decodes[i] != 0 ? srgb_to_linear(texel.rgb) : texel.rgb)
#define OCCLUSION_TEXEL (occlusion_in_orm != 0 ? orm.r : MAP(MAP_OCCLUSION).r)
#else
#ifdef DECODE_SRGB
#define COLOUR(i, texel) srgb_to_linear(texel.rgb)
#else
#define COLOUR(i, texel) texel.rgb
#endif
#define OCCLUSION_TEXEL orm.r
#endif

#define HAS_MAP(i) (map_sets[i] >= 0)
#define MAP(i) texture2D(material_maps[i], (map_transforms[i] * vec3(map_sets[i] == 1 ? texcoord1 : texcoord0, 1.0)).xy)
#define MAP_UV(i) (map_transforms[i] * vec3(map_sets[i] == 1 ? texcoord1 : texcoord0, 1.0)).xy

// The tangent frame of a map's coordinates: the mesh's tangents where it brings them, else one
// made per fragment from the derivatives of position and coordinates. The bitangent points up
// the image (towards falling v), as cross(normal, tangent) does for glTF's tangents.
mat3 tangent_frame(vec3 normal, vec2 uv)
{
    vec3 t = world_tangent;
    vec3 b = world_bitangent;
    if (dot(t, t) == 0.0) {
        vec3 dp_dx = dFdx(world_position);
        vec3 dp_dy = dFdy(world_position);
        vec2 duv_dx = dFdx(uv);
        vec2 duv_dy = dFdy(uv);
        float det = duv_dx.x * duv_dy.y - duv_dy.x * duv_dx.y;
        t = (duv_dy.y * dp_dx - duv_dx.y * dp_dy) * (det < 0.0 ? -1.0 : 1.0);
        b = (duv_dy.x * dp_dx - duv_dx.x * dp_dy) * (det < 0.0 ? -1.0 : 1.0);
    }
    t = t - normal * dot(normal, t);
    b = b - normal * dot(normal, b);
    float t_length = length(t);
    float b_length = length(b);
    t = t_length > 0.0 ? t / t_length : vec3(0.0);
    b = b_length > 0.0 ? b / b_length : vec3(0.0);
    return mat3(t, b, normal);
}

vec3 mapped_normal(vec3 normal, vec4 texel, vec2 uv, float scale)
{
    vec3 n = (texel.xyz * 2.0 - 1.0) * vec3(scale, scale, 1.0);
    vec3 mapped = tangent_frame(normal, uv) * n;
    float mapped_length = length(mapped);
    return mapped_length > 0.0 ? mapped / mapped_length : normal;
}

void main()
{
    vec4 base = base_color_factor * vertex_color;
    if (HAS_MAP(MAP_BASE_COLOR)) {
        vec4 texel = MAP(MAP_BASE_COLOR);
        base *= vec4(COLOUR(MAP_BASE_COLOR, texel), texel.a);
    }
    float alpha = base.a;
    if (alpha_mode == ALPHA_MASK) {
        if (alpha < alpha_cutoff)
            discard;
        alpha = 1.0;
    } else if (alpha_mode == ALPHA_OPAQUE) {
        alpha = 1.0;
    }
    alpha *= opacity;
    if (unlit != 0) {
        gl_FragColor = vec4(linear_to_srgb(clamp(tone_map(base.rgb), 0.0, 1.0)), alpha);
        return;
    }

    float normal_length = length(world_normal);
    vec3 geometric = normal_length > 0.0 ? world_normal / normal_length : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing)
        geometric = -geometric;
    vec3 normal = geometric;
    if (HAS_MAP(MAP_NORMAL))
        normal = mapped_normal(geometric, MAP(MAP_NORMAL), MAP_UV(MAP_NORMAL), normal_scale);

    float metallic = metallic_factor;
    float roughness = roughness_factor;
    vec4 orm = vec4(1.0);
    if (HAS_MAP(MAP_METALLIC_ROUGHNESS)) {
        orm = MAP(MAP_METALLIC_ROUGHNESS);
        metallic *= orm.b;
        roughness *= orm.g;
    }
    roughness = clamp(roughness, 0.0, 1.0);
    metallic = clamp(metallic, 0.0, 1.0);

    float specular_weight = specular_factor;
    vec3 specular_color = specular_color_factor;
#ifdef PBR_LAYERS
    if (HAS_MAP(MAP_SPECULAR))
        specular_weight *= MAP(MAP_SPECULAR).a;
    if (HAS_MAP(MAP_SPECULAR_COLOR))
        specular_color *= COLOUR(MAP_SPECULAR_COLOR, MAP(MAP_SPECULAR_COLOR));
#endif

    SURFACE s;
    s.normal = normal;
    vec3 to_eye = -posicion_camara_world - world_position;
    float eye_distance = length(to_eye);
    s.to_eye = eye_distance > 0.0 ? to_eye / eye_distance : normal;
    s.dielectric_f0 = min(vec3(dielectric_f0_factor) * specular_color, vec3(1.0)) * specular_weight;
    s.dielectric_f90 = vec3(specular_weight);
    s.f0 = mix(s.dielectric_f0, base.rgb, metallic);
    s.f90 = mix(s.dielectric_f90, vec3(1.0), metallic);
    s.dielectric_f0 *= 1.0 - metallic;
    s.dielectric_f90 *= 1.0 - metallic;
    s.diffuse_color = base.rgb * (1.0 - metallic);
    s.roughness = roughness;
    s.alpha = max(roughness * roughness, 1e-3);

#ifdef PBR_LAYERS
    s.clearcoat = clearcoat_factor;
    s.clearcoat_roughness = clearcoat_roughness_factor;
    s.clearcoat_normal = geometric;
    if (s.clearcoat > 0.0) {
        if (HAS_MAP(MAP_CLEARCOAT))
            s.clearcoat *= MAP(MAP_CLEARCOAT).r;
        if (HAS_MAP(MAP_CLEARCOAT_ROUGHNESS))
            s.clearcoat_roughness *= MAP(MAP_CLEARCOAT_ROUGHNESS).g;
        if (HAS_MAP(MAP_CLEARCOAT_NORMAL))
            s.clearcoat_normal = mapped_normal(geometric, MAP(MAP_CLEARCOAT_NORMAL), MAP_UV(MAP_CLEARCOAT_NORMAL),
                                               clearcoat_normal_scale);
    }
    s.clearcoat_roughness = clamp(s.clearcoat_roughness, 0.0, 1.0);
    s.clearcoat_alpha = max(s.clearcoat_roughness * s.clearcoat_roughness, 1e-3);
#endif

    vec3 color = vec3(0.0);
    for (int i = 0; i < MAX_LIGHTS; i++) {
        if (i >= light_slots)
            break;
        vec3 to_light;
        float amount;
        if (light_reaches(i, world_position, to_light, amount) && amount > 0.0)
            color += punctual_light(s, to_light, g_Lights[i].diffuse * amount);
    }

    float occlusion = 1.0;
    if (HAS_MAP(MAP_OCCLUSION))
        occlusion = 1.0 + occlusion_strength * (OCCLUSION_TEXEL - 1.0);
    color += environment_light(s, occlusion);

    vec3 emissive = emissive_factor;
    if (HAS_MAP(MAP_EMISSIVE))
        emissive *= COLOUR(MAP_EMISSIVE, MAP(MAP_EMISSIVE));
    color += emissive;
    gl_FragColor = vec4(linear_to_srgb(clamp(tone_map(color), 0.0, 1.0)), alpha);
}
