#include "platform/file_kind.h"

#include <cstring>

namespace {

struct SIGNATURE {
    FILE_KIND kind;
    const char *bytes;
    size_t length;
    const char *name;
};

const SIGNATURE signatures[] = {
    {FILE_KIND::PNG, "\x89PNG\r\n\x1a\n", 8, "a PNG image"},
    {FILE_KIND::JPEG, "\xff\xd8\xff", 3, "a JPEG image"},
    {FILE_KIND::BMP, "BM", 2, "a BMP image"},
    {FILE_KIND::GIF, "GIF8", 4, "a GIF image"},
    {FILE_KIND::ZIP, "PK\x03\x04", 4, "a ZIP archive"},
    {FILE_KIND::GLTF_BINARY, "glTF", 4, "a binary glTF file"},
};

// Text formats are told by their first character after a byte-order mark and white space.
FILE_KIND text_kind(const uint8_t *bytes, size_t size) {
    size_t at = size >= 3 && memcmp(bytes, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) at++;
    if (at == size) return FILE_KIND::UNKNOWN;
    if (bytes[at] == '<') return FILE_KIND::XML;
    if (bytes[at] == '{') return FILE_KIND::JSON;
    return FILE_KIND::UNKNOWN;
}

} // namespace

FILE_KIND file_kind_of(const uint8_t *bytes, size_t size) {
    for (const SIGNATURE &s : signatures)
        if (size >= s.length && memcmp(bytes, s.bytes, s.length) == 0) return s.kind;
    return text_kind(bytes, size);
}

const char *file_kind_name(FILE_KIND kind) {
    for (const SIGNATURE &s : signatures)
        if (s.kind == kind) return s.name;
    if (kind == FILE_KIND::XML) return "an XML document";
    if (kind == FILE_KIND::JSON) return "a JSON document";
    return "";
}
