// What only some glTF primitives carry beside the 76-byte vertex: tangents (TANGENT, or made with
// the MikkTSpace method where a normal map needs them and the file gives none) and colours
// (COLOR_0), kept row for row with a mesh's vertex list while it is read, then given to each mesh
// made from it as MESH::extras.
#pragma once
#include <cstdint>
#include <vector>

#include "import/gltf/primitives.h"
#include "import/tangents.h"
#include "model/model.h"

struct VERTEX_EXTRA_ROWS {
    bool tangents = false, colors = false;
    std::vector<VERTEX_EXTRA> rows; // up to the last primitive that has any; the rest take the defaults
};

// The rows of a primitive's vertices, those from first on in vertices (its triangles numbered from
// first). origins: the vertex of the primitive each was made from when its normals were made (the
// file's TANGENT is then ignored, as glTF asks); empty when they were read.
void read_vertex_extras(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, const DECODED_PRIMITIVE *decoded,
                        const std::string &user, const VERTEX_LIST &vertices, size_t first,
                        const std::vector<uint32_t> &triangles, const std::vector<uint32_t> &origins,
                        VERTEX_EXTRA_ROWS &extras);
// The mesh's extras from the rows: part names the vertices it holds (none: all count of them).
void fill_mesh_extras(MESH *mesh, const VERTEX_EXTRA_ROWS &extras, const std::vector<uint32_t> *part, size_t count);
