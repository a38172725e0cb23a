// Shared by the image readers: signatures, refusals, the output block, the record and little-endian
// fields.
#pragma once
#include "platform/image/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The opening bytes that identify a format by content (TGA has none).
inline constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
inline constexpr uint8_t JPEG_SIGNATURE[] = {0xff, 0xd8, 0xff}; // start of image, then the next marker
inline constexpr uint8_t BMP_SIGNATURE[] = {'B', 'M'};

template <size_t N> bool has_signature(const uint8_t *data, size_t size, const uint8_t (&signature)[N]) {
    return size >= N && memcmp(data, signature, N) == 0;
}

// Logs "image: <name>: <reason>" and returns false.
bool image_refuse(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Allocates width * height * 4 bytes (both above 0), refusing sizes the record's 32-bit byte
// count cannot hold.
uint8_t *image_alloc_pixels(const char *name, int64_t width, int64_t height);

// Fills every field for a 32-bit result that owns `pixels`.
void image_set(IMAGE_DATA *image, int32_t width, int32_t height, uint8_t *pixels, int32_t pixel_order);

inline uint32_t read_le16(const uint8_t *p) { return p[0] | p[1] << 8; }
inline uint32_t read_le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint32_t read_be16(const uint8_t *p) { return p[0] << 8 | p[1]; }
inline uint32_t read_be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
