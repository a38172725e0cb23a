// Uncompressed BMP with a 40-byte or larger information header: 24 and 32 bits per pixel, and
// 1, 4 and 8 bits per pixel through the colour table. Output is BGRA with alpha 255, top row first
// (bottom-up files are flipped; a negative height marks a file that is already top-down).
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

enum {
    BMP_FILE_HEADER_SIZE = 14,
    BMP_INFO_HEADER_SIZE = 40,
    BMP_MAX_COLORS = 256
};

bool decode_bmp(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (!has_signature(data, size, BMP_SIGNATURE)) return image_refuse(name, "not a BMP file (no \"BM\" signature)");
    if (size < BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE)
        return image_refuse(name, "BMP headers need %d bytes, the file holds %zu",
                            BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE, size);
    const uint8_t *info = data + BMP_FILE_HEADER_SIZE;
    const uint32_t data_offset = read_le32(data + 10);
    const uint32_t info_size = read_le32(info);
    const int64_t width = (int32_t)read_le32(info + 4);
    const int64_t signed_height = (int32_t)read_le32(info + 8);
    const uint32_t bit_count = read_le16(info + 14);
    const uint32_t compression = read_le32(info + 16);
    const uint32_t colors_used = read_le32(info + 32);

    if (info_size < BMP_INFO_HEADER_SIZE || info_size > size - BMP_FILE_HEADER_SIZE)
        return image_refuse(name, "BMP information header of %u bytes is not read", info_size);
    if (compression != 0) return image_refuse(name, "compressed BMP (method %u) is not read", compression);
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32)
        return image_refuse(name, "BMP with %u bits per pixel is not read", bit_count);
    const bool top_down = signed_height < 0;
    const int64_t height = top_down ? -signed_height : signed_height;
    if (width <= 0 || height <= 0)
        return image_refuse(name, "no pixels (%lld x %lld)", (long long)width, (long long)signed_height);

    // Indexed pixels go through the colour table behind the information header (blue, green, red,
    // unused); indices past the table's end are black.
    uint8_t palette[BMP_MAX_COLORS][4] = {};
    if (bit_count <= 8) {
        const uint32_t max_colors = 1u << bit_count;
        const uint32_t colors = colors_used == 0 ? max_colors : colors_used;
        if (colors > max_colors)
            return image_refuse(name, "BMP colour table of %u entries for %u bits per pixel", colors, bit_count);
        const size_t table_offset = BMP_FILE_HEADER_SIZE + info_size;
        if ((size - table_offset) / 4 < colors)
            return image_refuse(name, "BMP colour table of %u entries runs past the end of the file", colors);
        for (uint32_t i = 0; i < colors; i++)
            for (int c = 0; c < 3; c++) palette[i][c] = data[table_offset + 4 * i + c];
    }

    // Rows are padded to 4 bytes; the last row may come without its padding.
    const uint64_t row_bytes = ((uint64_t)width * bit_count + 31) / 32 * 4;
    const uint64_t last_row_bytes = ((uint64_t)width * bit_count + 7) / 8;
    const uint64_t pixel_bytes = (uint64_t)(height - 1) * row_bytes + last_row_bytes;
    if (data_offset > size || pixel_bytes > size - data_offset)
        return image_refuse(name, "%lld x %lld pixels need %llu bytes, the file holds %zu after offset %u",
                            (long long)width, (long long)height, (unsigned long long)pixel_bytes,
                            data_offset > size ? 0 : size - data_offset, data_offset);

    uint8_t *pixels = image_alloc_pixels(name, width, height);
    if (!pixels) return false;
    for (int64_t y = 0; y < height; y++) {
        const uint8_t *row = data + data_offset + y * row_bytes;
        uint8_t *out = pixels + (top_down ? y : height - 1 - y) * width * 4;
        for (int64_t x = 0; x < width; x++, out += 4) {
            if (bit_count >= 24) {
                const uint8_t *source = row + x * (bit_count / 8);
                out[0] = source[0];
                out[1] = source[1];
                out[2] = source[2];
            } else {
                // Indexed pixels are packed from the high bits of each byte.
                const uint64_t bit = (uint64_t)x * bit_count;
                const uint32_t index = (row[bit / 8] >> (8 - bit_count - bit % 8)) & ((1u << bit_count) - 1);
                out[0] = palette[index][0];
                out[1] = palette[index][1];
                out[2] = palette[index][2];
            }
            out[3] = 255;
        }
    }
    image_set(image, (int32_t)width, (int32_t)height, pixels, PIXEL_ORDER_BGRA);
    return true;
}

// Every pixel the reader gives is opaque, whatever the bit count: the header tells all.
bool probe_bmp(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *, const char *name) {
    if (!has_signature(head, size, BMP_SIGNATURE)) return image_refuse(name, "not a BMP file (no \"BM\" signature)");
    if (size < BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE)
        return image_refuse(name, "BMP headers need %d bytes, the file holds %zu",
                            BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE, size);
    const uint8_t *info = head + BMP_FILE_HEADER_SIZE;
    const int64_t width = (int32_t)read_le32(info + 4), signed_height = (int32_t)read_le32(info + 8);
    const int64_t height = signed_height < 0 ? -signed_height : signed_height;
    if (width <= 0 || height <= 0 || height > INT32_MAX)
        return image_refuse(name, "no pixels (%lld x %lld)", (long long)width, (long long)signed_height);
    facts->width = (int32_t)width;
    facts->height = (int32_t)height;
    facts->channels = 3;
    facts->alpha = false;
    return true;
}
