// Decoded images: PNG, JPEG, TGA and BMP files read into 8-bit pixels, 4 bytes per pixel, rows packed.
// The extension that starts at the path's first dot (.png, .jpg, .jpeg, .tga, .bmp, any case) says
// whether the file is an image at all (load_image_named takes it from a name given apart from the path,
// for callers that know which part of the path is the file's own name); a file that opens with the PNG, JPEG or BMP signature then goes
// to that format's reader whatever the extension names, and any other file to the extension's reader.
// The record owns its malloc'd pixel block; every load first releases the previous one.
// A refused file leaves the record empty and logs one line naming the file and the reason.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PIXEL_ORDER_RGBA = 0,
    PIXEL_ORDER_BGRA = 1
};

struct IMAGE_DATA {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_pitch = 0;     // width * 4
    int32_t stored_width = 0;  // width of the pixel block
    int32_t stored_height = 0; // rows of the pixel block
    int32_t bits_per_pixel = 0;
    uint8_t *pixels = nullptr; // null when nothing was decoded
    int32_t byte_size = 0;
    int32_t pixel_order = PIXEL_ORDER_RGBA;
};

// What a file's header says, read without decoding a pixel.
struct IMAGE_FACTS {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0; // as stored: 1 gray, 2 gray and alpha, 3 colour (palettes too), 4 colour and alpha
    bool alpha = false;   // the decoded pixels can hold alpha below 255; false: every one is 255
};

void load_image(IMAGE_DATA *image, const char *path);                         // the outcome is the record's content
void load_image_named(IMAGE_DATA *image, const char *path, const char *name); // NAME's extension picks the reader
// The header alone, for callers that need an image's facts and not its pixels; the file goes to the
// reader load_image_named would choose. A file that reader would refuse by its header is refused
// the same way (false, one line logged, the facts cleared); one refused further in is not seen.
bool probe_image_named(IMAGE_FACTS *facts, const char *path, const char *name);
void image_release(IMAGE_DATA *image);                // frees the pixels, clears every field
void force_opaque(uint8_t *rgba, size_t pixel_count); // alpha 255 in every 4-byte pixel
