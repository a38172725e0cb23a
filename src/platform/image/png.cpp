// PNG through libpng: every colour type and bit depth becomes 8-bit RGBA, top row first.
// Transparency chunks are not applied (gray, RGB and palette images come out opaque).
// libpng reports errors by longjmp; the decode runs in one function that holds no C++ objects,
// and everything it creates is recorded in PNG_DECODE so the caller can release it afterwards.
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Deflate cannot expand data more than 1032 times, so a file of n bytes holds at most about
// 1032 * n bytes of image data; larger claimed sizes are refused before anything is allocated.
static const uint64_t DEFLATE_MAX_RATIO = 1032;

struct PNG_DECODE {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t offset = 0;
    const char *name = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t *decoded = nullptr; // height rows of png_get_rowbytes bytes
    png_bytep *rows = nullptr;
    uint8_t *pixels = nullptr; // the output block
    uint32_t width = 0;
    uint32_t height = 0;
    char error[200] = {};
};

static void read_from_buffer(png_structp png, png_bytep out, png_size_t length) {
    PNG_DECODE *decode = (PNG_DECODE *)png_get_io_ptr(png);
    if (length > decode->size - decode->offset) png_error(png, "file ends early");
    memcpy(out, decode->data + decode->offset, length);
    decode->offset += length;
}

static void on_png_error(png_structp png, png_const_charp message) {
    PNG_DECODE *decode = (PNG_DECODE *)png_get_error_ptr(png);
    snprintf(decode->error, sizeof decode->error, "%s", message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

// Source bytes per pixel after the transformations below, by colour type.
static uint32_t source_channels(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    }
    return 0;
}

static void convert_rows(PNG_DECODE *decode, int color_type, const uint8_t palette[256][3]) {
    const uint32_t channels = source_channels(color_type);
    for (uint32_t y = 0; y < decode->height; y++) {
        const uint8_t *source = decode->rows[y];
        uint8_t *out = decode->pixels + (size_t)y * decode->width * 4;
        for (uint32_t x = 0; x < decode->width; x++, source += channels, out += 4) {
            switch (color_type) {
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                out[0] = out[1] = out[2] = source[0];
                out[3] = color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? source[1] : 255;
                break;
            case PNG_COLOR_TYPE_PALETTE:
                memcpy(out, palette[source[0]], 3);
                out[3] = 255;
                break;
            default: memcpy(out, source, 3); out[3] = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? source[3] : 255;
            }
        }
    }
}

// Runs under libpng's error handling: on a libpng error it returns false through the longjmp with
// decode->error set. Only `decode` is used after setjmp, and it is not modified here.
static bool run_decode(PNG_DECODE *const decode) {
    if (setjmp(png_jmpbuf(decode->png))) return false;
    png_structp png = decode->png;
    png_infop info = decode->info;
    png_set_read_fn(png, decode, read_from_buffer);
    png_set_sig_bytes(png, sizeof PNG_SIGNATURE);
    // Only the chunks the image is made of are parsed; the others stream past unbuffered, so a chunk
    // claiming more bytes than the file holds is never allocated whole.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    decode->width = png_get_image_width(png, info);
    decode->height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const uint64_t file_rows_bytes =
        (uint64_t)decode->height * (1 + ((uint64_t)decode->width * png_get_channels(png, info) * bit_depth + 7) / 8);
    if (file_rows_bytes > decode->size * DEFLATE_MAX_RATIO) {
        image_refuse(decode->name, "%u x %u pixels cannot be held in a file of %zu bytes", decode->width,
                     decode->height, decode->size);
        return false;
    }

    if (bit_depth == 16) png_set_strip_16(png);
    if (bit_depth < 8 && color_type == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png); // scales the levels to 0..255
    else if (bit_depth < 8)
        png_set_packing(png); // one palette index a byte
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || row_bytes != (size_t)decode->width * source_channels(color_type)) {
        image_refuse(decode->name, "unexpected PNG layout (colour type %d, %d bits)", color_type, bit_depth);
        return false;
    }
    uint8_t palette[256][3] = {}; // indices past the palette's end are black
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE)
            for (int i = 0; i < count && i < 256; i++) {
                palette[i][0] = entries[i].red;
                palette[i][1] = entries[i].green;
                palette[i][2] = entries[i].blue;
            }
    }

    decode->pixels = image_alloc_pixels(decode->name, decode->width, decode->height);
    if (!decode->pixels) return false;
    decode->decoded = (uint8_t *)malloc(row_bytes * decode->height);
    decode->rows = (png_bytep *)malloc(sizeof(png_bytep) * decode->height);
    if (!decode->decoded || !decode->rows) {
        image_refuse(decode->name, "out of memory for %u x %u pixels", decode->width, decode->height);
        return false;
    }
    for (uint32_t y = 0; y < decode->height; y++) decode->rows[y] = decode->decoded + y * row_bytes;
    png_read_image(png, decode->rows);
    convert_rows(decode, color_type, palette);
    return true;
}

bool decode_png(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (!has_signature(data, size, PNG_SIGNATURE)) return image_refuse(name, "not a PNG file (no PNG signature)");
    PNG_DECODE decode;
    decode.data = data;
    decode.size = size;
    decode.offset = sizeof PNG_SIGNATURE;
    decode.name = name;
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, on_png_error, on_png_warning);
    if (decode.png) decode.info = png_create_info_struct(decode.png);
    bool ok = decode.png && decode.info && run_decode(&decode);
    if (!decode.png || !decode.info)
        image_refuse(name, "libpng could not set up its reader");
    else if (!ok && decode.error[0])
        image_refuse(name, "damaged PNG: %s", decode.error);
    png_destroy_read_struct(&decode.png, &decode.info, nullptr);
    free(decode.rows);
    free(decode.decoded);
    if (!ok) {
        free(decode.pixels);
        return false;
    }
    image_set(image, (int32_t)decode.width, (int32_t)decode.height, decode.pixels, PIXEL_ORDER_RGBA);
    return true;
}

// The IHDR chunk comes first: length, "IHDR", width, height, bit depth, colour type.
bool probe_png(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *, const char *name) {
    if (!has_signature(head, size, PNG_SIGNATURE)) return image_refuse(name, "not a PNG file (no PNG signature)");
    if (size < 26 || memcmp(head + 12, "IHDR", 4) != 0) return image_refuse(name, "PNG without its IHDR chunk first");
    const uint32_t width = read_be32(head + 16), height = read_be32(head + 20);
    const int color_type = head[25];
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return image_refuse(name, "PNG of %u x %u pixels", width, height);
    if (source_channels(color_type) == 0) return image_refuse(name, "PNG colour type %d", color_type);
    facts->width = (int32_t)width;
    facts->height = (int32_t)height;
    // A palette comes out as colour; transparency chunks are not applied (see above).
    facts->channels = color_type == PNG_COLOR_TYPE_PALETTE ? 3 : (int32_t)source_channels(color_type);
    facts->alpha = color_type == PNG_COLOR_TYPE_GRAY_ALPHA || color_type == PNG_COLOR_TYPE_RGB_ALPHA;
    return true;
}
