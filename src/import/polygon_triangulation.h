// Triangles of one planar polygon face, possibly concave, possibly with holes, for importers of
// formats that store faces of any number of corners.
//
// Contract:
// - points holds the outer loop's corners followed by each hole's corners (x, y, z each); loops
//   gives the number of corners of each loop, the outer one first. The result is indices into
//   points, three per triangle, wound as the outer loop is.
// - A convex outer loop without holes comes back as the fan (0, i, i + 1): its triangles are the
//   ones a fan reader makes, in the same order.
// - Otherwise the face is cut by ear clipping in its own plane, each hole first joined to the
//   outer loop by a bridge that crosses no edge. A face that cannot be cut (degenerate, or more
//   than MAX_CLIPPED_CORNERS corners) falls back to the fan of its outer loop.
// - Non-finite points make the fan; nothing is read outside the arrays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Ear clipping takes up to the cube of the corners in time: longer faces keep the fan.
constexpr size_t MAX_CLIPPED_CORNERS = 256;

std::vector<uint32_t> triangulate_polygon(const std::vector<float> &points, const std::vector<size_t> &loops);
