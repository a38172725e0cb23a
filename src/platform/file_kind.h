// What a file is, by the signature in its first bytes: for messages that tell a user they gave a
// PNG where a COLLADA document was expected, and for picking a reader when the name misleads.
// Signatures outrank file names; a file with none we know is FILE_KIND::UNKNOWN.
#pragma once
#include <cstddef>
#include <cstdint>

enum class FILE_KIND {
    UNKNOWN,
    PNG,
    JPEG,
    BMP,
    GIF,
    ZIP,
    GLTF_BINARY,
    JSON,
    XML
};

FILE_KIND file_kind_of(const uint8_t *bytes, size_t size);
const char *file_kind_name(FILE_KIND kind); // "a PNG image"; "" for UNKNOWN
