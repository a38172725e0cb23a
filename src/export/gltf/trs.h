// Local matrices as glTF's translation, rotation and scale. A matrix with shear is no TRS: it is
// written as two nodes, the outer with translation, rotation and scale, the inner with a second
// rotation (the singular value decomposition A = U Σ Vᵀ of its upper 3 × 3), whose product is the
// matrix; a key matrix, which one node's channels must carry, is written as the nearest TRS.
// A projective bottom row is dropped (glTF has none).
#pragma once
#include "math/math3d.h"

struct TRS {
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    float scale[3] = {1, 1, 1};
};

struct TRS_SPLIT {
    TRS outer;
    bool split = false;                     // the matrix has shear: an inner node carries inner_rotation
    float inner_rotation[4] = {0, 0, 0, 1}; // Vᵀ
    MATRIX inner_inverse;                   // V: what a key for the outer node is multiplied by
};

// The matrix's TRS; false when it has shear or a projective row, out then the nearest TRS.
bool matrix_trs(const MATRIX &m, TRS &out);
TRS_SPLIT matrix_split(const MATRIX &m);
