// The Draco encoder lives in the engine's Draco module (libengine_draco.so, beside the decoder),
// loaded the first time a file is written with Draco compression, so that no program pays for the
// Draco library at start. This is what passes between the writer and the module; both are built
// together, by the same compiler, so the records may hold standard containers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DRACO_KIND {
    DRACO_KIND_POSITION, // quantised to 18 bits
    DRACO_KIND_NORMAL,   // 10 bits
    DRACO_KIND_TEXCOORD, // 12 bits
    DRACO_KIND_COLOR,    // exact, as every other
    DRACO_KIND_GENERIC
};
enum DRACO_COMPONENT {
    DRACO_FLOAT32,
    DRACO_UINT8,
    DRACO_UINT16
};

struct DRACO_ATTRIBUTE_IN {
    DRACO_KIND kind = DRACO_KIND_GENERIC;
    DRACO_COMPONENT component = DRACO_FLOAT32;
    int components = 0;
    const uint8_t *data = nullptr; // one element after another, for every vertex of the mesh
    size_t element = 0;            // bytes an element
};

// A stream, and what a decoder makes of it (the accessors must give that).
struct DRACO_ENCODED {
    std::vector<uint8_t> stream;
    std::vector<uint32_t> ids; // per attribute given: its unique id in the stream
    uint32_t vertices = 0, corners = 0;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}; // of the decoded positions (the first attribute)
    std::string failure;                           // why there is no stream
};

// A sequential stream (triangles and vertices kept in order) of the triangles, three corners each
// naming one of points; point p is vertex used[p] of the attributes.
typedef void DRACO_ENCODE(const DRACO_ATTRIBUTE_IN *attributes, size_t attribute_count, const uint32_t *used,
                          size_t point_count, const uint32_t *triangles, size_t corners, DRACO_ENCODED *out);
#define DRACO_ENCODE_SYMBOL "engine_draco_encode"
