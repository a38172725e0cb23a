// The box a model tree takes up in the space its root stands in: every node's mesh box (as
// compute_bounds finds it from the drawable vertices) and every posed joint, through the node
// transforms the drawing walk composes. A joint-only tree has a box too, so it can be framed.
#pragma once
#include "math/math3d.h"

struct MODEL3D;

struct BOUNDS {
    VEC3 lo, hi;
    bool empty = true; // nothing with a position in the tree
};

// Hidden nodes count as well: the box is what the tree can show, not what it shows now.
BOUNDS model_tree_bounds(MODEL3D *root);
void bounds_add(BOUNDS *bounds, const float point[3]);
