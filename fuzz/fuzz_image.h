// Shared body of the image fuzz targets: decode, and on success touch every byte the record
// claims, so a block smaller than its byte size shows up under AddressSanitizer.
#pragma once
#include "platform/image/image_decode.h"
#include "platform/log.h"

#include <cstdlib>

inline void fuzz_quiet_log() {
    log_set_hook([](const std::string &) {});
}

inline int fuzz_image(bool (*decode)(IMAGE_DATA *, const uint8_t *, size_t, const char *), const uint8_t *data,
                      size_t size) {
    IMAGE_DATA image;
    if (decode(&image, data, size, "fuzz")) {
        if (image.width <= 0 || image.height <= 0 || image.byte_size != image.width * image.height * 4 ||
            image.row_pitch != image.width * 4 || image.bits_per_pixel != 32)
            abort();
        unsigned sum = 0;
        for (int32_t i = 0; i < image.byte_size; i++) sum += image.pixels[i];
        volatile unsigned sink = sum;
        (void)sink;
    } else if (image.pixels || image.width || image.height) {
        abort(); // a refusal leaves the record empty
    }
    image_release(&image);
    return 0;
}
