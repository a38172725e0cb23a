// Tangents for normal maps where a file gives none, shared by the importers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model/model.h"

// MikkTSpace tangents of an indexed triangle list, vertices alike in position, normal and
// coordinates taken as one: each corner's tangent, the direction of +u
// projected onto the vertex normal's plane, weighted by the corner's angle; the bitangent sign from
// the mapping's handedness (cross(normal, tangent) * w points up the image, against +v). A vertex
// shared by corners of both handednesses cannot be split here (the vertex list is shared with the
// Blinn-Phong drawing), so it takes the tangent of the handedness that weighs more.
void generate_tangents(const VERTEX *vertices, size_t count, const uint32_t *triangles, size_t corners, int set,
                       VERTEX_EXTRA *out);
