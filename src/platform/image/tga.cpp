// TGA: colour-mapped (types 1 and 9), true-colour (2 and 10) and grey (3 and 11) images, raw or
// run-length encoded, at 8, 15, 16, 24 and 32 bits per pixel, with 15-, 16-, 24- or 32-bit colour
// maps. The descriptor's origin bits are honoured: rows come out top row first, left to right, as
// the other readers give them.
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

#include <cstdlib>

namespace {

enum { TGA_HEADER_SIZE = 18, TGA_COLOR_MAPPED = 1, TGA_TRUE_COLOR = 2, TGA_GRAY = 3, TGA_RLE = 8 };
constexpr uint8_t TGA_RIGHT_TO_LEFT = 0x10, TGA_TOP_TO_BOTTOM = 0x20;
constexpr size_t MAX_RUN = 128; // pixels one run-length packet can give

struct TGA_HEADER {
    uint32_t id_length, color_map_type, image_type, map_first, map_length, map_bits;
    int32_t width, height;
    uint32_t depth, descriptor;
};

TGA_HEADER read_header(const uint8_t *data) {
    return TGA_HEADER{data[0],
                      data[1],
                      data[2],
                      read_le16(data + 3),
                      read_le16(data + 5),
                      data[7],
                      (int16_t)read_le16(data + 12),
                      (int16_t)read_le16(data + 14),
                      data[16],
                      data[17]};
}

// One stored value of 15 to 32 bits as RGBA: 5-5-5 colour (its top bit is an attribute most writers
// leave unset, so it is opaque), blue-green-red, or blue-green-red-alpha.
void color_to_rgba(const uint8_t *in, uint32_t bytes, uint8_t *out) {
    if (bytes == 2) {
        const uint32_t v = read_le16(in);
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[0] = uint8_t(r << 3 | r >> 2);
        out[1] = uint8_t(g << 3 | g >> 2);
        out[2] = uint8_t(b << 3 | b >> 2);
        out[3] = 255;
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytes == 4 ? in[3] : 255;
}

// How each stored pixel becomes RGBA: through the colour map, as a colour, or as grey (with alpha).
struct PIXEL_READER {
    uint32_t kind = 0; // TGA_COLOR_MAPPED, TGA_TRUE_COLOR or TGA_GRAY
    uint32_t bytes = 0;
    const uint8_t *map = nullptr;
    uint32_t map_first = 0, map_length = 0, map_bytes = 0;

    bool convert(const uint8_t *in, uint8_t *out) const {
        if (kind == TGA_TRUE_COLOR) {
            color_to_rgba(in, bytes, out);
        } else if (kind == TGA_GRAY) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = bytes == 2 ? in[1] : 255;
        } else {
            const uint32_t index = bytes == 2 ? read_le16(in) : in[0];
            if (index < map_first || index - map_first >= map_length) return false;
            color_to_rgba(map + size_t(index - map_first) * map_bytes, map_bytes, out);
        }
        return true;
    }
};

// The stored pixel size for the image's kind, or 0 for a combination the format does not define.
uint32_t pixel_bytes(uint32_t kind, uint32_t depth) {
    if (kind == TGA_TRUE_COLOR && (depth == 15 || depth == 16 || depth == 24 || depth == 32)) return (depth + 7) / 8;
    if (kind == TGA_GRAY && (depth == 8 || depth == 16)) return depth / 8;
    if (kind == TGA_COLOR_MAPPED && (depth == 8 || depth == 16)) return depth / 8;
    return 0;
}

} // namespace

