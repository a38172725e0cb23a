// glTF materials as the engine's: base colour factor and texture as the diffuse colour (which the
// texels are multiplied by, alpha too) and texture unit 0, emissive factor as the emission, alpha
// mode and double-sidedness as draw properties.
// Images are decoded once each; every material gets a texture record of its own (a mask's cutoff
// changes its texels, and a material releases its own textures).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/texture_record.h"
#include "import/gltf/gltf_local.h"
#include "model/blinn_phong.h"
#include "model/model.h"
#include "platform/file.h"
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

namespace {

enum {
    SAMPLER_NEAREST = 9728,
    WRAP_CLAMP = 33071,
    WRAP_MIRRORED = 33648
};

// Whether an image's pixels are wanted: see GLTF_OPTIONS::pixels. Only a base colour under MASK or
// BLEND has an alpha that matters; an OPAQUE material's is ignored.
bool pixels_needed(const GLTF_IMPORT &in, const DECODED_IMAGE &decoded, BYTES bytes, const std::string &name,
                   bool alpha_matters) {
    if (in.options.pixels || decoded.full_path.empty()) return true;
    if (!alpha_matters) return false;
    if (has_signature(bytes.data, bytes.size, JPEG_SIGNATURE)) return false;
    if (!has_signature(bytes.data, bytes.size, PNG_SIGNATURE)) return true; // the reading says what it is
    IMAGE_FACTS facts; // a header the decoder would refuse is refused here, in the same terms
    return probe_png(&facts, bytes.data, bytes.size, nullptr, name.c_str()) && facts.alpha;
}

const DECODED_IMAGE &decoded_image(GLTF_IMPORT &in, int64_t index, bool alpha_matters) {
    in.images.resize(in.document.images.size());
    DECODED_IMAGE &decoded = in.images[(size_t)index];
    if (decoded.unreadable || decoded.image.pixels || (alpha_matters ? decoded.pixels_tried : decoded.tried))
        return decoded;
    decoded.tried = true;
    decoded.pixels_tried |= alpha_matters;
    const GLTF_IMAGE &image = in.document.images[(size_t)index];
    const std::string what = "image " + std::to_string(index);
    std::vector<uint8_t> owned;
    BYTES bytes;
    if (image.view != NONE) {
        bytes = view_bytes(in, image.view);
    } else if (!image.uri.empty()) {
        decoded.unreadable = !load_uri(in, image.uri, owned, what, &decoded.full_path);
        if (decoded.unreadable) return decoded;
        bytes = {owned.data(), owned.size()};
    } else {
        gltf_warn(in, "%s has neither uri nor bufferView", what.c_str());
        decoded.unreadable = true;
        return decoded;
    }
    const std::string name = in.path + " " + what;
    if (!pixels_needed(in, decoded, bytes, name, alpha_matters)) return decoded;
    charge(in, bytes.size * 4, what.c_str());
    if (has_signature(bytes.data, bytes.size, PNG_SIGNATURE))
        decode_png(&decoded.image, bytes.data, bytes.size, name.c_str());
    else if (has_signature(bytes.data, bytes.size, JPEG_SIGNATURE))
        decode_jpeg(&decoded.image, bytes.data, bytes.size, name.c_str());
    else
        gltf_warn(in, "%s is neither PNG nor JPEG, not drawn", what.c_str());
    if (!decoded.image.pixels && bytes.size) gltf_warn(in, "%s could not be decoded, not drawn", what.c_str());
    if (decoded.image.pixels && !in.options.pixels && decoded.full_path.empty())
        decoded.encoded.assign(bytes.data, bytes.data + bytes.size);
    return decoded;
}

// A texture record of the material's own, holding a copy of the image's pixels, or only the name of an
// image file it could not have (or, for a tool that draws nothing, did not need).
TEXTURE *texture_for(GLTF_IMPORT &in, const GLTF_TEXTURE_REF &ref, bool alpha_matters) {
    const GLTF_DOCUMENT &document = in.document;
    const GLTF_TEXTURE &texture = document.textures[(size_t)ref.index];
    if (texture.source == NONE) {
        gltf_warn(in, "texture %lld has no image it can use, not drawn", (long long)ref.index);
        return nullptr;
    }
    GLTF_SAMPLER sampler;
    if (texture.sampler != NONE) sampler = document.samplers[(size_t)texture.sampler];
    const DECODED_IMAGE &decoded = decoded_image(in, texture.source, alpha_matters);
    // An image file that cannot be read or decoded keeps its name, as a COLLADA document's does: a
    // model file names it, and it is drawn untextured. One inside the file has no name to keep.
    if (!decoded.image.pixels && decoded.full_path.empty()) return nullptr;
    TEXTURE *made = new TEXTURE;
    made->full_path = decoded.full_path;
    made->directory = directory_of(decoded.full_path);
    made->name = decoded.full_path.substr(made->directory.size());
    if (!decoded.image.pixels) return made;
    made->image = decoded.image;
    made->image.pixels = (uint8_t *)malloc((size_t)decoded.image.byte_size);
    memcpy(made->image.pixels, decoded.image.pixels, (size_t)decoded.image.byte_size);
    made->encoded = decoded.encoded;
    in.made_textures.push_back({made, sampler});
    return made;
}

// A mask keeps a texel wholly or not at all.
void apply_cutoff(TEXTURE *texture, float cutoff) {
    IMAGE_DATA &image = texture->image;
    const int limit = (int)std::lround(cutoff * 255);
    texture->encoded.clear(); // the texels are no longer the file's
    for (int32_t i = 0; i + 3 < image.byte_size; i += 4) image.pixels[i + 3] = image.pixels[i + 3] >= limit ? 255 : 0;
}

bool identity(const GLTF_TEXTURE_REF &ref) {
    return !ref.transformed ||
           (ref.offset[0] == 0 && ref.offset[1] == 0 && ref.scale[0] == 1 && ref.scale[1] == 1 && ref.rotation == 0);
}

bool same_transform(const GLTF_TEXTURE_REF &a, const GLTF_TEXTURE_REF &b) {
    if (identity(a) || identity(b)) return identity(a) && identity(b);
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1] && a.scale[0] == b.scale[0] &&
           a.scale[1] == b.scale[1] && a.rotation == b.rotation;
}

