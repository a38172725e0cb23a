// The readers behind load_image, working on a whole file already in memory (load_image reads the
// file; fuzz targets and tests hand in buffers). Each fills an empty record and returns true, or
// logs why it refused (naming `name`) and leaves the record empty. Never reads outside the buffer.
#pragma once
#include "platform/image/image.h"

#include <cstddef>
#include <cstdio>

bool decode_png(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name);  // top row first, RGBA
bool decode_tga(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name);  // file row order, RGBA
bool decode_bmp(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name);  // top row first, BGRA
bool decode_jpeg(IMAGE_DATA *image, const uint8_t *data, size_t size, const char *name); // top row first, RGBA

// Header-only readers for probe_image_named: each fills the facts from the file's opening bytes
// (head holds the first min(size, IMAGE_PROBE_HEAD) of them; a format whose facts lie further in
// reads on from `file`), decodes no pixel, and refuses (logging, naming `name`) a header its
// decoder would refuse.
constexpr size_t IMAGE_PROBE_HEAD = 64;
using IMAGE_DECODE = bool (*)(IMAGE_DATA *, const uint8_t *, size_t, const char *);
using IMAGE_PROBE = bool (*)(IMAGE_FACTS *, const uint8_t *head, size_t size, FILE *file, const char *name);
bool probe_png(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *file, const char *name);
bool probe_tga(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *file, const char *name);
bool probe_bmp(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *file, const char *name);
bool probe_jpeg(IMAGE_FACTS *facts, const uint8_t *head, size_t size, FILE *file, const char *name);

struct IMAGE_READER {
    const char *extension; // lower case, from the dot
    IMAGE_DECODE decode;
    IMAGE_PROBE probe;
};

// The reader for a file called `name` whose contents open with head (size bytes; none: the name
// alone decides); null when there is none.
const IMAGE_READER *image_reader_for(const char *name, const uint8_t *head, size_t size);
