// A glTF material's metallic-roughness model, kept beside a MATERIAL's own fields (which stay as
// the Blinn-Phong programs read them: diffuse = base colour factor, textures[0] = base colour).
// A MATERIAL with one is drawn by the physically based programs; one without, by the Blinn-Phong
// programs exactly as before. Maps name textures of the material's own table by index, so the
// table still owns every texture and the upload pass sees them all.
#pragma once
#include <cstdint>

enum class ALPHA_MODE {
    OPAQUE,
    MASK,
    BLEND
};

// One texture use: which texture of MATERIAL::textures, which coordinate set, and its
// KHR_texture_transform (applied as translation * rotation * scale to the coordinates:
// u' = cos r * su * u + sin r * sv * v + offset u, v' = -sin r * su * u + cos r * sv * v + offset v).
// Set and transform are those of the coordinates as the mesh stores them: a glTF base colour
// texture's own set and transform are already in uv0 (where the Blinn-Phong programs read them),
// so its map is untransformed on set 0, and every other map's transform is given for those.
// A glTF material's table holds the base colour texture at 0 (or nothing), nothing at 1 (the two
// units the Blinn-Phong programs multiply), then the other maps.
struct MATERIAL_MAP {
    int32_t texture = -1; // index into MATERIAL::textures; -1: no map
    int32_t texcoord = 0; // 0: VERTEX::uv0, 1: VERTEX::uv1
    float offset[2] = {0, 0};
    float rotation = 0; // radians, counter-clockwise in texture space
    float scale[2] = {1, 1};
    bool present() const { return texture >= 0; }
};

struct MATERIAL_PBR {
    float base_color[4] = {1, 1, 1, 1}; // linear; alpha is the opacity
    float metallic = 1;
    float roughness = 1;
    float emissive[3] = {0, 0, 0}; // linear
    float emissive_strength = 1;   // KHR_materials_emissive_strength
    float normal_scale = 1;
    float occlusion_strength = 1;
    ALPHA_MODE alpha_mode = ALPHA_MODE::OPAQUE;
    float alpha_cutoff = 0.5f;
    bool unlit = false; // KHR_materials_unlit
    // KHR_materials_specular and KHR_materials_ior
    float specular = 1;
    float specular_color[3] = {1, 1, 1};
    float ior = 1.5f;
    // KHR_materials_clearcoat
    float clearcoat = 0;
    float clearcoat_roughness = 0;
    float clearcoat_normal_scale = 1;
    MATERIAL_MAP base_color_map;          // sRGB
    MATERIAL_MAP metallic_roughness_map;  // roughness in G, metallic in B
    MATERIAL_MAP normal_map;              // tangent space
    MATERIAL_MAP occlusion_map;           // R
    MATERIAL_MAP emissive_map;            // sRGB
    MATERIAL_MAP specular_map;            // A
    MATERIAL_MAP specular_color_map;      // sRGB
    MATERIAL_MAP clearcoat_map;           // R
    MATERIAL_MAP clearcoat_roughness_map; // G
    MATERIAL_MAP clearcoat_normal_map;
};
