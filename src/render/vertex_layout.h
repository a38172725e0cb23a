// Vertex layouts: where, in the bound vertex buffer, the arrays a draw of VERTEX records reads
// lie. The arrays are pointed through the state cache (gpu/state_cache.h).
#pragma once

#include "gpu/state_cache.h"

struct SHADER_PROGRAM;

void set_static_layout(); // position, normal and both texture coordinate sets of a VERTEX
// The static layout plus the joint attributes of the program the draw uses.
void set_skinned_layout(const SHADER_PROGRAM *program);
