// Radiance HDR (.hdr, .pic): RGBE or XYZE pixels, flat, old-style run-length or new-style
// per-channel run-length scanlines, decoded into linear RGB floats with the top row first.
// EXPOSURE lines are not applied, as most readers do not: the pixel values are taken as radiance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct HDR_IMAGE {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgb; // width * height * 3, rows packed, top row first
};

// Fills an empty record and returns true, or logs "image: <name>: <reason>" and leaves it empty.
// Never reads outside the buffer; allocates no more pixels than its bytes can encode.
bool decode_hdr(HDR_IMAGE *image, const uint8_t *data, size_t size, const char *name);
// Reads and decodes the file at path; a file that cannot be read is refused the same way.
bool load_hdr(HDR_IMAGE *image, const char *path);
