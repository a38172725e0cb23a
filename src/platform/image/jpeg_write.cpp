// libjpeg ends on an error by calling error_exit, which must not return: here it longjmps back into
// the one function that runs the encode, which holds no C++ objects.
#include "platform/image/jpeg_write.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/file.h"
#include "platform/log.h"

static const int QUALITY = 92;

struct JPEG_WRITE_ERROR {
    jpeg_error_mgr manager = {}; // first: libjpeg's pointer to the manager is a pointer to this record
    jmp_buf exit = {};
    char message[JMSG_LENGTH_MAX] = {};
};

static void on_jpeg_write_error(j_common_ptr jpeg) {
    JPEG_WRITE_ERROR *error = (JPEG_WRITE_ERROR *)jpeg->err;
    error->manager.format_message(jpeg, error->message);
    longjmp(error->exit, 1);
}

// Encodes into *out (malloc'd by libjpeg, also on failure); false with error->message set.
static bool run_encode(jpeg_compress_struct *const jpeg, JPEG_WRITE_ERROR *const error, uint8_t *const rgb,
                       const int width, const int height, const bool flip_rows, unsigned char **const out,
                       unsigned long *const size) {
    if (setjmp(error->exit)) return false;
    jpeg_create_compress(jpeg);
    jpeg_mem_dest(jpeg, out, size);
    jpeg->image_width = JDIMENSION(width);
    jpeg->image_height = JDIMENSION(height);
    jpeg->input_components = 3;
    jpeg->in_color_space = JCS_RGB;
    jpeg_set_defaults(jpeg);
    jpeg_set_quality(jpeg, QUALITY, TRUE);
    // Colour at full resolution (4:4:4): halved chroma smears coloured text and lines.
    jpeg->comp_info[0].h_samp_factor = jpeg->comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(jpeg, TRUE);
    const size_t stride = size_t(width) * 3;
    while (jpeg->next_scanline < jpeg->image_height) {
        const size_t row = flip_rows ? size_t(height) - 1 - jpeg->next_scanline : jpeg->next_scanline;
        JSAMPROW line = rgb + row * stride;
        jpeg_write_scanlines(jpeg, &line, 1);
    }
    jpeg_finish_compress(jpeg);
    return true;
}

bool jpeg_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows) {
    if (!path || !rgba || width <= 0 || height <= 0) {
        log_warning("jpeg", "%s: nothing to write (%d x %d pixels)", path ? path : "(null)", width, height);
        return false;
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0, count = size_t(width) * size_t(height); i < count; i++)
        for (size_t c = 0; c < 3; c++) rgb[i * 3 + c] = rgba[i * 4 + c];
    jpeg_compress_struct jpeg = {};
    JPEG_WRITE_ERROR error;
    jpeg.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_write_error;
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    const bool encoded = run_encode(&jpeg, &error, rgb.data(), width, height, flip_rows, &bytes, &size);
    jpeg_destroy_compress(&jpeg);
    if (!encoded) log_warning("jpeg", "%s: cannot encode: %s", path, error.message);
    const bool written = encoded && write_whole_file(path, bytes, size, "jpeg");
    free(bytes);
    return written;
}
