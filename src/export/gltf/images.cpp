// Textures and their images. PNG and JPEG files are copied byte for byte; other image files
// (TGA, BMP) and images that exist only as decoded pixels are written as PNG, their rows in the
// order the engine draws them. A texture whose image cannot be had is left out, one warning
// counting them; its material keeps its factors. Each image file is written once, whatever
// number of materials use it.
#include <png.h>

#include <cstring>

#include "export/gltf/export_local.h"
#include "gpu/texture_record.h"
#include "platform/file.h"
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

namespace {

constexpr uint64_t MAX_IMAGE_FILE = (uint64_t)1 << 30;

enum {
    FILTER_NEAREST = 9728,
    FILTER_LINEAR = 9729,
    WRAP_CLAMP = 33071,
    WRAP_MIRRORED = 33648,
    WRAP_REPEAT = 10497
};

struct IMAGE_BYTES {
    std::vector<uint8_t> bytes;
    const char *mime = "image/png";
    bool alpha = false;
    std::string name; // a file's own name, for the one written beside a .gltf
};

bool any_translucent(const IMAGE_DATA &image) {
    for (int32_t i = 3; i < image.byte_size; i += 4)
        if (image.pixels[i] != 255) return true;
    return false;
}

bool png_of(const IMAGE_DATA &image, IMAGE_BYTES &out) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 ||
        (int64_t)image.width * image.height * 4 > image.byte_size)
        return false;
    std::vector<uint8_t> rgba(image.pixels, image.pixels + (size_t)image.width * image.height * 4);
    if (image.pixel_order == PIXEL_ORDER_BGRA)
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)image.width;
    png.height = (png_uint_32)image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return false;
    out.bytes.resize(size);
    if (!png_image_write_to_memory(&png, out.bytes.data(), &size, 0, rgba.data(), 0, nullptr)) return false;
    out.bytes.resize(size);
    out.mime = "image/png";
    out.alpha = any_translucent(image);
    return true;
}

// The file's bytes as they are (PNG, JPEG) or as a PNG made from its decoding.
bool image_file(const std::string &path, IMAGE_BYTES &out) {
    std::vector<uint8_t> bytes;
    if (read_whole_file(path.c_str(), MAX_IMAGE_FILE, &bytes).status != FILE_READ_OK) return false;
    out.name = std::string(file_name_of(path));
    if (has_signature(bytes.data(), bytes.size(), JPEG_SIGNATURE)) {
        IMAGE_FACTS facts;
        if (!probe_jpeg(&facts, bytes.data(), bytes.size(), nullptr, path.c_str())) return false;
        out.bytes = std::move(bytes);
        out.mime = "image/jpeg";
        return true;
    }
    if (has_signature(bytes.data(), bytes.size(), PNG_SIGNATURE)) {
        // Decoded only when its header allows alpha: whether any texel is translucent decides BLEND.
        IMAGE_FACTS facts;
        if (!probe_png(&facts, bytes.data(), bytes.size(), nullptr, path.c_str())) return false;
        if (facts.alpha) {
            IMAGE_DATA image;
            if (!decode_png(&image, bytes.data(), bytes.size(), path.c_str())) return false;
            out.alpha = any_translucent(image);
            image_release(&image);
        }
        out.bytes = std::move(bytes);
        out.mime = "image/png";
        return true;
    }
    const IMAGE_READER *reader = image_reader_for(out.name.c_str(), bytes.data(), bytes.size());
    IMAGE_DATA image;
    if (!reader || !reader->decode(&image, bytes.data(), bytes.size(), path.c_str())) return false;
    const bool made = png_of(image, out);
    image_release(&image);
    const size_t dot = out.name.rfind('.');
    out.name = out.name.substr(0, dot) + ".png";
    return made;
}

// A URI for a file name: everything but unreserved characters %-escaped.
std::string uri_of(const std::string &name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri;
    for (const char c : name) {
        const unsigned char u = (unsigned char)c;
        if (isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[u >> 4];
            uri += HEX[u & 15];
        }
    }
    return uri;
}

int write_image(GLTF_EXPORT &ex, IMAGE_BYTES &image) {
    const int index = list_open(ex.images);
    if (ex.options.container == GLTF_CONTAINER::GLB) {
        json_integer(ex.images.json, "bufferView", add_view(ex, image.bytes.data(), image.bytes.size(), 0));
        json_string(ex.images.json, "mimeType", image.mime);
    } else {
        std::string name = image.name.empty() ? ex.stem + "-image" + std::to_string(index) + ".png" : image.name;
        if (name == gltf_bin_name(ex.path) || file_name_of(ex.path) == name || ex.beside_names.count(name))
            name = ex.stem + "-" + std::to_string(index) + "-" + name;
        ex.beside_names.insert(name);
        json_string(ex.images.json, "uri", uri_of(name));
        ex.written.beside.push_back({name, std::move(image.bytes)});
    }
    list_close(ex.images);
    return index;
}

