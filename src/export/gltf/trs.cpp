#include "export/gltf/trs.h"

#include <algorithm>
#include <cmath>

namespace {

using M3 = double[3][3]; // [row][column]

void upper_left(const MATRIX &m, M3 a) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) a[r][c] = m[4 * c + r];
}

// Rotation matrix to unit quaternion (x, y, z, w), w ≥ 0 so that equal rotations write alike.
void quaternion_of(const M3 r, float out[4]) {
    double q[4]; // x y z w
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q[3] = s / 4, q[0] = (r[2][1] - r[1][2]) / s, q[1] = (r[0][2] - r[2][0]) / s, q[2] = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q[3] = (r[2][1] - r[1][2]) / s, q[0] = s / 4, q[1] = (r[0][1] + r[1][0]) / s, q[2] = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q[3] = (r[0][2] - r[2][0]) / s, q[0] = (r[0][1] + r[1][0]) / s, q[1] = s / 4, q[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q[3] = (r[1][0] - r[0][1]) / s, q[0] = (r[0][2] + r[2][0]) / s, q[1] = (r[1][2] + r[2][1]) / s, q[2] = s / 4;
    }
    double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > 0) || !std::isfinite(length)) q[0] = q[1] = q[2] = 0, q[3] = length = 1;
    const double sign = q[3] < 0 ? -1 : 1;
    for (int i = 0; i < 4; i++) out[i] = (float)(sign * q[i] / length);
}

double determinant(const M3 a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

void cross_column(M3 a, int into, int x, int y) {
    a[0][into] = a[1][x] * a[2][y] - a[2][x] * a[1][y];
    a[1][into] = a[2][x] * a[0][y] - a[0][x] * a[2][y];
    a[2][into] = a[0][x] * a[1][y] - a[1][x] * a[0][y];
}

// Columns of unit length where they have a length; the others made to complete a right-handed
// orthonormal basis with them.
void complete_basis(M3 a, const bool known[3]) {
    const int count = known[0] + known[1] + known[2];
    if (count == 0) {
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) a[r][c] = r == c;
        return;
    }
    if (count == 1) {
        const int k = known[0] ? 0 : known[1] ? 1 : 2, b = (k + 1) % 3, c = (k + 2) % 3;
        // any unit vector not along column k
        const int axis = std::fabs(a[0][k]) < 0.9 ? 0 : 1;
        for (int r = 0; r < 3; r++) a[r][b] = r == axis;
        cross_column(a, c, k, b);
        double length = std::sqrt(a[0][c] * a[0][c] + a[1][c] * a[1][c] + a[2][c] * a[2][c]);
        for (int r = 0; r < 3; r++) a[r][c] /= length;
        cross_column(a, b, c, k);
        return;
    }
    if (count == 2) {
        const int c = !known[0] ? 0 : !known[1] ? 1 : 2;
        cross_column(a, c, (c + 1) % 3, (c + 2) % 3);
    }
}

// The symmetric matrix s as V Λ Vᵀ by Jacobi rotations; eigenvalues descending.
void eigen_symmetric(M3 s, M3 v, double lambda[3]) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) v[r][c] = r == c;
    for (int sweep = 0; sweep < 50; sweep++) {
        const double off = s[0][1] * s[0][1] + s[0][2] * s[0][2] + s[1][2] * s[1][2];
        if (off < 1e-30 * (s[0][0] * s[0][0] + s[1][1] * s[1][1] + s[2][2] * s[2][2]) || off == 0) break;
        for (int p = 0; p < 2; p++)
            for (int q = p + 1; q < 3; q++) {
                if (s[p][q] == 0) continue;
                const double theta = (s[q][q] - s[p][p]) / (2 * s[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < 3; k++) { // s <- Jᵀ s J
                    const double skp = s[k][p], skq = s[k][q];
                    s[k][p] = c * skp - sn * skq, s[k][q] = sn * skp + c * skq;
                }
                for (int k = 0; k < 3; k++) {
                    const double spk = s[p][k], sqk = s[q][k];
                    s[p][k] = c * spk - sn * sqk, s[q][k] = sn * spk + c * sqk;
                }
                for (int k = 0; k < 3; k++) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - sn * vkq, v[k][q] = sn * vkp + c * vkq;
                }
            }
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return s[a][a] > s[b][b]; });
    M3 sorted;
    for (int c = 0; c < 3; c++) {
        lambda[c] = s[order[c]][order[c]];
        for (int r = 0; r < 3; r++) sorted[r][c] = v[r][order[c]];
    }
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) v[r][c] = sorted[r][c];
}