void set_transform(MATERIAL_MAP &map, const float offset[2], float rotation, const float scale[2]) {
    memcpy(map.offset, offset, sizeof map.offset);
    map.rotation = rotation;
    memcpy(map.scale, scale, sizeof map.scale);
}

// ref's transform after undoing base's, T_ref(T_base^-1(uv)), which is again offset, rotation and
// scale when the base is not rotated or both scale alike; false when it is not (the nearest is set).
bool undo_base_transform(const GLTF_TEXTURE_REF &ref, const GLTF_TEXTURE_REF &base, MATERIAL_MAP &map) {
    const float r_scale[2] = {identity(ref) ? 1 : ref.scale[0], identity(ref) ? 1 : ref.scale[1]};
    const float r_offset[2] = {identity(ref) ? 0 : ref.offset[0], identity(ref) ? 0 : ref.offset[1]};
    const float r_rotation = identity(ref) ? 0 : ref.rotation;
    if (base.scale[0] == 0 || base.scale[1] == 0) {
        set_transform(map, r_offset, r_rotation, r_scale);
        return false;
    }
    const float k[2] = {r_scale[0] / base.scale[0], r_scale[1] / base.scale[1]};
    const bool exact = base.rotation == 0 || k[0] == k[1];
    const float rotation = r_rotation - base.rotation;
    // offset = o_ref - L o_base, L = R(rotation) diag(k) as the coordinates are transformed.
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float u = k[0] * base.offset[0], v = k[1] * base.offset[1];
    const float offset[2] = {r_offset[0] - (c * u + s * v), r_offset[1] - (-s * u + c * v)};
    set_transform(map, offset, rotation, k);
    return exact;
}

// A map's coordinate set and transform in terms of the coordinates the mesh stores: uv0 holds the
// base colour texture's own set under its transform (meshes.cpp), uv1 the second set as read.
// false when those coordinates cannot give the map's exactly (the nearest are set).
bool place_map(const GLTF_TEXTURE_REF &ref, const GLTF_TEXTURE_REF &base, MATERIAL_MAP &map) {
    if (ref.tex_coord == base.tex_coord && same_transform(ref, base)) return true; // uv0, untransformed
    if (ref.tex_coord == 1 || (ref.tex_coord == 0 && identity(base) && base.tex_coord == 0)) {
        map.texcoord = (int32_t)ref.tex_coord;
        if (!identity(ref)) set_transform(map, ref.offset, ref.rotation, ref.scale);
        return true;
    }
    const bool exact = undo_base_transform(ref, base, map);
    return exact && ref.tex_coord == base.tex_coord;
}

