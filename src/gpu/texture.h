// Textures on the GL side: a decoded image turned into a 2D GL texture (internal format GL_RGBA,
// one level) named through a texture_pool slot, per-unit binds through the state cache, the
// deferred upload of a replaced image and textures made from memory. The record, the alpha scan
// and the release need no GL: gpu/texture_record.h. Sharing by file name and use counts belong
// to the texture cache (gpu/texture_cache.h).
#pragma once
#include <cstdint>

#include "gpu/texture_record.h"

// Decodes the file into T's image. A texture without a GL texture gets one (linear filters,
// repeat) with the image uploaded; one that has it uploads at its next bind. A file that does
// not decode leaves an empty image and a GL texture without contents. NAME, the file's own name
// within PATH (PATH itself when null), picks the image reader by its extension.
void texture_load_file(const char *path, TEXTURE *texture, const char *name = nullptr);
// False for none and for a texture named by a file that could not be decoded: its GL texture has
// no contents and would sample black. Textures made in memory (no file) count as readable.
inline bool texture_readable(const TEXTURE *texture) {
    return texture && ((texture->image.width > 0 && texture->image.height > 0) || texture->full_path.empty());
}
// Makes T current on a unit below TEXTURE_UNITS (texture 0 when T has no slot); uploads a pending image.
void bind_texture(int unit, TEXTURE *texture);
void bind_texture_slot(int unit, int32_t slot); // the same for a bare texture_pool slot
// T's image as sRGB-encoded colour, decoded to linear by GL when sampled (GL_EXT_texture_sRGB): a
// twin of T's GL texture with its filters and wrapping and a mip chain GL makes, made on first
// use. False, with T bound as bind_texture binds it, where the extension or T's image is missing:
// the shader then decodes.
bool bind_texture_srgb(int unit, TEXTURE *texture);
// Whether bind_texture_srgb can give T's twin: the extension is there and T's image can be uploaded.
bool srgb_decodable(const TEXTURE *texture);
// A texture from memory, bound on unit 0. Returns its texture_pool slot.
int32_t texture_create(const TEXTURE_DESC &desc);
// T's GL texture from its image as a file's texture gets it (linear filters, repeat), bound on
// unit 0; T must have none yet.
void texture_make_gl(TEXTURE *texture);
// Gives a texture_pool texture level-0 RGBA storage without contents; every unit keeps the
// texture it had bound.
void texture_give_storage(int32_t slot, int32_t width, int32_t height);
