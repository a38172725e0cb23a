// Textures on the GL side: a decoded image turned into a 2D GL texture (internal format GL_RGBA,
// one level) named through a texture_pool slot, per-unit binds through the state cache, the
// deferred upload of a replaced image, textures made from memory, and the alpha scan.
// Sharing by file name and use counts belong to the texture cache (gpu/pools.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/image/image.h"

struct TEXTURE {
    std::string name;      // file name as requested
    std::string directory; // base directory it was requested with; empty when none
    std::string full_path; // the texture cache key
    int32_t reserved = 0;
    uint32_t use_count = 0; // holders through the texture cache; 0 for a texture its owner made
    TEXTURE *next = nullptr; // next record of the texture cache
    IMAGE_DATA image;        // decoded pixels; empty until a load
    int32_t slot = -1;       // texture_pool slot; -1 while no GL texture exists
    bool has_alpha = false;  // some texel has alpha below 255
    bool upload_pending = false; // the image was replaced; the next bind uploads it
    TEXTURE() = default;
    TEXTURE(const TEXTURE &) = delete;
    TEXTURE &operator=(const TEXTURE &) = delete;
    ~TEXTURE(); // frees the image's pixels; the GL texture goes with texture_destroy
};

// texture_create's filter and wrap choices; other values leave GL's default.
enum { TEXTURE_FILTER_NEAREST = 0, TEXTURE_FILTER_LINEAR = 1 }; // minification nearest is NEAREST_MIPMAP_NEAREST
enum { TEXTURE_WRAP_CLAMP = 0, TEXTURE_WRAP_REPEAT = 1, TEXTURE_WRAP_MIRRORED = 2 };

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

// Decodes the file into T's image. A texture without a GL texture gets one (linear filters,
// repeat) with the image uploaded; one that has it uploads at its next bind. A file that does
// not decode leaves an empty image and a GL texture without contents. NAME, the file's own name
// within PATH (PATH itself when null), picks the image reader by its extension.
void texture_load_file(const char *path, TEXTURE *texture, const char *name = nullptr);
// False for none and for a texture named by a file that could not be decoded: its GL texture has
// no contents and would sample black. Textures made in memory (no file) count as readable.
inline bool texture_readable(const TEXTURE *texture)
{
    return texture && ((texture->image.width > 0 && texture->image.height > 0) || texture->full_path.empty());
}
// Makes T current on unit 0-3 (texture 0 when T has no slot); uploads a pending image.
void bind_texture(int unit, TEXTURE *texture);
void bind_texture_slot(int unit, int32_t slot); // the same for a bare texture_pool slot
void texture_destroy(TEXTURE *texture);         // GL texture and slot, then the image
void texture_scan_alpha(TEXTURE *texture);      // 32-bit images only; others leave it false
// A texture from memory, bound on unit 0. Returns its texture_pool slot.
int32_t texture_create(const TEXTURE_DESC &desc);
// Gives a texture_pool texture level-0 RGBA storage without contents; every unit keeps the
// texture it had bound.
void texture_give_storage(int32_t slot, int32_t width, int32_t height);
