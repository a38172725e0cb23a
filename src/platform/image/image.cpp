#include "platform/image/image.h"

#include "platform/image/image_decode.h"
#include "platform/image/image_local.h"
#include "platform/file.h"
#include "platform/import_report.h"
#include "platform/log.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

enum {
    // Longest extension compared, its dot included; the buffer has one more byte for the
    // terminator.
    EXTENSION_CAPACITY = 35
};

bool image_refuse(const char *name, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string reason = format_text(fmt, args);
    va_end(args);
    return import_refuse(nullptr, "image", std::string(name) + ": " + reason);
}

uint8_t *image_alloc_pixels(const char *name, int64_t width, int64_t height) {
    // Keeps the byte count within an int32_t, which image_set relies on: 23170 x 23170 passes,
    // 23171 x 23171 is refused.
    if (width * height > INT32_MAX / 4) {
        image_refuse(name, "%lld x %lld pixels is too large", (long long)width, (long long)height);
        return nullptr;
    }
    uint8_t *pixels = (uint8_t *)malloc((size_t)(width * height * 4));
    if (!pixels) image_refuse(name, "out of memory for %lld x %lld pixels", (long long)width, (long long)height);
    return pixels;
}

// The image takes over pixels, which must come from malloc because image_release frees them.
// Pixels it already held are not freed here, so release it first.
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
    // free accepts null, so an empty image may be released again.
    free(image->pixels);
    *image = IMAGE_DATA{};
}

void force_opaque(uint8_t *rgba, size_t pixel_count) {
    for (size_t i = 0; i < pixel_count; i++) rgba[i * 4 + 3] = 255;
}

void load_image(IMAGE_DATA *image, const char *path) { load_image_named(image, path, path); }

// The reader a file goes to: the content's signature outranks the name (files travel under wrong
// names: JPEG files called .png ship with real models); otherwise the extension, which starts at the
// name's first dot, so "data/x.png.bak" and "./data/x.png" match no reader. Null: no reader.
const IMAGE_READER *image_reader_for(const char *name, const uint8_t *head, size_t size) {
    static const IMAGE_READER readers[] = {
        {".png", decode_png, probe_png},   {".tga", decode_tga, probe_tga},    {".bmp", decode_bmp, probe_bmp},
        {".jpg", decode_jpeg, probe_jpeg}, {".jpeg", decode_jpeg, probe_jpeg},
    };
    // The indices follow the order of the table above, so moving a row means changing them here.
    if (has_signature(head, size, PNG_SIGNATURE)) return &readers[0];
    if (has_signature(head, size, JPEG_SIGNATURE)) return &readers[3];
    if (has_signature(head, size, BMP_SIGNATURE)) return &readers[2];
    char extension[EXTENSION_CAPACITY + 1] = {};
    const char *dot = strchr(name, '.');
    // A longer extension leaves the buffer empty, and an empty string matches no reader.
    if (dot && strlen(dot) <= EXTENSION_CAPACITY)
        for (size_t i = 0; dot[i]; i++) extension[i] = (char)tolower((unsigned char)dot[i]);
    for (const IMAGE_READER &candidate : readers)
        if (strcmp(extension, candidate.extension) == 0) return &candidate;
    return nullptr;
}

static const char NO_READER[] = "no reader for this file name (the extension is taken from the first dot)";

// The name picks the reader; the path is what is opened and named in messages. The old image is
// released first, so a refusal before decoding leaves it empty.
void load_image_named(IMAGE_DATA *image, const char *path, const char *name) {
    image_release(image);
    if (!path || !name) {
        image_refuse("(no path)", "no file name given");
        return;
    }
    if (!image_reader_for(name, nullptr, 0)) {
        image_refuse(path, NO_READER);
        return;
    }
    std::vector<uint8_t> bytes;
    // The limit also bounds the size of the buffer handed to the decoder.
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
    // Never null here: the name alone matched a reader above, and a signature can only replace
    // that choice with another reader.
    image_reader_for(name, bytes.data(), bytes.size())->decode(image, bytes.data(), bytes.size(), path);
}

// Reads only the head of the file and passes the open stream on, placed just after those bytes,
// for a reader that needs more. A short file gives a smaller size, with zeros in the rest of the
// buffer.
bool probe_image_named(IMAGE_FACTS *facts, const char *path, const char *name) {
    *facts = IMAGE_FACTS{};
    if (!path || !name) return image_refuse("(no path)", "no file name given");
    if (!image_reader_for(name, nullptr, 0)) return image_refuse(path, NO_READER);
    FILE *file = fopen(path, "rb");
    if (!file) return image_refuse(path, "cannot open: %s", strerror(errno));
    uint8_t head[IMAGE_PROBE_HEAD] = {};
    const size_t size = fread(head, 1, sizeof head, file);
    const bool known = image_reader_for(name, head, size)->probe(facts, head, size, file, path);
    fclose(file);
    return known;
}
