#include "platform/image/image.h"

#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"
#include "platform/file.h"
#include "platform/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

enum { EXTENSION_CAPACITY = 35 };

using IMAGE_DECODE = bool (*)(IMAGE_DATA *, const uint8_t *, size_t, const char *);

struct IMAGE_READER {
    const char *extension; // lower case, from the dot
    IMAGE_DECODE decode;
};

static const IMAGE_READER READERS_BY_EXTENSION[] = {
    {".png", decode_png}, {".tga", decode_tga}, {".bmp", decode_bmp}, {".jpg", decode_jpeg}, {".jpeg", decode_jpeg},
};

bool image_refuse(const char *name, const char *fmt, ...) {
    char reason[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(reason, sizeof reason, fmt, args);
    va_end(args);
    log_warning("image", "%s: %s", name, reason);
    return false;
}

uint8_t *image_alloc_pixels(const char *name, int64_t width, int64_t height) {
    if (width * height > INT32_MAX / 4) {
        image_refuse(name, "%lld x %lld pixels is too large", (long long)width, (long long)height);
        return nullptr;
    }
    uint8_t *pixels = (uint8_t *)malloc((size_t)(width * height * 4));
    if (!pixels)
        image_refuse(name, "out of memory for %lld x %lld pixels", (long long)width, (long long)height);
    return pixels;
}

void image_set(IMAGE_DATA *image, int32_t width, int32_t height, uint8_t *pixels, int32_t pixel_order) {
    image->width = width;
    image->height = height;
    image->row_pitch = width * 4;
    image->stored_width = width;
    image->stored_height = height;
    image->bits_per_pixel = 32;
    image->pixels = pixels;
    image->byte_size = width * height * 4;
    image->pixel_order = pixel_order;
}

void image_release(IMAGE_DATA *image) {
    free(image->pixels);
    *image = IMAGE_DATA{};
}

void force_opaque(uint8_t *rgba, size_t pixel_count) {
    for (size_t i = 0; i < pixel_count; i++)
        rgba[i * 4 + 3] = 255;
}

void load_image(IMAGE_DATA *image, const char *path) { load_image_named(image, path, path); }

void load_image_named(IMAGE_DATA *image, const char *path, const char *name) {
    image_release(image);
    if (!path || !name) {
        image_refuse("(no path)", "no file name given");
        return;
    }
    // The extension starts at the first dot, so "data/x.png.bak" and "./data/x.png" match no reader.
    char extension[EXTENSION_CAPACITY + 1] = {};
    const char *dot = strchr(name, '.');
    if (dot && strlen(dot) <= EXTENSION_CAPACITY)
        for (size_t i = 0; dot[i]; i++)
            extension[i] = (char)tolower((unsigned char)dot[i]);

    const IMAGE_READER *reader = nullptr;
    for (const IMAGE_READER &candidate : READERS_BY_EXTENSION)
        if (strcmp(extension, candidate.extension) == 0)
            reader = &candidate;
    if (!reader) {
        image_refuse(path, "no reader for this file name (the extension is taken from the first dot)");
        return;
    }
    std::vector<uint8_t> bytes;
    const FILE_READ read = read_whole_file(path, INT32_MAX, &bytes);
    if (read.status == FILE_CANNOT_OPEN) {
        image_refuse(path, "cannot open: %s", strerror(read.error));
        return;
    }
    if (read.status == FILE_TOO_LARGE) {
        image_refuse(path, "file of %llu bytes is too large", (unsigned long long)read.size);
        return;
    }
    if (read.status != FILE_READ_OK) {
        image_refuse(path, "cannot read the file");
        return;
    }
    // Files travel under wrong names (JPEG files called .png ship with real models): the content's
    // signature outranks the name.
    IMAGE_DECODE decode = reader->decode;
    if (has_signature(bytes.data(), bytes.size(), PNG_SIGNATURE))
        decode = decode_png;
    else if (has_signature(bytes.data(), bytes.size(), JPEG_SIGNATURE))
        decode = decode_jpeg;
    else if (has_signature(bytes.data(), bytes.size(), BMP_SIGNATURE))
        decode = decode_bmp;
    decode(image, bytes.data(), bytes.size(), path);
}
