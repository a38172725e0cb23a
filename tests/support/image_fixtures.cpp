/*
 * Encodes samples into PNG and JPEG files through libpng and libjpeg, and lays out TGA and BMP
 * files by hand. Both encoders check the sample count first, then call a writer that the library's
 * error handler can leave by longjmp, and give back an empty vector on either failure. The
 * patching functions change finished PNG bytes in place and recompute the checksums, so that a
 * damaged or altered header can still pass the CRC check.
 */
#include "image_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

static int channels_of(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    }
    // Grey and palette images both store one sample per pixel.
    return 1;
}

static void append_to(png_structp png, png_bytep data, png_size_t length) {
    BYTES *out = (BYTES *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// write_png().
static void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

static bool write_png(const PNG_FIXTURE &f, png_bytep *rows, BYTES *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call lands here. What append_to() has already put in out stays
    // there, and encode_png() drops it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_to, nullptr);
    png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.color_type,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), (int)f.palette.size());
    if (!f.transparency.empty()) png_set_tRNS(png, info, f.transparency.data(), (int)f.transparency.size(), nullptr);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

BYTES encode_png(const PNG_FIXTURE &f) {
    const size_t samples_per_row = (size_t)f.width * channels_of(f.color_type);
    if (f.samples.size() != samples_per_row * f.height) return BYTES();
    // Rounded up to whole bytes: three grey pixels of 4 bits take (12 + 7) / 8 = 2.
    const size_t row_bytes = (samples_per_row * f.bit_depth + 7) / 8;
    std::vector<BYTES> rows(f.height, BYTES(row_bytes, 0));
    std::vector<png_bytep> row_pointers;
    for (int y = 0; y < f.height; y++) {
        for (size_t i = 0; i < samples_per_row; i++) {
            const uint16_t v = f.samples[y * samples_per_row + i];
            if (f.bit_depth == 16) {
                // PNG stores 16-bit samples high byte first.
                rows[y][2 * i] = v >> 8;
                rows[y][2 * i + 1] = v & 255;
            } else {
                const size_t bit = i * f.bit_depth; // samples are packed from the high bits
                // At depth 2, sample 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. The
                // OR needs the zeroed rows and samples that fit the depth, or a large one would
                // spill into its neighbour.
                rows[y][bit / 8] |= v << (8 - f.bit_depth - bit % 8);
            }
        }
        // rows keeps its size from here on, so these pointers stay valid for the writer.
        row_pointers.push_back(rows[y].data());
    }
    BYTES out;
    return write_png(f, row_pointers.data(), &out) ? out : BYTES();
}

struct JPEG_WRITE_ERROR {
    jpeg_error_mgr manager = {}; // first: libjpeg's pointer to the manager is a pointer to this record
    jmp_buf exit = {};
};

// libjpeg's own handler ends the process; the jump turns an error into a false from write_jpeg().
static void on_jpeg_write_error(j_common_ptr jpeg) { longjmp(((JPEG_WRITE_ERROR *)jpeg->err)->exit, 1); }

// Holds no C++ objects, so the longjmp on a libjpeg error skips no destructor.
static bool write_jpeg(const JPEG_FIXTURE &f, jpeg_compress_struct *jpeg, JPEG_WRITE_ERROR *error, unsigned char **out,
                       unsigned long *out_size) {
    if (setjmp(error->exit)) return false;
    jpeg_create_compress(jpeg);
    jpeg_mem_dest(jpeg, out, out_size);
    jpeg->image_width = (JDIMENSION)f.width;
    jpeg->image_height = (JDIMENSION)f.height;
    jpeg->input_components = f.components;
    jpeg->in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 4 ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space and resets the other settings, so the input format comes before it and
    // the fixture's choices after.
    jpeg_set_defaults(jpeg);
    // Fills in the sampling factors again, so it must come before they are changed below.
    if (f.store_rgb) jpeg_set_colorspace(jpeg, JCS_RGB);
    jpeg_set_quality(jpeg, f.quality, TRUE);
    if (!f.subsampled)
        for (int c = 0; c < jpeg->num_components; c++)
            jpeg->comp_info[c].h_samp_factor = jpeg->comp_info[c].v_samp_factor = 1;
    // The scan script depends on the stored colour space and the number of components, both
    // settled by now.
    if (f.progressive) jpeg_simple_progression(jpeg);
    jpeg->arith_code = f.arithmetic;
    jpeg->restart_interval = (unsigned)f.restart_interval;
    jpeg_start_compress(jpeg, TRUE);
    while (jpeg->next_scanline < jpeg->image_height) {
        JSAMPROW row = (JSAMPROW)&f.samples[(size_t)jpeg->next_scanline * f.width * f.components];
        jpeg_write_scanlines(jpeg, &row, 1);
    }
    jpeg_finish_compress(jpeg);
    return true;
}

BYTES encode_jpeg(const JPEG_FIXTURE &f) {
    if (f.samples.size() != (size_t)f.width * f.height * f.components) return BYTES();
    // Zeroed so that jpeg_destroy_compress() finds no memory manager to release if creation itself
    // fails.
    jpeg_compress_struct jpeg = {};
    JPEG_WRITE_ERROR error;
    jpeg.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_write_error;
    unsigned char *out = nullptr;
    unsigned long out_size = 0;
    const bool ok = write_jpeg(f, &jpeg, &error, &out, &out_size);
    jpeg_destroy_compress(&jpeg);
    BYTES file = ok ? BYTES(out, out + out_size) : BYTES();
    // jpeg_mem_dest() allocates the output with malloc and leaves freeing it to the caller.
    free(out);
    return file;
}

// Starts after the two bytes of the start-of-image marker. A segment's length counts its own two
// bytes but not the marker, so a length of 16 moves on by 18.
size_t jpeg_find_marker(const BYTES &jpeg, uint8_t marker) {
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xff;) {
        if (jpeg[at + 1] == marker) return at;
        if (jpeg[at + 1] == 0xda) return 0; // the scan's coded data follows
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    return 0;
}

static uint32_t png_crc(const uint8_t *data, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        // The bracket is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; bit++) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Relies on IHDR being the first chunk: width at byte 16, height at 20, CRC at 29. The file must
// hold at least 33 bytes.
void png_patch_size(BYTES &png, uint32_t width, uint32_t height) {
    const uint32_t fields[2] = {width, height};
    for (int i = 0; i < 2; i++)
        for (int b = 0; b < 4; b++) png[16 + 4 * i + b] = (uint8_t)(fields[i] >> (24 - 8 * b));
    const uint32_t crc = png_crc(&png[12], 17); // chunk type and the 13 header bytes
    for (int b = 0; b < 4; b++) png[29 + b] = (uint8_t)(crc >> (24 - 8 * b));
}

void png_fix_crcs(BYTES &png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        // The loop condition keeps this subtraction from wrapping. A chunk that claims more bytes
        // than remain ends the walk, and the rest is left as it is.
        if (length > png.size() - at - 12) return;
        // The CRC covers the 4-byte type and the data, but not the length field.
        const uint32_t crc = png_crc(&png[at + 4], length + 4);
        for (int b = 0; b < 4; b++) png[at + 8 + length + b] = (uint8_t)(crc >> (24 - 8 * b));
        at += 12 + length;
    }
}

void put_le16(BYTES &b, size_t at, uint32_t v) {
    b[at] = v & 255;
    b[at + 1] = (v >> 8) & 255;
}

void put_le32(BYTES &b, size_t at, uint32_t v) {
    put_le16(b, at, v & 0xffff);
    put_le16(b, at + 2, v >> 16);
}

// The ID length has a single header byte, so id may hold up to 255 bytes.
BYTES tga_file(int image_type, int depth, int width, int height, const BYTES &pixels, const BYTES &id,
               int color_map_entries, uint8_t descriptor) {
    BYTES b(18, 0);
    b.reserve(18 + id.size() + (size_t)color_map_entries * 3 + pixels.size());
    b[0] = (uint8_t)id.size();
    b[1] = color_map_entries ? 1 : 0;
    b[2] = (uint8_t)image_type;
    put_le16(b, 5, color_map_entries);
    b[7] = color_map_entries ? 24 : 0;
    put_le16(b, 12, width);
    put_le16(b, 14, height);
    b[16] = (uint8_t)depth;
    b[17] = descriptor;
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), (size_t)color_map_entries * 3, 0x77);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The first 54 bytes are the 14-byte file header and the 40-byte info header. With a two-entry
// colour table the pixels start at 54 + 8 = 62.
BYTES bmp_file(int bit_count, int width, int height, const BYTES &rows, const BYTES &color_table,
               uint32_t compression) {
    BYTES b(54, 0);
    b.reserve(54 + color_table.size() + rows.size());
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b, 2, (uint32_t)(54 + color_table.size() + rows.size()));
    put_le32(b, 10, (uint32_t)(54 + color_table.size()));
    put_le32(b, 14, 40);
    put_le32(b, 18, (uint32_t)width);
    // The cast keeps the sign bits: a height of -2 is stored as 0xfffffffe, which BMP reads as top
    // row first.
    put_le32(b, 22, (uint32_t)height);
    put_le16(b, 26, 1);
    put_le16(b, 28, bit_count);
    put_le32(b, 30, compression);
    put_le32(b, 46, (uint32_t)(color_table.size() / 4));
    b.insert(b.end(), color_table.begin(), color_table.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}
