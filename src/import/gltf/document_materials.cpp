#include <cstring>

#include "import/gltf/json_values.h"

namespace {

void parse_texture_transform(GLTF_TEXTURE_REF &ref, const WHERE &where, JSON value) {
    // Set by the extension's presence alone, so an empty object counts as a transform with the
    // default offset, scale and rotation.
    ref.transformed = true;
    json_fields(value, where, "KHR_texture_transform", [&](std::string_view key, JSON field) {
        if (key == "offset")
            json_floats(field, where, "KHR_texture_transform offset", ref.offset, 2);
        else if (key == "scale")
            json_floats(field, where, "KHR_texture_transform scale", ref.scale, 2);
        else if (key == "rotation")
            ref.rotation = (float)json_number(field, where, "KHR_texture_transform rotation");
        else if (key == "texCoord")
            ref.tex_coord = json_index(field, where, "KHR_texture_transform texCoord");
    });
}

GLTF_TEXTURE_REF parse_texture_ref(const WHERE &where, std::string_view name, JSON value) {
    GLTF_TEXTURE_REF ref;
    json_fields(value, where, name, [&](std::string_view key, JSON field) {
        if (key == "index")
            ref.index = json_index(field, where, name);
        else if (key == "texCoord")
            ref.tex_coord = json_index(field, where, "texCoord");
        else if (key == "scale" || key == "strength")
            ref.strength = (float)json_number(field, where, key);
        else if (key == "extensions")
            json_fields(field, where, key, [&](std::string_view extension, JSON member) {
                if (extension == "KHR_texture_transform") parse_texture_transform(ref, where, member);
            });
    });
    if (ref.index == NONE) refuse_at(where, name, "has no index");
    return ref;
}

// The older specular-glossiness workflow, as read; it stands for the metallic-roughness model of a
// material that has none (older exporters write their real colour only here).
struct SPECULAR_GLOSSINESS {
    bool present = false;
    float diffuse[4] = {1, 1, 1, 1};
    float specular[3] = {1, 1, 1};
    float glossiness = 1;
    GLTF_TEXTURE_REF diffuse_texture;
    bool glossiness_texture = false;
};

void parse_specular_glossiness(SPECULAR_GLOSSINESS &sg, const WHERE &where, JSON value) {
    sg.present = true;
    json_fields(value, where, "KHR_materials_pbrSpecularGlossiness", [&](std::string_view key, JSON field) {
        if (key == "diffuseFactor")
            json_floats(field, where, key, sg.diffuse, 4);
        else if (key == "specularFactor")
            json_floats(field, where, key, sg.specular, 3);
        else if (key == "glossinessFactor")
            sg.glossiness = (float)json_number(field, where, key);
        else if (key == "diffuseTexture")
            sg.diffuse_texture = parse_texture_ref(where, key, field);
        else if (key == "specularGlossinessTexture")
            sg.glossiness_texture = true;
    });
}

// F0 of a dielectric of index 1.5, which KHR_materials_specular's colour multiplies.
constexpr float DIELECTRIC_F0 = 0.04f;

// As metallic-roughness: a dielectric whose reflectance at normal incidence is the specular colour.
void apply_specular_glossiness(GLTF_MATERIAL &material, const SPECULAR_GLOSSINESS &sg) {
    memcpy(material.base_color, sg.diffuse, sizeof material.base_color);
    material.base_texture = sg.diffuse_texture;
    MATERIAL_PBR &pbr = material.pbr;
    pbr.metallic = 0;
    pbr.roughness = 1 - sg.glossiness;
    pbr.ior = 1.5f;
    pbr.specular = 1;
    for (int i = 0; i < 3; i++) pbr.specular_color[i] = sg.specular[i] / DIELECTRIC_F0;
    material.undrawn_textures |= sg.glossiness_texture;
}

void parse_pbr(GLTF_MATERIAL &material, const WHERE &where, JSON value) {
    json_fields(value, where, "pbrMetallicRoughness", [&](std::string_view key, JSON field) {
        if (key == "baseColorFactor") {
            json_floats(field, where, key, material.base_color, 4);
        } else if (key == "baseColorTexture") {
            material.base_texture = parse_texture_ref(where, key, field);
        } else if (key == "metallicFactor") {
            material.pbr.metallic = (float)json_number(field, where, key);
        } else if (key == "roughnessFactor") {
            material.pbr.roughness = (float)json_number(field, where, key);
        } else if (key == "metallicRoughnessTexture") {
            material.maps[GLTF_MAP_METALLIC_ROUGHNESS] = parse_texture_ref(where, key, field);
        }
    });
}

// A number field of an extension into *out.
void extension_number(JSON value, const WHERE &where, std::string_view extension, std::string_view name, float *out) {
    json_fields(value, where, extension, [&](std::string_view key, JSON field) {
        if (key == name) *out = (float)json_number(field, where, key);
    });
}

void parse_specular(GLTF_MATERIAL &material, const WHERE &where, JSON value) {
    material.specular = true;
    json_fields(value, where, "KHR_materials_specular", [&](std::string_view key, JSON field) {
        if (key == "specularFactor")
            material.pbr.specular = (float)json_number(field, where, key);
        else if (key == "specularColorFactor")
            json_floats(field, where, key, material.pbr.specular_color, 3);
        else if (key == "specularTexture")
            material.maps[GLTF_MAP_SPECULAR] = parse_texture_ref(where, key, field);
        else if (key == "specularColorTexture")
            material.maps[GLTF_MAP_SPECULAR_COLOR] = parse_texture_ref(where, key, field);
    });
}

void parse_clearcoat(GLTF_MATERIAL &material, const WHERE &where, JSON value) {
    json_fields(value, where, "KHR_materials_clearcoat", [&](std::string_view key, JSON field) {
        if (key == "clearcoatFactor")
            material.pbr.clearcoat = (float)json_number(field, where, key);
        else if (key == "clearcoatRoughnessFactor")
            material.pbr.clearcoat_roughness = (float)json_number(field, where, key);
        else if (key == "clearcoatTexture")
            material.maps[GLTF_MAP_CLEARCOAT] = parse_texture_ref(where, key, field);
        else if (key == "clearcoatRoughnessTexture")
            material.maps[GLTF_MAP_CLEARCOAT_ROUGHNESS] = parse_texture_ref(where, key, field);
        else if (key == "clearcoatNormalTexture")
            material.maps[GLTF_MAP_CLEARCOAT_NORMAL] = parse_texture_ref(where, key, field);
    });
}

} // namespace

