// The texture record: a file's name, its decoded image and the texture_pool slot naming its GL
// texture. Loaders make records without GL and say what the upload pass (render/model_upload.h)
// is to make of them; the GL side is gpu/texture.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

// texture_create's filter and wrap choices; other values leave GL's default.
enum {
    TEXTURE_FILTER_NEAREST = 0,
    TEXTURE_FILTER_LINEAR = 1
}; // minification nearest is NEAREST_MIPMAP_NEAREST
enum {
    TEXTURE_WRAP_CLAMP = 0,
    TEXTURE_WRAP_REPEAT = 1,
    TEXTURE_WRAP_MIRRORED = 2
};

struct TEXTURE_SAMPLER {
    int32_t mag_filter = TEXTURE_FILTER_LINEAR;
    int32_t wrap_s = TEXTURE_WRAP_REPEAT;
    int32_t wrap_t = TEXTURE_WRAP_REPEAT;
};

// What the upload pass makes of a record a loader put in a material.
enum class TEXTURE_UPLOAD {
    NONE,        // nothing: drawn untextured (a file that is not there)
    CACHE_FILE,  // the texture cache's texture of full_path, the file read then if not cached yet
    CACHE_IMAGE, // the same, the image already read into the record (the cache adopts it if new)
    OWN_IMAGE,   // a GL texture of its own from the image, with the record's sampler
};

struct TEXTURE {
    std::string name;      // file name as requested
    std::string directory; // base directory it was requested with; empty when none
    std::string full_path; // the texture cache key
    int32_t reserved = 0;
    uint32_t use_count = 0;                       // holders through the texture cache; 0 for a texture its owner made
    TEXTURE *next = nullptr;                      // next record of the texture cache
    IMAGE_DATA image;                             // decoded pixels; empty until a load
    int32_t slot = -1;                            // texture_pool slot; -1 while no GL texture exists
    int32_t srgb_slot = -1;                       // the image again, decoded from sRGB when sampled; -1 until wanted
    bool has_alpha = false;                       // some texel has alpha below 255
    bool upload_pending = false;                  // the image was replaced; the next bind uploads it
    TEXTURE_UPLOAD upload = TEXTURE_UPLOAD::NONE; // what the upload pass makes of a loader's record
    TEXTURE_SAMPLER sampler;                      // filters and wrapping of a TEXTURE_UPLOAD::OWN_IMAGE texture
    // The bytes of the PNG or JPEG file image was decoded from, when a tool's loader kept them (an
    // image inside a glTF file whose texels stay as decoded): a tool writes them out as they are
    // instead of encoding image again.
    std::vector<uint8_t> encoded;
    TEXTURE() = default;
    TEXTURE(const TEXTURE &) = delete;
    TEXTURE &operator=(const TEXTURE &) = delete;
    ~TEXTURE(); // frees the image's pixels; the GL texture goes with texture_destroy
};

// What texture_create makes; the defaults are those of a texture loaded from a file.
struct TEXTURE_DESC {
    int32_t width = 0; // no storage unless both sizes are at least 1
    int32_t height = 0;
    const void *pixels = nullptr; // width * height * 4 bytes; null: storage without contents
    int32_t pixel_order = PIXEL_ORDER_RGBA;
    int32_t min_filter = TEXTURE_FILTER_LINEAR;
    int32_t mag_filter = TEXTURE_FILTER_LINEAR;
    int32_t wrap_s = TEXTURE_WRAP_REPEAT;
    int32_t wrap_t = TEXTURE_WRAP_REPEAT;
};

// The cache key of a file name requested relative to directory (null: none): with a directory, a
// name starting with "." (as in "./wood.png") loses its first two characters; at most 2047 characters.
std::string texture_path(const char *name, const char *directory);
void texture_destroy(TEXTURE *texture);    // GL texture and slot (gpu/pools.h), then the image
void texture_scan_alpha(TEXTURE *texture); // 32-bit images only; others leave it false
