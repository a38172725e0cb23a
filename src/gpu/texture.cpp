#include "gpu/texture.h"

#include <GL/glew.h>

#include "gpu/gl_extensions.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"

static void delete_texture(uint32_t name) {
    glDeleteTextures(1, &name);
    forget_texture(name);
}

// The deletion callback is installed before the slot names a texture. The entry is looked up only
// after pool_acquire, as growth of the slots vector would move the entries.
static int32_t new_texture_slot() {
    int32_t slot = pool_acquire(&texture_pool);
    texture_pool.delete_name = delete_texture;
    POOL_SLOT &entry = texture_pool.slots[slot];
    entry.kind = SLOT_KIND_TEXTURE;
    glGenTextures(1, &entry.name);
    return slot;
}

static GLenum upload_format(int32_t pixel_order) { return pixel_order == PIXEL_ORDER_BGRA ? GL_BGRA : GL_RGBA; }

// Only a 32-bit block that holds every texel is handed to GL, so a short or odd record can
// never make GL read past its pixels.
static bool uploadable(const IMAGE_DATA &image) {
    int64_t texels = int64_t(image.stored_width) * image.stored_height;
    return image.pixels && image.bits_per_pixel == 32 && image.stored_width > 0 && image.stored_height > 0 &&
           int64_t(image.byte_size) >= texels * 4;
}

static void upload_image(const IMAGE_DATA &image, GLint internal_format = GL_RGBA) {
    if (!uploadable(image)) return;
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, image.stored_width, image.stored_height, 0,
                 upload_format(image.pixel_order), GL_UNSIGNED_BYTE, image.pixels);
}

// True when it selected the unit.
static bool bind_name(int unit, uint32_t name) {
    // False covers both a unit out of range and a name already bound. The active unit is then left
    // as it was, so a caller about to change the texture must select the unit itself.
    if (unit < 0 || unit >= TEXTURE_UNITS || render_state.bound_textures[unit] == name) return false;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, name);
    render_state.bound_textures[unit] = name;
    return true;
}

void bind_texture_slot(int unit, int32_t slot) { bind_name(unit, slot_name(texture_pool, slot)); }

void bind_texture(int unit, TEXTURE *texture) {
    if (unit < 0 || unit >= TEXTURE_UNITS) return;
    bool selected = bind_name(unit, slot_name(texture_pool, texture->slot));
    if (texture->upload_pending) {
        texture->upload_pending = false;
        if (!selected) glActiveTexture(GL_TEXTURE0 + unit);
        upload_image(texture->image);
        pool_delete_slot(&texture_pool, &texture->srgb_slot); // made again from the new image when wanted
    }
}

bool srgb_decodable(const TEXTURE *texture) { return gl_extensions().srgb_textures && uploadable(texture->image); }

bool bind_texture_srgb(int unit, TEXTURE *texture) {
    bind_texture(unit, texture);
    const IMAGE_DATA &image = texture->image;
    if (!srgb_decodable(texture) || texture->slot < 0) return false;
    if (texture->srgb_slot < 0) {
        GLint parameters[4];
        const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
        glActiveTexture(GL_TEXTURE0 + unit);
        for (int i = 0; i < 4; i++) glGetTexParameteriv(GL_TEXTURE_2D, names[i], &parameters[i]);
        texture->srgb_slot = new_texture_slot();
        bind_texture_slot(unit, texture->srgb_slot);
        glActiveTexture(GL_TEXTURE0 + unit);
        // A mip chain, nearest level filtered: a minified colour map does not shimmer, for one
        // texel fetch as the original costs.
        if (parameters[0] == GL_LINEAR) parameters[0] = GL_LINEAR_MIPMAP_NEAREST;
        for (int i = 0; i < 4; i++) glTexParameteri(GL_TEXTURE_2D, names[i], parameters[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        upload_image(image, GL_SRGB8_ALPHA8_EXT);
    }
    bind_texture_slot(unit, texture->srgb_slot);
    return true;
}

void texture_load_file(const char *path, TEXTURE *texture, const char *name) {
    load_image_named(&texture->image, path, name ? name : path);
    // The slot number and its filters survive a reload. Only bind_texture performs the pending
    // upload; bind_texture_slot never sees the record.
    if (texture->slot != -1) {
        texture->upload_pending = true;
        return;
    }
    texture_make_gl(texture);
}

void texture_make_gl(TEXTURE *texture) {
    texture->slot = new_texture_slot();
    bind_texture(0, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (texture->image.width > 0 && texture->image.height > 0) upload_image(texture->image);
    texture->upload_pending = false;
}

int32_t texture_create(const TEXTURE_DESC &desc) {
    int32_t slot = new_texture_slot();
    // A newly generated name is in no cached binding, so this bind always reaches GL and leaves
    // unit 0 active for the calls below.
    bind_texture_slot(0, slot);
    if (desc.min_filter == TEXTURE_FILTER_NEAREST)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    else if (desc.min_filter == TEXTURE_FILTER_LINEAR)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (desc.mag_filter == TEXTURE_FILTER_NEAREST)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    else if (desc.mag_filter == TEXTURE_FILTER_LINEAR)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Indexed by the TEXTURE_WRAP_ values, so the order must match that enum.
    static const GLint WRAPS[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};
    if (desc.wrap_s >= 0 && desc.wrap_s < 3) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WRAPS[desc.wrap_s]);
    if (desc.wrap_t >= 0 && desc.wrap_t < 3) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WRAPS[desc.wrap_t]);
    if (desc.width >= 1 && desc.height >= 1)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, desc.width, desc.height, 0, upload_format(desc.pixel_order),
                     GL_UNSIGNED_BYTE, desc.pixels);
    return slot;
}

void texture_give_storage(int32_t slot, int32_t width, int32_t height) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, slot_name(texture_pool, slot));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The bind above bypassed the cache, so the cached name is put back on unit 0 and render_state
    // stays true.
    glBindTexture(GL_TEXTURE_2D, render_state.bound_textures[0]);
}