void parse_materials(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "materials", [&](int64_t i, JSON element) {
        const WHERE where{"material", i};
        GLTF_MATERIAL &material = in.document.materials.emplace_back();
        bool metallic_roughness = false;
        SPECULAR_GLOSSINESS specular_glossiness;
        float emissive_strength = 1;
        json_fields(element, where, "material", [&](std::string_view key, JSON field) {
            if (key == "name") {
                material.name = json_string(field, where, key);
            } else if (key == "pbrMetallicRoughness") {
                metallic_roughness = true;
                parse_pbr(material, where, field);
            } else if (key == "emissiveFactor") {
                json_floats(field, where, key, material.emissive, 3);
            } else if (key == "emissiveTexture") {
                material.emissive_texture = parse_texture_ref(where, key, field);
            } else if (key == "normalTexture" || key == "occlusionTexture") {
                material.maps[key == "normalTexture" ? GLTF_MAP_NORMAL : GLTF_MAP_OCCLUSION] =
                    parse_texture_ref(where, key, field);
            } else if (key == "alphaCutoff") {
                material.alpha_cutoff = (float)json_number(field, where, key);
            } else if (key == "doubleSided") {
                material.double_sided = json_bool(field, where, key);
            } else if (key == "alphaMode") {
                const std::string_view mode = json_string(field, where, key);
                if (mode == "OPAQUE")
                    material.alpha_mode = ALPHA_MODE::OPAQUE;
                else if (mode == "MASK")
                    material.alpha_mode = ALPHA_MODE::MASK;
                else if (mode == "BLEND")
                    material.alpha_mode = ALPHA_MODE::BLEND;
                else
                    gltf_warn(in, "material %lld: alphaMode \"%.*s\" is not read, drawn opaque", (long long)i,
                              (int)mode.size(), mode.data());
            } else if (key == "extensions") {
                json_fields(field, where, key, [&](std::string_view extension, JSON member) {
                    if (extension == "KHR_materials_unlit")
                        material.unlit = true;
                    else if (extension == "KHR_materials_pbrSpecularGlossiness")
                        parse_specular_glossiness(specular_glossiness, where, member);
                    else if (extension == "KHR_materials_emissive_strength")
                        extension_number(member, where, extension, "emissiveStrength", &emissive_strength);
                    else if (extension == "KHR_materials_ior")
                        extension_number(member, where, extension, "ior", &material.pbr.ior);
                    else if (extension == "KHR_materials_specular")
                        parse_specular(material, where, member);
                    else if (extension == "KHR_materials_clearcoat")
                        parse_clearcoat(material, where, member);
                });
            }
        });
        if (specular_glossiness.present && !metallic_roughness)
            apply_specular_glossiness(material, specular_glossiness);
        MATERIAL_PBR &pbr = material.pbr;
        memcpy(pbr.emissive, material.emissive, sizeof pbr.emissive);
        for (float &e : material.emissive) e *= emissive_strength;
        memcpy(pbr.base_color, material.base_color, sizeof pbr.base_color);
        pbr.emissive_strength = emissive_strength;
        pbr.normal_scale = material.maps[GLTF_MAP_NORMAL].strength;
        pbr.occlusion_strength = material.maps[GLTF_MAP_OCCLUSION].strength;
        pbr.clearcoat_normal_scale = material.maps[GLTF_MAP_CLEARCOAT_NORMAL].strength;
        pbr.alpha_mode = material.alpha_mode;
        pbr.alpha_cutoff = material.alpha_cutoff;
        pbr.unlit = material.unlit;
        if (material.alpha_mode == ALPHA_MODE::BLEND && material.base_color[3] == 0)
            gltf_warn(in, "material %lld \"%.*s\": baseColorFactor alpha 0 under BLEND draws nothing", (long long)i,
                      (int)material.name.size(), material.name.data());
    });
}

