// TGA: colour-mapped (types 1 and 9), true colour (2 and 10) and grey (3 and 11), raw or
// run-length encoded; 15/16/24/32-bit colour, 8-bit grey (16-bit: grey and alpha), 8-bit indices
// into a 15/16/24/32-bit colour map. Either origin: the result's first row is the picture's top,
// as for the other formats.
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

#include <cstdlib>
#include <utility>

enum {
    TGA_HEADER_SIZE = 18
};
enum {
    TGA_MAPPED = 1,
    TGA_TRUE_COLOR = 2,
    TGA_GRAY = 3,
    TGA_RLE = 8
};
enum {
    TGA_RIGHT_TO_LEFT = 0x10,
    TGA_TOP_DOWN = 0x20
};

namespace {

// One colour of 15, 16, 24 or 32 bits as stored (blue first) into RGBA.
void unpack_color(const uint8_t *p, uint32_t bits, uint8_t *out) {
    if (bits <= 16) {
        const uint32_t v = read_le16(p);
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[0] = (uint8_t)(r << 3 | r >> 2);
        out[1] = (uint8_t)(g << 3 | g >> 2);
        out[2] = (uint8_t)(b << 3 | b >> 2);
        out[3] = 255;
        return;
    }
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = bits == 32 ? p[3] : 255;
}

struct TGA_LAYOUT {
    uint32_t kind;        // TGA_MAPPED, TGA_TRUE_COLOR or TGA_GRAY
    uint32_t pixel_bytes; // per stored pixel
    uint32_t depth;
    const uint8_t *map; // colour map entries, for TGA_MAPPED
    uint32_t map_first, map_length, map_bits;
};

// One stored pixel into RGBA; false for an index outside the colour map.
bool convert(const TGA_LAYOUT &t, const uint8_t *p, uint8_t *out) {
    if (t.kind == TGA_GRAY) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = t.pixel_bytes == 2 ? p[1] : 255;
        return true;
    }
    if (t.kind == TGA_TRUE_COLOR) {
        unpack_color(p, t.depth, out);
        return true;
    }
    const uint32_t index = t.pixel_bytes == 2 ? read_le16(p) : p[0];
    if (index < t.map_first || index - t.map_first >= t.map_length) return false;
    unpack_color(t.map + (size_t)(index - t.map_first) * ((t.map_bits + 7) / 8), t.map_bits, out);
    return true;
}

// The pixels in stored order into out (count RGBA pixels); a message for what went wrong.
const char *read_pixels(const TGA_LAYOUT &t, bool rle, const uint8_t *data, size_t size, size_t count, uint8_t *out) {
    const size_t bytes = t.pixel_bytes;
    size_t at = 0;
    for (size_t done = 0; done < count;) {
        size_t run = 1;
        bool repeat = false;
        if (rle) {
            if (at >= size) return "the run-length data ends early";
            repeat = (data[at] & 0x80) != 0;
            run = (data[at] & 0x7f) + 1u;
            at++;
            if (run > count - done) return "a run-length packet runs past the last pixel";
        }
        for (size_t i = 0; i < run; i++, done++) {
            if (!repeat || i == 0) {
                if (bytes > size - at) return rle ? "the run-length data ends early" : "the pixels end early";
                if (!convert(t, data + at, out + done * 4)) return "a pixel's colour index lies outside the colour map";
                at += bytes;
            } else {
                memcpy(out + done * 4, out + (done - 1) * 4, 4);
            }
        }
    }
    return nullptr;
}

// Bottom-up or right-to-left storage turned to top row first, left to right.
void orient(uint8_t *pixels, int32_t width, int32_t height, uint32_t descriptor) {
    const size_t row = (size_t)width * 4;
    if (!(descriptor & TGA_TOP_DOWN))
        for (int32_t y = 0; y < height / 2; y++)
            for (size_t i = 0; i < row; i++) std::swap(pixels[y * row + i], pixels[(height - 1 - y) * row + i]);
    if (descriptor & TGA_RIGHT_TO_LEFT)
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width / 2; x++)
                for (int c = 0; c < 4; c++)
                    std::swap(pixels[y * row + x * 4 + c], pixels[y * row + (width - 1 - x) * 4 + c]);
}

} // namespace

