// Reference lines in world space through one reusable line object: each draw_line rewrites the
// two end points, uploads them and draws one GL line with the primitives program in the line's
// current colour, opacity and depth setting. Callers set those fields before drawing; they persist.
#pragma once
#include <cstdint>

#include "model/model.h"

struct LINE_PRIMITIVE {
    uint8_t reserved = 0;     // cleared by every draw_line
    bool depth_tested = true; // false: draw_line disables the depth test
    float color[3] = {1, 0, 0};
    float alpha = 1;
    VERTEXBUFFER vertices; // 4 vertices, only 0 and 1 used
    INDEXBUFFER indices;   // 0, 1, 2, 0, 2, 3; the first two form the line
    int32_t texture = -1;  // texture_pool slot: 16 x 16 opaque white
};

// One segment, in the space of the top of engine.matrix_stack.
struct LINE_DESC {
    VEC3 from;
    VEC3 to;
    float width = 1; // pixels
};

extern LINE_PRIMITIVE *line_primitive; // the frame's line object, made by line_primitive_create

LINE_PRIMITIVE *line_primitive_create(); // also becomes line_primitive
void draw_line(LINE_PRIMITIVE *line, const LINE_DESC &segment);
void draw_grid(); // y = 0 plane, lines from -200 to 192 every 8 units, grey
void draw_axes(); // the six half axes to 30000, over everything, then depth tested
