// Vector arithmetic on the engine's VEC3 for the generator's geometry.
#pragma once
#include <cmath>

#include "math/math3d.h"

// Componentwise arithmetic on VEC3 passed by value, so no operand is changed, plus transforms that
// widen a vector to four floats for mat_transform and keep the first three results.
inline VEC3 operator+(VEC3 a, VEC3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VEC3 operator-(VEC3 a, VEC3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VEC3 operator*(VEC3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline VEC3 operator*(float s, VEC3 a) { return a * s; }
inline float length(VEC3 a) { return std::sqrt(vec3_dot(a, a)); }
inline VEC3 normalized(VEC3 a) {
    vec3_normalize(a);
    return a;
}
// t outside 0 to 1 extrapolates along the line through a and b.
inline VEC3 lerp(VEC3 a, VEC3 b, float t) { return a + (b - a) * t; }
// The fourth coordinate 1 lets the translation act; the fourth result is dropped without a divide,
// so m should be affine.
inline VEC3 transform_point(const MATRIX &m, VEC3 p) {
    const float in[4] = {p.x, p.y, p.z, 1};
    float out[4];
    mat_transform(m, in, out);
    return {out[0], out[1], out[2]};
}
// The fourth coordinate 0 leaves translation out; scale in m still changes the length.
inline VEC3 transform_direction(const MATRIX &m, VEC3 d) {
    const float in[4] = {d.x, d.y, d.z, 0};
    float out[4];
    mat_transform(m, in, out);
    return {out[0], out[1], out[2]};
}
