// Normals for meshes whose document gives none, made the way a modelling tool shades them:
// smooth across the faces that meet at a point, split where two faces meet at a sharp angle.
//
// Works on plain arrays so that every importer can use it: positions (x, y, z each) and triangles
// as corners, three position numbers per triangle (counter-clockwise seen from the front).
//
// Contract:
// - Corners at equal positions share a normal when their faces turn less than SHARP_ANGLE_DEGREES
//   from each other, whether they use the same position number or two numbers holding the same
//   coordinates (exporters split positions along texture seams; the shading must not break there).
// - Each face counts by its angle at the corner, so the way a polygon was cut into triangles does
//   not tilt the normal.
// - The result gives every corner the number of its normal; corners with one number share one
//   unit-length normal. A corner whose faces have no area (or whose position number is out of
//   range) gets (0, 0, 1) unless a face with area shares its normal.
// - Non-finite positions are treated as having no area; nothing is read outside the arrays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr float SHARP_ANGLE_DEGREES = 60;

struct GENERATED_NORMALS {
    std::vector<float> normals;           // x, y, z each
    std::vector<uint32_t> corner_normals; // one normal number per corner
};

GENERATED_NORMALS generate_normals(const float *positions, size_t position_count, const uint32_t *corners,
                                   size_t corner_count);
