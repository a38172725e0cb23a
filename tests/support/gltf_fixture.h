// glTF files built in memory for the tests and the fuzz seeds: one binary buffer that views and
// accessors are appended to, and the JSON written around the caller's own members, as a .gltf with
// the buffer in a data: URI, a .gltf beside an external .bin, or a .glb.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GLTF_FIXTURE {
    std::vector<uint8_t> bin;
    std::vector<std::string> views;     // JSON objects
    std::vector<std::string> accessors; // JSON objects

    // Appends bytes (at a 4-byte boundary) as a new bufferView; returns its index.
    int view(const void *data, size_t size, int stride = 0);
    // A new accessor; extra is more JSON members (",\"sparse\": {...}"). Returns its index.
    int accessor(int view, int component_type, size_t count, const char *type, bool normalized = false,
                 size_t offset = 0, const std::string &extra = "");
    // A view and a tightly packed float accessor over the values (count = values / components).
    int floats(const std::vector<float> &values, const char *type);
    int indices(const std::vector<uint16_t> &values);

    // The document with the caller's members (without braces, e.g. "\"meshes\": [...], \"nodes\": [...]").
    std::string json(const std::string &members, const std::string &buffer_uri) const;
    std::string gltf_data_uri(const std::string &members) const;
    std::vector<uint8_t> glb(const std::string &members) const;
};

std::string base64(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> text_bytes(const std::string &text);
