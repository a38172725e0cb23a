#include "gpu/texture_record.h"

#include "gpu/pools.h"

TEXTURE::~TEXTURE() { image_release(&image); }

constexpr size_t MAX_TEXTURE_PATH = 2047; // characters of a full path; longer ones are cut

std::string texture_path(const char *name, const char *directory) {
    std::string path;
    if (directory) {
        path = directory;
        // No separator is added: "models/" with "./wood.png" gives "models/wood.png", so directory
        // must bring its own slash.
        if (name[0] == '.') name += name[1] ? 2 : 1; // a lone "." must not skip its terminator
    }
    path += name;
    if (path.size() > MAX_TEXTURE_PATH) path.resize(MAX_TEXTURE_PATH);
    return path;
}

void texture_destroy(TEXTURE *texture) {
    pool_delete_slot(&texture_pool, &texture->slot);
    pool_delete_slot(&texture_pool, &texture->srgb_slot);
    image_release(&texture->image);
}

void texture_scan_alpha(TEXTURE *texture) {
    texture->has_alpha = false;
    const IMAGE_DATA &image = texture->image;
    if (image.bits_per_pixel != 32 || !image.pixels) return;
    int64_t texels = int64_t(image.stored_width) * image.stored_height;
    if (texels <= 0 || int64_t(image.byte_size) < texels * 4) return;
    for (int64_t i = 0; i < texels; i++) {
        // Alpha is the fourth byte in both RGBA and BGRA order, so pixel_order does not matter
        // here.
        if (image.pixels[i * 4 + 3] != 255) {
            texture->has_alpha = true;
            return;
        }
    }
}