// The physically based record and every map's texture. The table keeps the base colour texture at
// 0 (or nothing there) and nothing at 1, the two units the Blinn-Phong programs multiply, so they
// and a model file's original part see the base colour alone; the other maps follow.
void fill_pbr(GLTF_IMPORT &in, MATERIAL *material, const GLTF_MATERIAL &source, int64_t index, TEXTURE *base) {
    auto pbr = std::make_unique<MATERIAL_PBR>(source.pbr);
    if (base) pbr->base_color_map.texture = 0;
    const struct {
        const GLTF_TEXTURE_REF &ref;
        MATERIAL_MAP &map;
        const char *name;
    } maps[] = {
        {source.emissive_texture, pbr->emissive_map, "emissiveTexture"},
        {source.maps[GLTF_MAP_METALLIC_ROUGHNESS], pbr->metallic_roughness_map, "metallicRoughnessTexture"},
        {source.maps[GLTF_MAP_NORMAL], pbr->normal_map, "normalTexture"},
        {source.maps[GLTF_MAP_OCCLUSION], pbr->occlusion_map, "occlusionTexture"},
        {source.maps[GLTF_MAP_SPECULAR], pbr->specular_map, "specularTexture"},
        {source.maps[GLTF_MAP_SPECULAR_COLOR], pbr->specular_color_map, "specularColorTexture"},
        {source.maps[GLTF_MAP_CLEARCOAT], pbr->clearcoat_map, "clearcoatTexture"},
        {source.maps[GLTF_MAP_CLEARCOAT_ROUGHNESS], pbr->clearcoat_roughness_map, "clearcoatRoughnessTexture"},
        {source.maps[GLTF_MAP_CLEARCOAT_NORMAL], pbr->clearcoat_normal_map, "clearcoatNormalTexture"},
    };
    // The table is the material's while it fills, so that a refusal on the way releases what it holds.
    size_t capacity = 2;
    for (const auto &m : maps) capacity += m.ref.index != NONE;
    TEXTURE **table = (TEXTURE **)calloc(capacity, sizeof(TEXTURE *));
    table[0] = base;
    free(material->textures);
    material->textures = table;
    material->texture_count = 2;
    std::string approximate;
    for (const auto &m : maps) {
        if (m.ref.index == NONE) continue;
        if (map_left_out(in, m.ref)) {
            // A tool would decode it only to encode it again beside its output, several times the
            // cost of the rest of a typical file.
            gltf_warn(in, "maps other than the base colour whose images lie inside the file are left out by a "
                          "tool that draws nothing");
            continue;
        }
        TEXTURE *texture = texture_for(in, m.ref, false);
        if (!texture) continue;
        m.map.texture = material->texture_count;
        table[material->texture_count++] = texture;
        if (!place_map(m.ref, source.base_texture, m.map) || m.ref.tex_coord > 1)
            approximate += approximate.empty() ? m.name : std::string(", ") + m.name;
    }
    if (!approximate.empty())
        gltf_warn(in,
                  "material %lld: %s read other texture coordinates than the base colour in a way the mesh cannot "
                  "hold beside them; drawn with the nearest",
                  (long long)index, approximate.c_str());
    if (material->texture_count == 2) { // no map besides the base colour: the table as the Blinn-Phong programs read it
        material->texture_count = base ? 1 : 0;
        if (!base) {
            free(table);
            material->textures = nullptr;
        }
    }
    material->pbr = std::move(pbr);
}

