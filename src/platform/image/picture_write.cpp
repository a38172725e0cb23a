#include "platform/image/picture_write.h"

#include <strings.h>

#include <cstring>

#include "platform/image/jpeg_write.h"
#include "platform/image/png_write.h"
#include "platform/log.h"

static bool ends_with(const char *path, const char *ending) {
    const size_t length = strlen(path), size = strlen(ending);
    return length > size && strcasecmp(path + length - size, ending) == 0;
}

PICTURE_FORMAT picture_format_of(const char *path) {
    if (ends_with(path, ".png")) return PICTURE_FORMAT::PNG;
    if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) return PICTURE_FORMAT::JPEG;
    return PICTURE_FORMAT::NONE;
}

bool picture_write(const char *path, int width, int height, const uint8_t *rgba, bool flip_rows) {
    switch (picture_format_of(path)) {
    case PICTURE_FORMAT::PNG: return png_write(path, width, height, rgba, flip_rows);
    case PICTURE_FORMAT::JPEG: return jpeg_write(path, width, height, rgba, flip_rows);
    case PICTURE_FORMAT::NONE: break;
    }
    log_warning("picture", "%s: not written: the name must end in .png, .jpg or .jpeg", path);
    return false;
}