// A texture whose image needs an extension (KHR_texture_basisu, EXT_texture_webp, ...) may give a
// PNG or JPEG fallback as its source; without one the extension's source is kept, and the image
// reader says it cannot read it.
void parse_textures(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "textures", [&](int64_t i, JSON element) {
        const WHERE where{"texture", i};
        GLTF_TEXTURE &texture = in.document.textures.emplace_back();
        int64_t extension_source = NONE;
        json_fields(element, where, "texture", [&](std::string_view key, JSON field) {
            if (key == "sampler")
                texture.sampler = json_index(field, where, key);
            else if (key == "source")
                texture.source = json_index(field, where, key);
            else if (key == "extensions")
                json_fields(field, where, key, [&](std::string_view, JSON extension) {
                    // The extension's name is not looked at, so any extension with a source member
                    // can supply the image, and the first one read is kept.
                    json_fields(extension, where, "extension", [&](std::string_view member, JSON source) {
                        if (member == "source" && extension_source == NONE)
                            extension_source = json_index(source, where, "extension source");
                    });
                });
        });
        // Waits for all fields so that the plain source wins in either order. Source 2 beside an
        // extension's source 5 gives 2, the extension alone gives 5, and with neither the source
        // stays NONE without a refusal here.
        if (texture.source == NONE) texture.source = extension_source;
    });
}

void parse_images(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "images", [&](int64_t i, JSON element) {
        const WHERE where{"image", i};
        GLTF_IMAGE &image = in.document.images.emplace_back();
        // Neither field is demanded here, and when both are given both are kept; choosing between
        // them is left to the user of the record.
        json_fields(element, where, "image", [&](std::string_view key, JSON field) {
            if (key == "uri")
                image.uri = json_string(field, where, key);
            else if (key == "bufferView")
                image.view = json_index(field, where, key);
        });
    });
}

// Filters and wraps are kept as the numbers the file gives, without a test against the known ones.
// An absent field leaves the record's default.
void parse_samplers(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "samplers", [&](int64_t i, JSON element) {
        const WHERE where{"sampler", i};
        GLTF_SAMPLER &sampler = in.document.samplers.emplace_back();
        json_fields(element, where, "sampler", [&](std::string_view key, JSON field) {
            if (key == "magFilter")
                sampler.mag_filter = json_index(field, where, key);
            else if (key == "minFilter")
                sampler.min_filter = json_index(field, where, key);
            else if (key == "wrapS")
                sampler.wrap_s = json_index(field, where, key);
            else if (key == "wrapT")
                sampler.wrap_t = json_index(field, where, key);
        });
    });
}