bool decode_tga(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (size < TGA_HEADER_SIZE)
        return image_refuse(name, "TGA header needs %d bytes, the file holds %zu", TGA_HEADER_SIZE, size);
    const uint32_t id_length = data[0];
    const uint32_t color_map_type = data[1];
    const uint32_t image_type = data[2];
    TGA_LAYOUT t{};
    t.map_first = read_le16(data + 3);
    t.map_length = read_le16(data + 5);
    t.map_bits = data[7];
    const int32_t width = (int16_t)read_le16(data + 12);
    const int32_t height = (int16_t)read_le16(data + 14);
    t.depth = data[16];
    const uint32_t descriptor = data[17];
    t.kind = image_type & ~(uint32_t)TGA_RLE;
    const bool rle = (image_type & TGA_RLE) != 0;

    const bool known_type = t.kind == TGA_MAPPED || t.kind == TGA_TRUE_COLOR || t.kind == TGA_GRAY;
    bool depth_ok = false;
    if (t.kind == TGA_MAPPED)
        depth_ok = color_map_type == 1 && (t.depth == 8 || t.depth == 16) &&
                   (t.map_bits == 15 || t.map_bits == 16 || t.map_bits == 24 || t.map_bits == 32);
    else if (t.kind == TGA_TRUE_COLOR)
        depth_ok = t.depth == 15 || t.depth == 16 || t.depth == 24 || t.depth == 32;
    else if (t.kind == TGA_GRAY)
        depth_ok = t.depth == 8 || t.depth == 16;
    if (!known_type || image_type > 11 || !depth_ok)
        return image_refuse(name,
                            "TGA image type %u with %u bits per pixel (colour map type %u, %u-bit entries) is not read "
                            "(types 1, 2, 3, 9, 10, 11: 8-bit indices into a 15/16/24/32-bit map, "
                            "15/16/24/32-bit colour, 8/16-bit gray)",
                            image_type, t.depth, color_map_type, t.map_bits);
    if (width <= 0 || height <= 0) return image_refuse(name, "no pixels (%d x %d)", width, height);
    t.pixel_bytes = (t.depth + 7) / 8;

    size_t offset = TGA_HEADER_SIZE + id_length;
    // Entries take whole bytes each (a 15-bit entry two).
    const size_t map_bytes = color_map_type == 1 ? (size_t)t.map_length * ((t.map_bits + 7) / 8) : 0;
    if (offset > size || map_bytes > size - offset)
        return image_refuse(name, "the colour map needs %zu bytes, the file holds %zu after its header", map_bytes,
                            offset > size ? 0 : size - offset);
    t.map = data + offset;
    offset += map_bytes;
    const uint64_t pixel_bytes = (uint64_t)width * height * t.pixel_bytes;
    // A run-length packet gives at most 128 pixels: a claim beyond that is refused before allocating.
    if (rle && (uint64_t)width * height > 128 * (uint64_t)(size - offset))
        return image_refuse(name, "%d x %d pixels cannot come from the %zu bytes of run-length data", width, height,
                            size - offset);
    if (!rle && pixel_bytes > size - offset)
        return image_refuse(name, "%d x %d pixels need %llu bytes, the file holds %zu after its header", width, height,
                            (unsigned long long)pixel_bytes, size - offset);

    uint8_t *pixels = image_alloc_pixels(name, width, height);
    if (!pixels) return false;
    if (const char *fault = read_pixels(t, rle, data + offset, size - offset, (size_t)width * height, pixels)) {
        free(pixels);
        return image_refuse(name, "%s", fault);
    }
    orient(pixels, width, height, descriptor);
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
    if (width <= 0 || height <= 0) return image_refuse(name, "no pixels (%d x %d)", width, height);
    facts->width = width;
    facts->height = height;
    const bool gray = image_type == TGA_GRAY;
    facts->channels = gray ? (depth == 16 ? 2 : 1) : depth == 32 ? 4 : 3;
    facts->alpha = !((gray && depth == 8) || (image_type == TGA_TRUE_COLOR && depth == 24));
    return true;
}
