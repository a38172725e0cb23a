// JPEG through libjpeg-turbo: baseline, extended and progressive Huffman-coded files with 8-bit grey,
// YCbCr or RGB samples, all decoded to 8-bit RGBA with alpha 255, top row first. CMYK, YCCK and other
// colour spaces, and arithmetic-coded files, are refused.
// libjpeg ends on an error by calling error_exit, which must not return: here it longjmps back into
// the one function that runs the decode, which holds no C++ objects; everything it creates is recorded
// in JPEG_DECODE so the caller can release it afterwards.
#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"
#include "platform/log.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

struct JPEG_ERROR {
    jpeg_error_mgr manager = {}; // first: libjpeg's pointer to the manager is a pointer to this record
    jmp_buf exit = {};
    char message[JMSG_LENGTH_MAX] = {};
};

struct JPEG_DECODE {
    jpeg_decompress_struct jpeg = {};
    JPEG_ERROR error = {};
    bool created = false;
    const uint8_t *data = nullptr;
    size_t size = 0;
    const char *name = nullptr;
    uint8_t *pixels = nullptr; // the output block
    uint32_t width = 0;
    uint32_t height = 0;
    bool refused = false; // the refusal is already logged
};

static void on_jpeg_error(j_common_ptr jpeg) {
    JPEG_ERROR *error = (JPEG_ERROR *)jpeg->err;
    error->manager.format_message(jpeg, error->message);
    longjmp(error->exit, 1);
}

// Warnings that mean pixels were lost or misplaced end the load like errors: a truncated or damaged
// file is refused rather than shown with grey or shifted blocks. The ones that lose nothing pass.
static void on_jpeg_message(j_common_ptr jpeg, int level) {
    if (level >= 0) return; // trace messages
    switch (jpeg->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA: // padding between segments
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM: // libjpeg falls back to the colour space the component count implies
    case JWRN_BOGUS_ICC:   // ICC profiles are not read
        return;
    }
    on_jpeg_error(jpeg);
}

static const char *color_space_name(J_COLOR_SPACE space) {
    switch (space) {
    case JCS_CMYK: return "CMYK";
    case JCS_YCCK: return "YCCK";
    default: return "unknown";
    }
}

