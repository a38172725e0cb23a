// The Draco decoder is a module of its own (libengine_draco.so), loaded the first time a file needs
// it: linked into a program, the Draco library adds about two milliseconds to every start, and most
// files never use it. This is what passes between the importer and the module; both are built
// together, by the same compiler, so the records may hold standard containers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DRACO_FAULT {
    DRACO_DECODED,        // every attribute asked for is in values
    DRACO_NOT_A_MESH,     // the stream holds no triangle mesh (a point cloud, or not Draco)
    DRACO_UNDECODABLE,    // message holds the decoder's reason
    DRACO_VERTEX_COUNT,   // the stream holds vertex_count vertices, not the count expected
    DRACO_NO_ATTRIBUTE,   // attribute (an index into the ids asked for) is not in the stream
    DRACO_BAD_COMPONENTS, // attribute has components components, outside 1 to 4
};

struct DRACO_RESULT {
    DRACO_FAULT fault = DRACO_DECODED;
    std::string message;
    size_t attribute = 0;
    int components = 0;
    uint32_t vertex_count = 0;
    std::vector<std::vector<float>> values; // per attribute asked for: vertex_count × its components
    std::vector<uint32_t> indices;          // three per triangle
};

// Decodes the stream's mesh, expecting expected_vertices vertices, and the attributes whose Draco
// unique ids are ids[0] to ids[id_count - 1].
typedef void DRACO_DECODE(const uint8_t *bytes, size_t size, uint64_t expected_vertices, const int64_t *ids,
                          size_t id_count, DRACO_RESULT *out);
#define DRACO_DECODE_SYMBOL "engine_draco_decode"
