// Materials. A MATERIAL without a glTF record of its own is Blinn-Phong: its diffuse colour and
// texture become the base colour, metallic 0, a roughness whose inverse gives the shininess back
// (model/blinn_phong.h), the specular colour through KHR_materials_specular, the emission as the emissive
// factor (KHR_materials_emissive_strength past 1), a black surface lit by its emission alone as
// unlit, opacity below 1 or a texture with alpha as BLEND, culling off as doubleSided and the
// texture offset as KHR_texture_transform. One with a glTF record (MATERIAL::pbr) writes its
// factors and maps as they were read.
#include <algorithm>
#include <cmath>

#include "export/gltf/export_local.h"
#include "model/blinn_phong.h"
#include "model/model.h"

namespace {

float unit(float value) { return std::isfinite(value) ? std::min(std::max(value, 0.0f), 1.0f) : 0.0f; }
float positive(float value) { return std::isfinite(value) ? std::max(value, 0.0f) : 0.0f; }

bool all_equal(const float *values, int count, float to) {
    for (int i = 0; i < count; i++)
        if (values[i] != to) return false;
    return true;
}

void texture_info(GLTF_EXPORT &ex, JSON_OUT &json, const char *key, int texture, const MATERIAL_MAP &map,
                  const char *scale_key = nullptr, float scale = 1) {
    json_open_object(json, key);
    json_integer(json, "index", texture);
    if (map.texcoord) json_integer(json, "texCoord", map.texcoord);
    if (scale_key && scale != 1) json_float(json, scale_key, scale);
    const bool moved = map.offset[0] != 0 || map.offset[1] != 0, turned = map.rotation != 0,
               scaled = map.scale[0] != 1 || map.scale[1] != 1;
    if (moved || turned || scaled) {
        ex.extensions.insert("KHR_texture_transform");
        json_open_object(json, "extensions");
        json_open_object(json, "KHR_texture_transform");
        if (moved) json_floats(json, "offset", map.offset, 2);
        if (turned) json_float(json, "rotation", map.rotation);
        if (scaled) json_floats(json, "scale", map.scale, 2);
        json_close_object(json);
        json_close_object(json);
    }
    json_close_object(json);
}

// The texture of a map: -1 when the map has none or its image was left out.
int map_texture(GLTF_EXPORT &ex, const MATERIAL *material, const MATERIAL_MAP &map) {
    if (!map.present() || map.texture >= material->texture_count || !material->textures) return -1;
    return write_texture(ex, material->textures[map.texture]);
}

void emission(GLTF_EXPORT &ex, JSON_OUT &json, JSON_OUT &extensions, const float *rgb, float strength) {
    float factor[3];
    float brightest = 0;
    for (int i = 0; i < 3; i++) brightest = std::max(brightest, positive(rgb[i]));
    if (brightest > 1) strength *= brightest;
    for (int i = 0; i < 3; i++) factor[i] = brightest > 1 ? positive(rgb[i]) / brightest : positive(rgb[i]);
    if (!all_equal(factor, 3, 0)) json_floats(json, "emissiveFactor", factor, 3);
    if (strength > 1 && std::isfinite(strength)) {
        ex.extensions.insert("KHR_materials_emissive_strength");
        json_open_object(extensions, "KHR_materials_emissive_strength");
        json_float(extensions, "emissiveStrength", strength);
        json_close_object(extensions);
    }
}

void write_blinn_phong(GLTF_EXPORT &ex, JSON_OUT &json, const MATERIAL *material) {
    MATERIAL_MAP base_map;
    base_map.texture = material->texture_count > 0 ? 0 : -1;
    base_map.offset[0] = material->texture_offset0[0];
    base_map.offset[1] = material->texture_offset0[1];
    const int texture = map_texture(ex, material, base_map);
    // The engine's COLLADA documents give every material an opacity of 0.999 that draws as opaque.
    float opacity = unit(material->diffuse[3] * material->transparency);
    if (opacity >= 0.999f) opacity = 1;
    float base[4] = {unit(material->diffuse[0]), unit(material->diffuse[1]), unit(material->diffuse[2]), opacity};
    const bool specular = material->present[2] && !all_equal(material->specular, 3, 0);
    const bool unlit = texture < 0 && all_equal(base, 3, 0) && !specular && !all_equal(material->emission, 3, 0);
    if (unlit)
        for (int i = 0; i < 3; i++) base[i] = unit(material->emission[i]);
    json_open_object(json, "pbrMetallicRoughness");
    if (!all_equal(base, 4, 1)) json_floats(json, "baseColorFactor", base, 4);
    if (texture >= 0) texture_info(ex, json, "baseColorTexture", texture, base_map);
    json_float(json, "metallicFactor", 0);
    json_float(json, "roughnessFactor", roughness_from_shininess(material->shininess));
    json_close_object(json);
    const bool blend = opacity < 1 || material->has_alpha || (texture >= 0 && ex.texture_alpha[(size_t)texture]);
    if (blend) json_string(json, "alphaMode", "BLEND");
    if (material->cull_mode != CULL_BACK) json_bool(json, "doubleSided", true);
    JSON_OUT extensions;
    json_open_object(extensions);
    if (unlit) {
        ex.extensions.insert("KHR_materials_unlit");
        json_open_object(extensions, "KHR_materials_unlit");
        json_close_object(extensions);
    } else {
        emission(ex, json, extensions, material->emission, 1);
    }
    if (material->present[2] && !unlit) {
        ex.extensions.insert("KHR_materials_specular");
        json_open_object(extensions, "KHR_materials_specular");
        const float colour[3] = {positive(material->specular[0]), positive(material->specular[1]),
                                 positive(material->specular[2])};
        json_floats(extensions, "specularColorFactor", colour, 3);
        json_close_object(extensions);
    }
    json_close_object(extensions);
    if (extensions.text != "{}") json_raw(json, "extensions", extensions.text);
}

void write_pbr(GLTF_EXPORT &ex, JSON_OUT &json, const MATERIAL *material) {
    const MATERIAL_PBR &pbr = *material->pbr;
    float base[4];
    for (int i = 0; i < 4; i++) base[i] = unit(pbr.base_color[i]);
    json_open_object(json, "pbrMetallicRoughness");
    if (!all_equal(base, 4, 1)) json_floats(json, "baseColorFactor", base, 4);
    if (const int t = map_texture(ex, material, pbr.base_color_map); t >= 0)
        texture_info(ex, json, "baseColorTexture", t, pbr.base_color_map);
    if (unit(pbr.metallic) != 1) json_float(json, "metallicFactor", unit(pbr.metallic));
    if (unit(pbr.roughness) != 1) json_float(json, "roughnessFactor", unit(pbr.roughness));
    if (const int t = map_texture(ex, material, pbr.metallic_roughness_map); t >= 0)
        texture_info(ex, json, "metallicRoughnessTexture", t, pbr.metallic_roughness_map);
    json_close_object(json);
    if (const int t = map_texture(ex, material, pbr.normal_map); t >= 0)
        texture_info(ex, json, "normalTexture", t, pbr.normal_map, "scale", pbr.normal_scale);
    if (const int t = map_texture(ex, material, pbr.occlusion_map); t >= 0)
        texture_info(ex, json, "occlusionTexture", t, pbr.occlusion_map, "strength", unit(pbr.occlusion_strength));
    if (const int t = map_texture(ex, material, pbr.emissive_map); t >= 0)
        texture_info(ex, json, "emissiveTexture", t, pbr.emissive_map);
    if (pbr.alpha_mode == ALPHA_MODE::BLEND) json_string(json, "alphaMode", "BLEND");
    if (pbr.alpha_mode == ALPHA_MODE::MASK) {
        json_string(json, "alphaMode", "MASK");
        if (pbr.alpha_cutoff != 0.5f) json_float(json, "alphaCutoff", positive(pbr.alpha_cutoff));
    }
    if (material->cull_mode != CULL_BACK) json_bool(json, "doubleSided", true);
    JSON_OUT extensions;
    json_open_object(extensions);
    emission(ex, json, extensions, pbr.emissive, std::isfinite(pbr.emissive_strength) ? pbr.emissive_strength : 1);
    if (pbr.unlit) {
        ex.extensions.insert("KHR_materials_unlit");
        json_open_object(extensions, "KHR_materials_unlit");
        json_close_object(extensions);
    }
    const int specular_map = map_texture(ex, material, pbr.specular_map);
    const int specular_color_map = map_texture(ex, material, pbr.specular_color_map);
    // A record beside a specular colour of the material's own (read with the extension, or made from
    // a COLLADA material) keeps the extension, from which the reader takes that colour back.
    if (material->present[2] || pbr.specular != 1 || !all_equal(pbr.specular_color, 3, 1) || specular_map >= 0 ||
        specular_color_map >= 0) {
        ex.extensions.insert("KHR_materials_specular");
        json_open_object(extensions, "KHR_materials_specular");
        if (pbr.specular != 1) json_float(extensions, "specularFactor", unit(pbr.specular));
        const float colour[3] = {positive(pbr.specular_color[0]), positive(pbr.specular_color[1]),
                                 positive(pbr.specular_color[2])};
        if (!all_equal(colour, 3, 1)) json_floats(extensions, "specularColorFactor", colour, 3);
        if (specular_map >= 0) texture_info(ex, extensions, "specularTexture", specular_map, pbr.specular_map);
        if (specular_color_map >= 0)
            texture_info(ex, extensions, "specularColorTexture", specular_color_map, pbr.specular_color_map);
        json_close_object(extensions);
    }
    if (pbr.ior != 1.5f && std::isfinite(pbr.ior) && (pbr.ior == 0 || pbr.ior >= 1)) {
        ex.extensions.insert("KHR_materials_ior");
        json_open_object(extensions, "KHR_materials_ior");
        json_float(extensions, "ior", pbr.ior);
        json_close_object(extensions);
    }
    if (pbr.clearcoat > 0) {
        ex.extensions.insert("KHR_materials_clearcoat");
        json_open_object(extensions, "KHR_materials_clearcoat");
        json_float(extensions, "clearcoatFactor", unit(pbr.clearcoat));
        json_float(extensions, "clearcoatRoughnessFactor", unit(pbr.clearcoat_roughness));
        if (const int t = map_texture(ex, material, pbr.clearcoat_map); t >= 0)
            texture_info(ex, extensions, "clearcoatTexture", t, pbr.clearcoat_map);
        if (const int t = map_texture(ex, material, pbr.clearcoat_roughness_map); t >= 0)
            texture_info(ex, extensions, "clearcoatRoughnessTexture", t, pbr.clearcoat_roughness_map);
        if (const int t = map_texture(ex, material, pbr.clearcoat_normal_map); t >= 0)
            texture_info(ex, extensions, "clearcoatNormalTexture", t, pbr.clearcoat_normal_map, "scale",
                         pbr.clearcoat_normal_scale);
        json_close_object(extensions);
    }
    json_close_object(extensions);
    if (extensions.text != "{}") json_raw(json, "extensions", extensions.text);
}

} // namespace

int write_material(GLTF_EXPORT &ex, const MATERIAL *material) {
    const auto found = ex.material_of.find(material);
    if (found != ex.material_of.end()) return found->second;
    JSON_OUT json;
    json_open_object(json);
    if (!material->name.empty()) json_string(json, "name", material->name);
    if (material->pbr)
        write_pbr(ex, json, material);
    else
        write_blinn_phong(ex, json, material);
    json_close_object(json);
    // Importers that make a material per primitive (COLLADA's) give many alike: written once.
    const auto alike = ex.material_by_text.find(json.text);
    if (alike != ex.material_by_text.end()) return ex.material_of[material] = alike->second;
    const int index = ex.materials.count;
    if (ex.materials.count == 0) json_open_array(ex.materials.json);
    json_raw(ex.materials.json, nullptr, json.text);
    ex.materials.count++;
    ex.material_by_text[json.text] = index;
    return ex.material_of[material] = index;
}