// The material is already the import's: a refusal on the way releases it.
void fill_material(GLTF_IMPORT &in, MATERIAL *material, const GLTF_MATERIAL &source, int64_t index) {
    material->name = std::string(source.name);
    memcpy(material->diffuse, source.base_color, sizeof material->diffuse);
    for (int i = 0; i < 3; i++) material->emission[i] = source.emissive[i];
    material->cull_mode = source.double_sided ? CULL_NONE : CULL_BACK;
    // What the glTF writer makes of a Blinn-Phong material, read back.
    material->shininess = shininess_from_roughness(source.pbr.roughness);
    if (source.specular) std::copy_n(source.pbr.specular_color, 3, material->specular), material->present[2] = true;
    if (source.unlit) {
        for (float &a : material->ambient) a = 1;
        for (int i = 0; i < 3; i++) material->specular[i] = 0;
    }
    if (source.undrawn_textures && !in.warned_undrawn) {
        in.warned_undrawn = true;
        gltf_warn(in, "specular-glossiness textures are not drawn by this engine: their factors are");
    }
    TEXTURE *texture = nullptr;
    if (source.base_texture.index != NONE) {
        texture = texture_for(in, source.base_texture, source.alpha_mode != ALPHA_MODE::OPAQUE);
    }
    if (texture) {
        material->texture_count = 1;
        material->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
        material->textures[0] = texture;
        texture_scan_alpha(texture);
    }
    fill_pbr(in, material, source, index, texture);
    switch (source.alpha_mode) {
    case ALPHA_MODE::OPAQUE: break;
    case ALPHA_MODE::MASK:
        // The cutoff applies to the texel's alpha times the factor's; what passes is wholly opaque.
        if (texture) apply_cutoff(texture, source.alpha_cutoff / (source.base_color[3] > 0 ? source.base_color[3] : 1));
        if (source.base_color[3] < source.alpha_cutoff) material->transparency = 0;
        material->diffuse[3] = 1;
        material->blend_mode = BLEND_ALPHA;
        material->has_alpha = true;
        break;
    case ALPHA_MODE::BLEND: // the diffuse colour's alpha is the factor's
        material->blend_mode = BLEND_ALPHA;
        material->depth_mode = DEPTH_TEST_ONLY;
        material->has_alpha = true;
        break;
    }
}

int32_t texture_filter(int64_t filter) {
    return filter == SAMPLER_NEAREST ? TEXTURE_FILTER_NEAREST : TEXTURE_FILTER_LINEAR;
}

int32_t texture_wrap(int64_t wrap) {
    return wrap == WRAP_CLAMP      ? TEXTURE_WRAP_CLAMP
           : wrap == WRAP_MIRRORED ? TEXTURE_WRAP_MIRRORED
                                   : TEXTURE_WRAP_REPEAT;
}

} // namespace

MATERIAL *material_for(GLTF_IMPORT &in, int64_t index) {
    const size_t count = in.document.materials.size();
    in.materials.resize(count + 1, nullptr);
    const size_t slot = index == NONE ? count : (size_t)index;
    if (!in.materials[slot]) {
        in.materials[slot] = new MATERIAL;
        if (index != NONE)
            fill_material(in, in.materials[slot], in.document.materials[slot], index);
        else // glTF's default material: white, metallic and rough
            in.materials[slot]->pbr = std::make_unique<MATERIAL_PBR>();
    }
    return in.materials[slot];
}

void apply_texture_transform(const GLTF_TEXTURE_REF &ref, VERTEX *vertices, size_t count) {
    if (!ref.transformed) return;
    const float c = std::cos(ref.rotation), s = std::sin(ref.rotation);
    for (size_t i = 0; i < count; i++) {
        float *uv = vertices[i].uv0;
        const float u = uv[0] * ref.scale[0], v = uv[1] * ref.scale[1];
        uv[0] = c * u + s * v + ref.offset[0];
        uv[1] = -s * u + c * v + ref.offset[1];
    }
}

// The minification filter stays linear: the textures have no mipmaps, which a nearest-mipmap
// filter would need.
void load_material_textures(GLTF_IMPORT &in) {
    for (const MADE_TEXTURE &made : in.made_textures) {
        made.texture->upload = TEXTURE_UPLOAD::OWN_IMAGE;
        made.texture->sampler.mag_filter = texture_filter(made.sampler.mag_filter);
        made.texture->sampler.wrap_s = texture_wrap(made.sampler.wrap_s);
        made.texture->sampler.wrap_t = texture_wrap(made.sampler.wrap_t);
    }
    clear_material_state(in);
}

void clear_material_state(GLTF_IMPORT &in) {
    for (DECODED_IMAGE &image : in.images) image_release(&image.image);
    in.images.clear();
    in.made_textures.clear();
}

bool map_left_out(const GLTF_IMPORT &in, const GLTF_TEXTURE_REF &ref) {
    if (in.options.pixels) return false;
    const GLTF_DOCUMENT &document = in.document;
    const int64_t source = document.textures[(size_t)ref.index].source;
    if (source == NONE) return false;
    const GLTF_IMAGE &image = document.images[(size_t)source];
    return image.view != NONE || is_data_uri(image.uri);
}
