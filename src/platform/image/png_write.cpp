#include "platform/image/png_write.h"

#include "platform/log.h"

#include <png.h>

#include <cstring>

static bool write_png(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows, png_uint_32 flags) {
    if (!path || !rgba || width <= 0 || height <= 0) {
        log_warning("png", "%s: nothing to write (%d x %d pixels)", path ? path : "(null)", width, height);
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    image.flags = flags;
    // A negative stride makes libpng walk the block from its last row up.
    png_int_32 stride = PNG_IMAGE_ROW_STRIDE(image);
    if (flip_rows) stride = -stride;
    if (!png_image_write_to_file(&image, path, 0, rgba, stride, nullptr)) {
        log_warning("png", "%s: cannot write: %s", path, image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

bool png_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows) {
    return write_png(path, width, height, rgba, flip_rows, 0);
}

bool png_write_fast(const char *path, int width, int height, const uint8_t *rgba) {
    return write_png(path, width, height, rgba, false, PNG_IMAGE_FLAG_FAST);
}
