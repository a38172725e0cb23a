/*
 * Tells a file's kind from its first bytes: the signature table is tried first, then the first
 * character that is not white space decides between XML and JSON. The table also supplies the
 * names for messages, so a kind with a signature needs one row, while the text kinds are handled
 * separately in each function.
 */
#include "platform/file_kind.h"

#include <cstring>

#include "platform/image/image_local.h"

namespace {

// The length is stored because the signatures have no terminating zero.
struct SIGNATURE {
    FILE_KIND kind;
    const uint8_t *bytes;
    size_t length;
    const char *name;
};

// The four bytes that GIF87a and GIF89a have in common.
constexpr uint8_t GIF_SIGNATURE[] = {'G', 'I', 'F', '8'};
constexpr uint8_t ZIP_SIGNATURE[] = {'P', 'K', 3, 4};
constexpr uint8_t GLTF_SIGNATURE[] = {'g', 'l', 'T', 'F'};

// The image readers' own signatures, so that what is named a PNG here is what the PNG reader takes.
const SIGNATURE signatures[] = {
    {FILE_KIND::PNG, PNG_SIGNATURE, sizeof PNG_SIGNATURE, "a PNG image"},
    {FILE_KIND::JPEG, JPEG_SIGNATURE, sizeof JPEG_SIGNATURE, "a JPEG image"},
    {FILE_KIND::BMP, BMP_SIGNATURE, sizeof BMP_SIGNATURE, "a BMP image"},
    {FILE_KIND::GIF, GIF_SIGNATURE, sizeof GIF_SIGNATURE, "a GIF image"},
    {FILE_KIND::ZIP, ZIP_SIGNATURE, sizeof ZIP_SIGNATURE, "a ZIP archive"},
    {FILE_KIND::GLTF_BINARY, GLTF_SIGNATURE, sizeof GLTF_SIGNATURE, "a binary glTF file"},
};

// Text formats are told by their first character after a byte-order mark and white space.
FILE_KIND text_kind(const uint8_t *bytes, size_t size) {
    size_t at = size >= 3 && memcmp(bytes, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) at++;
    // Nothing but white space, or no bytes at all.
    if (at == size) return FILE_KIND::UNKNOWN;
    if (bytes[at] == '<') return FILE_KIND::XML;
    if (bytes[at] == '{') return FILE_KIND::JSON;
    return FILE_KIND::UNKNOWN;
}

} // namespace

FILE_KIND file_kind_of(const uint8_t *bytes, size_t size) {
    // The length test comes first, so memcmp never reads past a short input.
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
