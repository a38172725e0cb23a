// The skeletons of a model tree drawn as lines over everything: each joint joined to its parent
// and marked with a small cross, in the posed positions of the last refresh. For looking at
// models; the frame passes never call it.
#pragma once

struct MODEL3D;

constexpr float SKELETON_COLOR[3] = {1, 0, 1}; // magenta: no grid, axis, outline or usual material colour
constexpr float SKELETON_LINE_WIDTH = 2;

// marker: the cross's arm length in world units. Leaves the depth test on.
void draw_skeletons(MODEL3D *root, float marker);