int write_sampler(GLTF_EXPORT &ex, const TEXTURE_SAMPLER &sampler) {
    auto wrap = [](int32_t mode) {
        return mode == TEXTURE_WRAP_CLAMP ? WRAP_CLAMP : mode == TEXTURE_WRAP_MIRRORED ? WRAP_MIRRORED : WRAP_REPEAT;
    };
    JSON_OUT json;
    json_open_object(json);
    json_integer(json, "magFilter", sampler.mag_filter == TEXTURE_FILTER_NEAREST ? FILTER_NEAREST : FILTER_LINEAR);
    if (wrap(sampler.wrap_s) != WRAP_REPEAT) json_integer(json, "wrapS", wrap(sampler.wrap_s));
    if (wrap(sampler.wrap_t) != WRAP_REPEAT) json_integer(json, "wrapT", wrap(sampler.wrap_t));
    json_close_object(json);
    const auto found = ex.sampler_of.find(json.text);
    if (found != ex.sampler_of.end()) return found->second;
    if (ex.samplers.count == 0) json_open_array(ex.samplers.json);
    json_raw(ex.samplers.json, nullptr, json.text);
    return ex.sampler_of[json.text] = ex.samplers.count++;
}

// A key for an image known only as its pixels: their size and an FNV-1a hash of them; "" for none.
std::string pixels_key(const IMAGE_DATA &image) {
    if (!image.pixels || image.byte_size <= 0) return "";
    uint64_t hash = 14695981039346656037ull;
    for (int32_t i = 0; i < image.byte_size; i++) hash = (hash ^ image.pixels[i]) * 1099511628211ull;
    return "pixels:" + std::to_string(image.width) + "x" + std::to_string(image.height) + ":" +
           std::to_string(image.pixel_order) + ":" + std::to_string(hash);
}

bool same_pixels(const IMAGE_DATA &a, const IMAGE_DATA &b) {
    return a.byte_size == b.byte_size && memcmp(a.pixels, b.pixels, (size_t)a.byte_size) == 0;
}

} // namespace

int write_texture(GLTF_EXPORT &ex, const TEXTURE *texture) {
    if (!texture) return -1;
    const auto known = ex.texture_of.find(texture);
    if (known != ex.texture_of.end()) return known->second;
    int &index = ex.texture_of[texture] = -1;
    // One image per file, and per set of pixels (a glTF reading gives each material a copy of its own).
    std::string key = texture->full_path.empty() ? pixels_key(texture->image) : "file:" + texture->full_path;
    auto found = key.empty() ? ex.image_of.end() : ex.image_of.find(key);
    if (found != ex.image_of.end() && texture->full_path.empty() &&
        !same_pixels(ex.pixels_of[key]->image, texture->image))
        found = ex.image_of.end(), key.clear(); // another image of the same hash: one of its own
    int image = -1;
    bool alpha = false;
    if (found != ex.image_of.end()) {
        image = found->second;
        alpha = ex.image_alpha[(size_t)image];
    } else {
        IMAGE_BYTES bytes;
        bool had = !texture->full_path.empty() && image_file(texture->full_path, bytes);
        if (had)
            ex.written.read.push_back(texture->full_path);
        else
            had = png_of(texture->image, bytes);
        if (!had) {
            export_warn(ex,
                        "textures whose image could not be read are left out, their materials keeping their colours");
            return -1;
        }
        alpha = bytes.alpha;
        image = write_image(ex, bytes);
        ex.image_alpha.push_back(alpha);
        if (!key.empty()) ex.image_of[key] = image;
        if (!key.empty() && texture->full_path.empty()) ex.pixels_of[key] = texture;
    }
    // Textures alike (the same image and sampler) are one.
    JSON_OUT json;
    json_open_object(json);
    if (texture->upload == TEXTURE_UPLOAD::OWN_IMAGE)
        json_integer(json, "sampler", write_sampler(ex, texture->sampler));
    json_integer(json, "source", image);
    json_close_object(json);
    const auto alike = ex.texture_by_text.find(json.text);
    if (alike != ex.texture_by_text.end()) return index = alike->second;
    if (ex.textures.count == 0) json_open_array(ex.textures.json);
    json_raw(ex.textures.json, nullptr, json.text);
    ex.texture_alpha.push_back(alpha);
    return index = ex.texture_by_text[json.text] = ex.textures.count++;
}
