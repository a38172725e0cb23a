// Uncompressed TGA: 32-bit true colour (type 2) and gray (type 3, 8-bit or 8-bit gray + 8-bit alpha).
// Rows stay in file order: the origin bits of the descriptor are not interpreted.
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

enum { TGA_HEADER_SIZE = 18, TGA_TRUE_COLOR = 2, TGA_GRAY = 3 };

bool decode_tga(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (size < TGA_HEADER_SIZE)
        return image_refuse(name, "TGA header needs %d bytes, the file holds %zu", TGA_HEADER_SIZE, size);
    const uint32_t id_length = data[0];
    const uint32_t color_map_type = data[1];
    const uint32_t image_type = data[2];
    const uint32_t color_map_length = read_le16(data + 5);
    const uint32_t color_map_entry_bits = data[7];
    const int32_t width = (int16_t)read_le16(data + 12);
    const int32_t height = (int16_t)read_le16(data + 14);
    const uint32_t depth = data[16];

    uint32_t source_bytes = 0;
    if (image_type == TGA_TRUE_COLOR && depth == 32)
        source_bytes = 4;
    else if (image_type == TGA_GRAY && (depth == 8 || depth == 16))
        source_bytes = depth / 8;
    else
        return image_refuse(name, "TGA image type %u with %u bits per pixel is not read "
                                  "(only uncompressed 32-bit colour and 8/16-bit gray)", image_type, depth);
    if (width <= 0 || height <= 0)
        return image_refuse(name, "no pixels (%d x %d)", width, height);

    // A colour map attached to a true-colour or gray image sits before the pixels; skip it.
    size_t offset = TGA_HEADER_SIZE + id_length;
    if (color_map_type == 1)
        offset += ((size_t)color_map_length * color_map_entry_bits + 7) / 8;
    const uint64_t pixel_bytes = (uint64_t)width * height * source_bytes;
    if (offset > size || pixel_bytes > size - offset)
        return image_refuse(name, "%d x %d pixels need %llu bytes, the file holds %zu after its header",
                            width, height, (unsigned long long)pixel_bytes, offset > size ? 0 : size - offset);

    uint8_t *pixels = image_alloc_pixels(name, width, height);
    if (!pixels)
        return false;
    const uint8_t *source = data + offset;
    const size_t count = (size_t)width * height;
    uint8_t *out = pixels;
    for (size_t i = 0; i < count; i++, out += 4, source += source_bytes) {
        if (source_bytes == 4) { // blue, green, red, alpha
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
            out[3] = source[3];
        } else {
            out[0] = out[1] = out[2] = source[0];
            out[3] = source_bytes == 2 ? source[1] : 255;
        }
    }
    image_set(image, width, height, pixels, PIXEL_ORDER_RGBA);
    return true;
}

// The header alone. Only the layouts known to carry no alpha (8-bit gray, 24-bit colour) say so;
// every other one may, and is decoded when alpha matters.
bool probe_tga(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *, const char *name) {
    if (size < TGA_HEADER_SIZE)
        return image_refuse(name, "TGA header needs %d bytes, the file holds %zu", TGA_HEADER_SIZE, size);
    const uint32_t image_type = head[2] & ~8u; // run-length types differ from the plain ones by 8
    const int32_t width = (int16_t)read_le16(head + 12);
    const int32_t height = (int16_t)read_le16(head + 14);
    const uint32_t depth = head[16];
    if (width <= 0 || height <= 0)
        return image_refuse(name, "no pixels (%d x %d)", width, height);
    facts->width = width;
    facts->height = height;
    const bool gray = image_type == TGA_GRAY;
    facts->channels = gray ? (depth == 16 ? 2 : 1) : depth == 32 ? 4 : 3;
    facts->alpha = !((gray && depth == 8) || (image_type == TGA_TRUE_COLOR && depth == 24));
    return true;
}
