// Box outlines, drawn as one batch: the twelve edges of every queued box go into one vertex buffer,
// each vertex carrying the model-view-projection matrix of its box, and reach GL in one line draw
// in the line object's opacity, depth setting and texture (render/primitives.h). Each edge
// rasterises as the same line drawn on its own would, in the same order.
#pragma once
#include <vector>

struct OUTLINE_ENTRY;
struct VIEW;

constexpr float BOX_OUTLINE_WIDTH = 2;
constexpr float BOX_OUTLINE_COLOR[3] = {1, 1, 1};

// In the space each entry's matrix names, seen through the view. Nothing without the
// frame's line object or a working batch program. Leaves culling off, alpha blending on and the
// batch program current, and the depth test as found unless the line object turns it off.
void draw_outline_list(const std::vector<OUTLINE_ENTRY> &outlines, const VIEW &view);
