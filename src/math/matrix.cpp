/*
 * Builds and combines transforms in place on column-major matrices. Translation and scaling touch
 * only the columns they affect, while rotation builds a full matrix and goes through the general
 * product. Composition chains these steps, so its result depends on their right-multiplying order.
 * Functions that read their input while producing output gather results in a local first, which
 * lets arguments share storage.
 */
#include "math/math3d.h"

#include <cmath>

MATRIX mat_identity() { return MATRIX{}; }

void mat_multiply(MATRIX &m, const MATRIX &x) {
    // The product is gathered apart because every column of the result needs all of the old m;
    // this also lets x be m itself.
    MATRIX r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            r.m[4 * c + row] = m.m[row] * x.m[4 * c] + m.m[4 + row] * x.m[4 * c + 1] + m.m[8 + row] * x.m[4 * c + 2] +
                               m.m[12 + row] * x.m[4 * c + 3];
    m = r;
}

// Equals multiplying by a translation matrix, but only the last column can change. The offset
// passes through the existing axes: after a scale of 2, translating by x = 3 adds 6 to m[12].
void mat_translate(MATRIX &m, float x, float y, float z) {
    for (int row = 0; row < 4; row++)
        m.m[12 + row] = m.m[row] * x + m.m[4 + row] * y + m.m[8 + row] * z + m.m[12 + row];
}

void mat_rotate(MATRIX &m, float angle, float x, float y, float z) { mat_multiply(m, mat_rotation(angle, x, y, z)); }

// Scales the three axis columns and leaves the last one alone, so a translation already in m keeps
// its length.
void mat_scale(MATRIX &m, float x, float y, float z) {
    for (int row = 0; row < 4; row++) {
        m.m[row] *= x;
        m.m[4 + row] *= y;
        m.m[8 + row] *= z;
    }
}

// Turns points clockwise seen from the axis tip: the right-handed matrix of the negated angle.
MATRIX mat_rotation(float angle, float x, float y, float z) {
    VEC3 axis{x, y, z};
    // The formula needs a unit axis, so callers may pass any length. A zero axis stays zero and
    // leaves cos(angle) on the first three diagonal places.
    vec3_normalize(axis);
    const float a = axis.x, b = axis.y, g = axis.z;
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Starts as identity, so the last row and column need no writes. A quarter turn about z gives
    // m[0] = 0 and m[1] = -1, sending (1, 0, 0) to (0, -1, 0).
    MATRIX r;
    r.m[0] = t * a * a + c;
    r.m[1] = t * a * b - s * g;
    r.m[2] = t * a * g + s * b;
    r.m[4] = t * a * b + s * g;
    r.m[5] = t * b * b + c;
    r.m[6] = t * b * g - s * a;
    r.m[8] = t * a * g - s * b;
    r.m[9] = t * b * g + s * a;
    r.m[10] = t * g * g + c;
    return r;
}

// A point is scaled first, then turned about z, y and x, and moved last. With scale 2 and position
// x = 5, the point x = 1 lands at 1 * 2 + 5 = 7; scaling after the move would give 12.
MATRIX mat_compose(const VEC3 &position, const VEC3 &rotation, const VEC3 &scale) {
    MATRIX m;
    mat_translate(m, position.x, position.y, position.z);
    mat_rotate(m, rotation.x, 1, 0, 0);
    mat_rotate(m, rotation.y, 0, 1, 0);
    mat_rotate(m, rotation.z, 0, 0, 1);
    mat_scale(m, scale.x, scale.y, scale.z);
    return m;
}

void mat_transform(const MATRIX &m, const float in[4], float out[4]) {
    // The local copy allows in and out to be the same array. The fourth input weighs the
    // translation: 1 for points, 0 for directions.
    float r[4];
    for (int row = 0; row < 4; row++)
        r[row] = m.m[row] * in[0] + m.m[4 + row] * in[1] + m.m[8 + row] * in[2] + m.m[12 + row] * in[3];
    for (int i = 0; i < 4; i++) out[i] = r[i];
}

// Classical adjugate; every cofactor is formed before out is written, so in and out may alias.
bool mat_invert(const MATRIX &in, MATRIX &out) {
    const float *m = in.m;
    // Cofactors are stored already transposed, so only the division by the determinant remains.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first row of the adjugate times the first column of the input gives the determinant,
    // reusing cofactors already computed.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused. A tolerance could reject usable matrices: a uniform scale of
    // 0.001 has a determinant of about 1e-9 yet inverts well.
    if (det == 0.0f) return false;
    const float f = 1.0f / det;
    // For a uniform scale of 2, inv[0] is 4 and the determinant 8, giving 0.5.
    for (int i = 0; i < 16; i++) out.m[i] = inv[i] * f;
    return true;
}
