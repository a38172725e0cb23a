#include "import/gltf/json_values.h"

namespace {

void parse_texture_transform(GLTF_TEXTURE_REF &ref, const WHERE &where, JSON value) {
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
        else if (key == "extensions")
            json_fields(field, where, key, [&](std::string_view extension, JSON member) {
                if (extension == "KHR_texture_transform") parse_texture_transform(ref, where, member);
            });
    });
    if (ref.index == NONE) refuse_at(where, name, "has no index");
    return ref;
}

// The older specular-glossiness workflow: its diffuse factor and texture stand for the base colour's
// when the material gives none of its own.
void parse_specular_glossiness(GLTF_MATERIAL &material, const WHERE &where, JSON value, bool &has_base_color) {
    json_fields(value, where, "KHR_materials_pbrSpecularGlossiness", [&](std::string_view key, JSON field) {
        if (key == "diffuseFactor" && !has_base_color)
            json_floats(field, where, key, material.base_color, 4);
        else if (key == "diffuseTexture" && material.base_texture.index == NONE)
            material.base_texture = parse_texture_ref(where, key, field);
        else if (key == "specularGlossinessTexture")
            material.undrawn_textures = true;
    });
}

void parse_pbr(GLTF_MATERIAL &material, const WHERE &where, JSON value, bool &has_base_color) {
    json_fields(value, where, "pbrMetallicRoughness", [&](std::string_view key, JSON field) {
        if (key == "baseColorFactor") {
            json_floats(field, where, key, material.base_color, 4);
            has_base_color = true;
        } else if (key == "baseColorTexture")
            material.base_texture = parse_texture_ref(where, key, field);
        else if (key == "metallicRoughnessTexture")
            material.undrawn_textures = true;
        else if (key == "roughnessFactor")
            material.roughness = (float)json_number(field, where, key);
    });
}

} // namespace

void parse_materials(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "materials", [&](int64_t i, JSON element) {
        const WHERE where{"material", i};
        GLTF_MATERIAL &material = in.document.materials.emplace_back();
        bool has_base_color = false;
        float emissive_strength = 1;
        json_fields(element, where, "material", [&](std::string_view key, JSON field) {
            if (key == "name")
                material.name = json_string(field, where, key);
            else if (key == "pbrMetallicRoughness")
                parse_pbr(material, where, field, has_base_color);
            else if (key == "emissiveFactor")
                json_floats(field, where, key, material.emissive, 3);
            else if (key == "emissiveTexture")
                material.emissive_texture = parse_texture_ref(where, key, field);
            else if (key == "normalTexture" || key == "occlusionTexture")
                material.undrawn_textures = true;
            else if (key == "alphaCutoff")
                material.alpha_cutoff = (float)json_number(field, where, key);
            else if (key == "doubleSided")
                material.double_sided = json_bool(field, where, key);
            else if (key == "alphaMode") {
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
            } else if (key == "extensions")
                json_fields(field, where, key, [&](std::string_view extension, JSON member) {
                    if (extension == "KHR_materials_unlit")
                        material.unlit = true;
                    else if (extension == "KHR_materials_pbrSpecularGlossiness")
                        parse_specular_glossiness(material, where, member, has_base_color);
                    else if (extension == "KHR_materials_specular")
                        json_fields(member, where, extension, [&](std::string_view name, JSON colour) {
                            material.specular = true;
                            if (name == "specularColorFactor")
                                json_floats(colour, where, name, material.specular_color, 3);
                        });
                    else if (extension == "KHR_materials_emissive_strength")
                        json_fields(member, where, extension, [&](std::string_view name, JSON strength) {
                            if (name == "emissiveStrength")
                                emissive_strength = (float)json_number(strength, where, name);
                        });
                });
        });
        for (float &e : material.emissive) e *= emissive_strength;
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
                    json_fields(extension, where, "extension", [&](std::string_view member, JSON source) {
                        if (member == "source" && extension_source == NONE)
                            extension_source = json_index(source, where, "extension source");
                    });
                });
        });
        if (texture.source == NONE) texture.source = extension_source;
    });
}

void parse_images(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "images", [&](int64_t i, JSON element) {
        const WHERE where{"image", i};
        GLTF_IMAGE &image = in.document.images.emplace_back();
        json_fields(element, where, "image", [&](std::string_view key, JSON field) {
            if (key == "uri")
                image.uri = json_string(field, where, key);
            else if (key == "bufferView")
                image.view = json_index(field, where, key);
        });
    });
}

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