static bool refuse(JPEG_DECODE *decode, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static bool refuse(JPEG_DECODE *decode, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string reason = format_text(fmt, args);
    va_end(args);
    decode->refused = true;
    return image_refuse(decode->name, "%s", reason.c_str());
}

// Runs under libjpeg's error handling: on a libjpeg error it returns false through the longjmp with
// the message in decode->error. Only `decode` is used after setjmp, and it is not modified here.
static bool run_decode(JPEG_DECODE *const decode) {
    if (setjmp(decode->error.exit)) return false;
    j_decompress_ptr jpeg = &decode->jpeg;
    jpeg_create_decompress(jpeg);
    decode->created = true;
    jpeg_mem_src(jpeg, decode->data, decode->size);
    jpeg_read_header(jpeg, TRUE);

    if (jpeg->jpeg_color_space != JCS_GRAYSCALE && jpeg->jpeg_color_space != JCS_YCbCr &&
        jpeg->jpeg_color_space != JCS_RGB)
        return refuse(decode, "JPEG colour space %s with %d components is not read (only grey, YCbCr and RGB)",
                      color_space_name(jpeg->jpeg_color_space), jpeg->num_components);
    if (jpeg->arith_code) return refuse(decode, "arithmetic-coded JPEG is not read");
    // A Huffman code is at least one bit, and a scan spends at least one code on every 8 x 8 block of
    // each of its components, so the file holds at least one bit per block of its coarsest component.
    // Larger claims are refused before libjpeg or this reader allocate the image.
    uint64_t fewest_blocks = UINT64_MAX;
    for (int c = 0; c < jpeg->num_components; c++) {
        const jpeg_component_info &component = jpeg->comp_info[c];
        const uint64_t blocks = (uint64_t)component.width_in_blocks * component.height_in_blocks;
        fewest_blocks = blocks < fewest_blocks ? blocks : fewest_blocks;
    }
    if (fewest_blocks > (uint64_t)decode->size * 8)
        return refuse(decode, "%u x %u pixels cannot be held in a file of %zu bytes", jpeg->image_width,
                      jpeg->image_height, decode->size);

    decode->width = jpeg->image_width;
    decode->height = jpeg->image_height;
    decode->pixels = image_alloc_pixels(decode->name, decode->width, decode->height);
    if (!decode->pixels) {
        decode->refused = true; // logged by the allocation
        return false;
    }
    jpeg->out_color_space = JCS_EXT_RGBA; // libjpeg-turbo fills the alpha byte with 255
    jpeg_start_decompress(jpeg);
    if (jpeg->output_width != jpeg->image_width || jpeg->output_height != jpeg->image_height ||
        jpeg->output_components != 4)
        return refuse(decode, "unexpected JPEG output layout");
    while (jpeg->output_scanline < jpeg->output_height) {
        JSAMPROW row = decode->pixels + (size_t)jpeg->output_scanline * jpeg->output_width * 4;
        if (jpeg_read_scanlines(jpeg, &row, 1) != 1)
            return refuse(decode, "JPEG rows stopped at %u of %u", jpeg->output_scanline, jpeg->output_height);
    }
    jpeg_finish_decompress(jpeg); // reads up to the end-of-image marker: a cut file is refused here too
    return true;
}

bool decode_jpeg(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name) {
    if (!has_signature(data, size, JPEG_SIGNATURE)) return image_refuse(name, "not a JPEG file (no JPEG signature)");
    JPEG_DECODE decode;
    decode.data = data;
    decode.size = size;
    decode.name = name;
    decode.jpeg.err = jpeg_std_error(&decode.error.manager);
    decode.error.manager.error_exit = on_jpeg_error;
    decode.error.manager.emit_message = on_jpeg_message;
    const bool ok = run_decode(&decode);
    if (!ok && !decode.refused) image_refuse(name, "JPEG not read: %s", decode.error.message);
    if (decode.created) jpeg_destroy_decompress(&decode.jpeg);
    if (!ok) {
        free(decode.pixels);
        return false;
    }
    image_set(image, (int32_t)decode.width, (int32_t)decode.height, decode.pixels, PIXEL_ORDER_RGBA);
    return true;
}

// Reads count bytes at offset of the file; false past its end.
static bool read_at(FILE *file, long offset, uint8_t *out, size_t count) {
    return fseek(file, offset, SEEK_SET) == 0 && fread(out, 1, count, file) == count;
}

// Walks the markers from the start of the image to the first start of frame (which gives the
// precision, height, width and component count), stepping over every other segment by its length.
// The decoded pixels are always opaque.
bool probe_jpeg(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *file, const char *name) {
    if (!has_signature(head, size, JPEG_SIGNATURE)) return image_refuse(name, "not a JPEG file (no JPEG signature)");
    long at = 2;
    for (;;) {
        uint8_t marker[4];
        if (!read_at(file, at, marker, 2)) return image_refuse(name, "JPEG ends before its frame header");
        if (marker[0] != 0xff) { // stray bytes between segments, which the decoder passes over too
            at += 1;
            continue;
        }
        const uint8_t code = marker[1];
        if (code == 0xff) { // fill byte before a marker
            at += 1;
            continue;
        }
        if (code == 0x01 || (code >= 0xd0 && code <= 0xd8)) { // markers without a segment
            at += 2;
            continue;
        }
        if (code == 0xd9 || code == 0xda) return image_refuse(name, "JPEG without a frame header before its scan");
        if (!read_at(file, at + 2, marker + 2, 2)) return image_refuse(name, "JPEG ends before its frame header");
        const uint32_t length = read_be16(marker + 2);
        if (length < 2) return image_refuse(name, "JPEG segment of length %u at offset %ld", length, at);
        const bool frame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (frame) {
            uint8_t header[6];
            if (length < 8 || !read_at(file, at + 4, header, sizeof header))
                return image_refuse(name, "JPEG frame header cut short");
            facts->height = (int32_t)read_be16(header + 1);
            facts->width = (int32_t)read_be16(header + 3);
            facts->channels = header[5];
            facts->alpha = false;
            if (facts->width == 0 || facts->height == 0 || facts->channels == 0) {
                *facts = IMAGE_FACTS{};
                return image_refuse(name, "JPEG frame of %d x %d pixels in %d components", (int)read_be16(header + 3),
                                    (int)read_be16(header + 1), header[5]);
            }
            return true;
        }
        at += 2 + (long)length;
    }
}
