/*
 * Builds glTF input by appending bytes to one buffer and collecting bufferView and accessor
 * objects as JSON text, each known by its position in its vector. Callers add views and accessors
 * first, keep the returned indices for their own members, and then ask for the finished document.
 * json() joins the pieces, and gltf_data_uri() and glb() wrap the same document with the buffer as
 * base64 text or as a binary chunk. Indices, sizes and types go in as given, without checks.
 */
#include "gltf_fixture.h"

#include <cstring>

int GLTF_FIXTURE::view(const void *data, size_t size, int stride) {
    while (bin.size() % 4) bin.push_back(0);
    // Taken after the padding, so the view starts on a multiple of 4: with 6 bytes in bin, two
    // zeros go in and the offset is 8.
    const size_t offset = bin.size();
    bin.insert(bin.end(), (const uint8_t *)data, (const uint8_t *)data + size);
    std::string json =
        "{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) + ", \"byteLength\": " + std::to_string(size);
    if (stride) json += ", \"byteStride\": " + std::to_string(stride);
    views.push_back(json + "}");
    return (int)views.size() - 1;
}

int GLTF_FIXTURE::accessor(int view, int component_type, size_t count, const char *type, bool normalized, size_t offset,
                           const std::string &extra) {
    std::string json = "{";
    // A negative view gives an accessor without a bufferView, and offset is then ignored.
    if (view >= 0)
        json += "\"bufferView\": " + std::to_string(view) + ", \"byteOffset\": " + std::to_string(offset) + ", ";
    json += "\"componentType\": " + std::to_string(component_type) + ", \"count\": " + std::to_string(count) +
            ", \"type\": \"" + type + "\"";
    if (normalized) json += ", \"normalized\": true";
    accessors.push_back(json + extra + "}");
    return (int)accessors.size() - 1;
}

int GLTF_FIXTURE::floats(const std::vector<float> &values, const char *type) {
    // The digit is the fourth character, so besides SCALAR and MAT4 this fits the VEC types:
    // "VEC3" gives 3.
    const size_t components = strcmp(type, "SCALAR") == 0 ? 1
                              : strcmp(type, "MAT4") == 0 ? 16
                                                          : (size_t)(type[3] - '0');
    // 5126 is glTF's code for 32-bit floats. Twelve values as VEC3 make a view of 48 bytes and a
    // count of 4.
    return accessor(view(values.data(), values.size() * sizeof(float)), 5126, values.size() / components, type);
}

int GLTF_FIXTURE::indices(const std::vector<uint16_t> &values) {
    // 5123 is glTF's code for unsigned 16-bit integers. An odd count ends off the 4-byte boundary,
    // which the next view() makes up for.
    return accessor(view(values.data(), values.size() * sizeof(uint16_t)), 5123, values.size(), "SCALAR");
}

static std::string joined(const std::vector<std::string> &items) {
    std::string text;
    for (size_t i = 0; i < items.size(); i++) text += (i ? ", " : "") + items[i];
    return text;
}

std::string GLTF_FIXTURE::json(const std::string &members, const std::string &buffer_uri) const {
    std::string text = "{\"asset\": {\"version\": \"2.0\"}";
    if (!bin.empty()) {
        text += ", \"buffers\": [{";
        // Without a uri the first buffer of a .glb stands for its BIN chunk.
        if (!buffer_uri.empty()) text += "\"uri\": \"" + buffer_uri + "\", ";
        text += "\"byteLength\": " + std::to_string(bin.size()) + "}]";
        text += ", \"bufferViews\": [" + joined(views) + "]";
    }
    if (!accessors.empty()) text += ", \"accessors\": [" + joined(accessors) + "]";
    if (!members.empty()) text += ", " + members;
    return text + "}";
}

std::string GLTF_FIXTURE::gltf_data_uri(const std::string &members) const {
    return json(members, "data:application/octet-stream;base64," + base64(bin));
}

static void put_u32(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(value >> (8 * i)));
}

std::vector<uint8_t> GLTF_FIXTURE::glb(const std::string &members) const {
    // Chunks must end on multiples of 4: spaces keep the JSON valid, zeros fill the binary.
    std::string text = json(members, "");
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> payload = bin;
    while (payload.size() % 4) payload.push_back(0);
    std::vector<uint8_t> bytes;
    put_u32(bytes, 0x46546C67);
    put_u32(bytes, 2);
    // Header, then 8 bytes before each chunk: 100 bytes of JSON and 8 of payload give 12 + 8 + 100
    // + 8 + 8 = 136.
    put_u32(bytes, (uint32_t)(12 + 8 + text.size() + (payload.empty() ? 0 : 8 + payload.size())));
    put_u32(bytes, (uint32_t)text.size());
    put_u32(bytes, 0x4E4F534A);
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (!payload.empty()) {
        put_u32(bytes, (uint32_t)payload.size());
        put_u32(bytes, 0x004E4942);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    return bytes;
}

std::string base64(const std::vector<uint8_t> &bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Absent bytes count as zero and their digits become '='. The single byte 0x4D gives
        // 0x4D0000, digits 19 and 16, so "TQ==".
        const uint32_t chunk =
            bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += alphabet[chunk >> 18 & 63];
        text += alphabet[chunk >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[chunk >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return text;
}

std::vector<uint8_t> text_bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }
