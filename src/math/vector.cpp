/*
 * Vector helpers, and a quaternion builder that relies on the same normalization for its axis.
 */
#include "math/math3d.h"

#include <cmath>

void vec3_normalize(VEC3 &v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) {
        v = VEC3{};
        return;
    }
    v.x /= length;
    v.y /= length;
    v.z /= length;
}

VEC3 vec3_cross(const VEC3 &a, const VEC3 &b) {
    return VEC3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec3_dot(const VEC3 &a, const VEC3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

QUAT quat_from_axis_angle(float angle, float x, float y, float z) {
    VEC3 axis{x, y, z};
    vec3_normalize(axis);
    // A quaternion holds half the angle: a half turn about z gives w near 0 and z = 1.
    const float h = angle * 0.5f, s = std::sin(h);
    QUAT q{std::cos(h), axis.x * s, axis.y * s, axis.z * s};
    // Dividing by the length removes rounding drift. A zero axis leaves only w, which becomes 1 or
    // -1: no turn.
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q.w /= length;
    q.x /= length;
    q.y /= length;
    q.z /= length;
    return q;
}