// a = U diag(sigma) Vᵀ with U and V rotations (a reflection goes into the last sigma's sign).
void svd(const M3 a, M3 u, double sigma[3], M3 v) {
    M3 s;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) s[r][c] = a[0][r] * a[0][c] + a[1][r] * a[1][c] + a[2][r] * a[2][c];
    double lambda[3];
    eigen_symmetric(s, v, lambda);
    if (determinant(v) < 0)
        for (int r = 0; r < 3; r++) v[r][2] = -v[r][2];
    bool known[3];
    for (int c = 0; c < 3; c++) {
        sigma[c] = std::sqrt(std::max(lambda[c], 0.0));
        known[c] = sigma[c] > 1e-12 * std::max(sigma[0], 1e-30) && sigma[c] > 0;
        for (int r = 0; r < 3; r++)
            u[r][c] = known[c] ? (a[r][0] * v[0][c] + a[r][1] * v[1][c] + a[r][2] * v[2][c]) / sigma[c] : 0;
    }
    complete_basis(u, known);
    if (determinant(u) < 0) {
        for (int r = 0; r < 3; r++) u[r][2] = -u[r][2];
        sigma[2] = -sigma[2];
    }
}

double column_length(const M3 a, int c) { return std::sqrt(a[0][c] * a[0][c] + a[1][c] * a[1][c] + a[2][c] * a[2][c]); }

// Columns that are not at right angles, to a tolerance that float sources need; or not finite.
bool sheared(const M3 a) {
    double length[3];
    for (int c = 0; c < 3; c++) length[c] = column_length(a, c);
    if (!std::isfinite(length[0] + length[1] + length[2])) return true;
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++) {
            const double dot = a[0][i] * a[0][j] + a[1][i] * a[1][j] + a[2][i] * a[2][j];
            if (std::fabs(dot) > 1e-4 * length[i] * length[j]) return true;
        }
    return false;
}

bool finite(const MATRIX &m) {
    for (const float x : m.m)
        if (!std::isfinite(x)) return false;
    return true;
}

void translation_of(const MATRIX &m, TRS &out) {
    for (int i = 0; i < 3; i++) out.translation[i] = m[12 + i];
}

} // namespace

bool matrix_trs(const MATRIX &m, TRS &out) {
    out = TRS{};
    if (!finite(m)) return false;
    translation_of(m, out);
    M3 a;
    upper_left(m, a);
    double length[3];
    for (int c = 0; c < 3; c++) length[c] = column_length(a, c);
    const bool orthogonal = !sheared(a);
    const bool affine = m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1;
    if (orthogonal) {
        M3 r;
        bool known[3];
        for (int c = 0; c < 3; c++) {
            known[c] = length[c] > 0;
            for (int k = 0; k < 3; k++) r[k][c] = known[c] ? a[k][c] / length[c] : 0;
        }
        complete_basis(r, known);
        if (determinant(r) < 0) {
            for (int k = 0; k < 3; k++) r[k][0] = -r[k][0];
            length[0] = -length[0];
        }
        quaternion_of(r, out.rotation);
        for (int c = 0; c < 3; c++) out.scale[c] = (float)length[c];
        return affine;
    }
    // Nearest: the rotation U Vᵀ of the polar decomposition, the scales along its axes.
    M3 u, v, r;
    double sigma[3];
    svd(a, u, sigma, v);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = u[i][0] * v[j][0] + u[i][1] * v[j][1] + u[i][2] * v[j][2];
    quaternion_of(r, out.rotation);
    for (int c = 0; c < 3; c++) // (Rᵀ A)_cc
        out.scale[c] = (float)(r[0][c] * a[0][c] + r[1][c] * a[1][c] + r[2][c] * a[2][c]);
    return false;
}

TRS_SPLIT matrix_split(const MATRIX &m) {
    TRS_SPLIT out;
    M3 a, u, v, vt;
    upper_left(m, a);
    // A projective row alone is dropped: only shear needs the second node.
    if (matrix_trs(m, out.outer) || !finite(m) || !sheared(a)) return out;
    double sigma[3];
    svd(a, u, sigma, v);
    quaternion_of(u, out.outer.rotation);
    for (int c = 0; c < 3; c++) out.outer.scale[c] = (float)sigma[c];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) vt[r][c] = v[c][r];
    quaternion_of(vt, out.inner_rotation);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out.inner_inverse[4 * c + r] = (float)v[r][c];
    out.split = true;
    return out;
}