bool decode_tga(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (size < TGA_HEADER_SIZE)
        return image_refuse(name, "TGA header needs %d bytes, the file holds %zu", TGA_HEADER_SIZE, size);
    const TGA_HEADER h = read_header(data);
    const bool rle = h.image_type & TGA_RLE;
    PIXEL_READER reader;
    reader.kind = h.image_type & ~uint32_t(TGA_RLE);
    reader.bytes = pixel_bytes(reader.kind, h.depth);
    if (h.image_type < TGA_COLOR_MAPPED || h.image_type > (TGA_RLE | TGA_GRAY) || reader.bytes == 0)
        return image_refuse(name, "TGA image type %u with %u bits per pixel is not read (types 1, 2, 3, 9, 10 and 11: "
                                  "colour-mapped at 8 or 16 bits, colour at 15 to 32, grey at 8 or 16)",
                            h.image_type, h.depth);
    if (h.width <= 0 || h.height <= 0) return image_refuse(name, "no pixels (%d x %d)", h.width, h.height);

    size_t offset = TGA_HEADER_SIZE + h.id_length;
    const size_t map_bytes = (size_t(h.map_length) * h.map_bits + 7) / 8;
    if (h.color_map_type == 1) {
        reader.map_bytes = (h.map_bits + 7) / 8;
        if (reader.kind == TGA_COLOR_MAPPED) {
            if (h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32)
                return image_refuse(name, "TGA colour map entries of %u bits are not read", h.map_bits);
            if (offset > size || map_bytes > size - offset)
                return image_refuse(name, "TGA colour map of %u entries needs %zu bytes, the file holds %zu after its header",
                                    h.map_length, map_bytes, offset > size ? 0 : size - offset);
            reader.map = data + offset;
            reader.map_first = h.map_first;
            reader.map_length = h.map_length;
        }
        offset += map_bytes; // a map beside colour or grey pixels is skipped
    } else if (reader.kind == TGA_COLOR_MAPPED) {
        return image_refuse(name, "TGA colour-mapped image without a colour map");
    }

    const uint64_t count = uint64_t(h.width) * uint64_t(h.height);
    const size_t left = offset > size ? 0 : size - offset;
    // Raw pixels must all be there; a run-length packet of one value gives at most 128 pixels, so
    // a small file cannot ask for a large block.
    if (!rle && count * reader.bytes > left)
        return image_refuse(name, "%d x %d pixels need %llu bytes, the file holds %zu after its header", h.width,
                            h.height, (unsigned long long)(count * reader.bytes), left);
    if (rle && count > uint64_t(left / (1 + reader.bytes)) * MAX_RUN)
        return image_refuse(name, "%d x %d pixels cannot come from the %zu bytes of run-length data after its header",
                            h.width, h.height, left);
    uint8_t *pixels = image_alloc_pixels(name, h.width, h.height);
    if (!pixels) return false;

    // Pixels in file order into their place: the first stored row is the bottom one unless the
    // descriptor says top to bottom, and columns may run right to left.
    const bool bottom_up = !(h.descriptor & TGA_TOP_TO_BOTTOM), right_to_left = h.descriptor & TGA_RIGHT_TO_LEFT;
    const uint8_t *in = data + offset, *const end = data + size;
    size_t repeat = 0; // pixels still to come from the current run-length packet
    bool run = false;  // that packet repeats one stored value
    for (uint64_t i = 0; i < count; i++) {
        if (rle && repeat == 0 && in < end) {
            run = *in & 0x80;
            repeat = (*in & 0x7fu) + 1;
            in++;
        }
        const char *fault = nullptr;
        if ((rle && repeat == 0) || size_t(end - in) < reader.bytes) fault = "its pixel data ends early";
        const uint64_t row = i / uint64_t(h.width), column = i % uint64_t(h.width);
        const uint64_t y = bottom_up ? uint64_t(h.height) - 1 - row : row;
        const uint64_t x = right_to_left ? uint64_t(h.width) - 1 - column : column;
        if (!fault && !reader.convert(in, pixels + 4 * (y * uint64_t(h.width) + x)))
            fault = "a colour index lies outside its colour map";
        if (fault) {
            free(pixels);
            return image_refuse(name, "TGA: %s (pixel %llu of %llu)", fault, (unsigned long long)i,
                                (unsigned long long)count);
        }
        if (rle) repeat--;
        if (!run || repeat == 0) in += reader.bytes;
    }
    image_set(image, h.width, h.height, pixels, PIXEL_ORDER_RGBA);
    return true;
}
