// glTF materials as the engine's: base colour factor and texture as the diffuse colour (which the
// texels are multiplied by, alpha too) and texture unit 0, emissive factor as the emission, alpha
// mode and double-sidedness as draw properties.
// Images are decoded once each; every material gets a texture record of its own (a mask's cutoff
// changes its texels, and a material releases its own textures).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/texture_record.h"
#include "import/gltf/gltf_local.h"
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

// Whether an image's pixels are wanted: see GLTF_OPTIONS::pixels.
bool pixels_needed(const GLTF_IMPORT &in, const DECODED_IMAGE &decoded, BYTES bytes, const std::string &name) {
    if (in.options.pixels || decoded.full_path.empty()) return true;
    if (has_signature(bytes.data, bytes.size, JPEG_SIGNATURE)) return false;
    if (!has_signature(bytes.data, bytes.size, PNG_SIGNATURE)) return true; // the reading says what it is
    IMAGE_FACTS facts; // a header the decoder would refuse is refused here, in the same terms
    return probe_png(&facts, bytes.data, bytes.size, nullptr, name.c_str()) && facts.alpha;
}

const DECODED_IMAGE &decoded_image(GLTF_IMPORT &in, int64_t index) {
    in.images.resize(in.document.images.size());
    DECODED_IMAGE &decoded = in.images[(size_t)index];
    if (decoded.tried) return decoded;
    decoded.tried = true;
    const GLTF_IMAGE &image = in.document.images[(size_t)index];
    const std::string what = "image " + std::to_string(index);
    std::vector<uint8_t> owned;
    BYTES bytes;
    if (image.view != NONE) {
        bytes = view_bytes(in, image.view);
    } else if (!image.uri.empty()) {
        if (!load_uri(in, image.uri, owned, what, &decoded.full_path)) return decoded;
        bytes = {owned.data(), owned.size()};
    } else {
        gltf_warn(in, "%s has neither uri nor bufferView", what.c_str());
        return decoded;
    }
    const std::string name = in.path + " " + what;
    if (!pixels_needed(in, decoded, bytes, name)) return decoded;
    charge(in, bytes.size * 4, what.c_str());
    if (has_signature(bytes.data, bytes.size, PNG_SIGNATURE))
        decode_png(&decoded.image, bytes.data, bytes.size, name.c_str());
    else if (has_signature(bytes.data, bytes.size, JPEG_SIGNATURE))
        decode_jpeg(&decoded.image, bytes.data, bytes.size, name.c_str());
    else
        gltf_warn(in, "%s is neither PNG nor JPEG, not drawn", what.c_str());
    if (!decoded.image.pixels && bytes.size) gltf_warn(in, "%s could not be decoded, not drawn", what.c_str());
    return decoded;
}

// A texture record of the material's own, holding a copy of the image's pixels, or only the name of an
// image file it could not have.
TEXTURE *texture_for(GLTF_IMPORT &in, const GLTF_TEXTURE_REF &ref, const char *user) {
    const GLTF_DOCUMENT &document = in.document;
    if ((uint64_t)ref.index >= document.textures.size())
        gltf_refuse("%s: texture %lld does not exist", user, (long long)ref.index);
    const GLTF_TEXTURE &texture = document.textures[(size_t)ref.index];
    if (texture.source == NONE) {
        gltf_warn(in, "texture %lld has no image it can use, not drawn", (long long)ref.index);
        return nullptr;
    }
    GLTF_SAMPLER sampler;
    if (texture.sampler != NONE) sampler = document.samplers[(size_t)texture.sampler];
    const DECODED_IMAGE &decoded = decoded_image(in, texture.source);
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
    in.made_textures.push_back({made, sampler});
    return made;
}

// A mask keeps a texel wholly or not at all.
void apply_cutoff(TEXTURE *texture, float cutoff) {
    IMAGE_DATA &image = texture->image;
    const int limit = (int)std::lround(cutoff * 255);
    for (int32_t i = 0; i + 3 < image.byte_size; i += 4) image.pixels[i + 3] = image.pixels[i + 3] >= limit ? 255 : 0;
}

// The material is already the import's: a refusal on the way releases it.
void fill_material(GLTF_IMPORT &in, MATERIAL *material, const GLTF_MATERIAL &source, int64_t index) {
    memcpy(material->diffuse, source.base_color, sizeof material->diffuse);
    for (int i = 0; i < 3; i++) material->emission[i] = source.emissive[i];
    material->cull_mode = source.double_sided ? CULL_NONE : CULL_BACK;
    if (source.unlit) {
        for (float &a : material->ambient) a = 1;
        for (int i = 0; i < 3; i++) material->specular[i] = 0;
    }
    if (source.undrawn_textures && !in.warned_undrawn) {
        in.warned_undrawn = true;
        gltf_warn(in, "normal, occlusion and metallic-roughness textures are not drawn by this engine");
    }
    if (source.emissive_texture.index != NONE && !in.warned_emissive) {
        in.warned_emissive = true;
        gltf_warn(in, "emissive textures are not drawn by this engine: their emissive factor is the emission");
    }
    TEXTURE *texture = nullptr;
    if (source.base_texture.index != NONE) {
        const std::string user = "material " + std::to_string(index) + " baseColorTexture";
        texture = texture_for(in, source.base_texture, user.c_str());
    }
    if (texture) {
        material->texture_count = 1;
        material->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
        material->textures[0] = texture;
        texture_scan_alpha(texture);
    }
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
        if (index != NONE) fill_material(in, in.materials[slot], in.document.materials[slot], index);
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
