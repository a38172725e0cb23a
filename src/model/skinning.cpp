#include "model/skinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/model.h"

// What one influence does to a bind-pose vertex, formed once per pose: the position map
// pose * inverse_bind * bind_shape and the normal map pose3 * inverse_bind_rotation * bind_shape3.
// Each of the three matrices acts as an affine map: the vertex's w is 1 again after every step, so
// their fourth rows take no part. Both maps are kept side by side as columns of eight lanes, the
// position's four (the fourth unused) then the normal's, so that one vector product serves both:
// x, y, z and the translation against the lanes' (x x x x nx nx nx nx), (y ... ny), (z ... nz) and 1.
// The normal has no translation: its lanes there hold -0, which added to any number leaves it as
// it is, sign of zero included, so each lane sees the same operations in the same order as a
// position and a normal transformed apart.
typedef float LANES __attribute__((vector_size(32)));
struct SKIN_MATRIX {
    LANES column[4]; // x, y, z, translation
};

// Upper-left 3 x 3 of a column-major 4 x 4 matrix, column-major.
static void upper_left(const MATRIX &m, double out[9]) {
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) out[3 * c + r] = m[4 * c + r];
}

// The matrix with its fourth row replaced by (0, 0, 0, 1).
static void affine(const MATRIX &m, double out[16]) {
    for (int i = 0; i < 16; i++) out[i] = m[i];
    out[3] = out[7] = out[11] = 0;
    out[15] = 1;
}

static void product3(const double a[9], const double b[9], double out[9]) {
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            out[3 * c + r] = a[r] * b[3 * c] + a[3 + r] * b[3 * c + 1] + a[6 + r] * b[3 * c + 2];
}

static void product4(const double a[16], const double b[16], double out[16]) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            out[4 * c + r] =
                a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
}

// A map that adds nothing: a joint number with no joint in the table.
static SKIN_MATRIX no_influence() {
    SKIN_MATRIX s{};
    for (int r = 4; r < 8; r++) s.column[3][r] = -0.0f;
    return s;
}

static SKIN_MATRIX bind_shape_only(const MATRIX &bind_shape) {
    SKIN_MATRIX s = no_influence();
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++) s.column[c][r] = bind_shape[4 * c + r];
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) s.column[c][4 + r] = bind_shape[4 * c + r];
    return s;
}

static SKIN_MATRIX joint_skin_matrix(const JOINT &joint, const MATRIX &bind_shape) {
    double pose[16], inverse_bind[16], bind[16], pose_inverse[16], position[16];
    affine(joint.pose_matrix, pose);
    affine(joint.inverse_bind_matrix, inverse_bind);
    affine(bind_shape, bind);
    product4(pose, inverse_bind, pose_inverse);
    product4(pose_inverse, bind, position);
    SKIN_MATRIX s = no_influence();
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++) s.column[c][r] = (float)position[4 * c + r];
    double pose3[9], bind3[9], rotation[9], pose_rotation[9], normal[9];
    upper_left(joint.pose_matrix, pose3);
    upper_left(bind_shape, bind3);
    for (int i = 0; i < 9; i++) rotation[i] = joint.inverse_bind_rotation[i];
    product3(pose3, rotation, pose_rotation);
    product3(pose_rotation, bind3, normal);
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) s.column[c][4 + r] = (float)normal[3 * c + r];
    return s;
}

// Entry 0 is the bind shape alone (joint number -1); entry j + 1 is joint j. A joint number with no
// joint in the table maps nothing, so its influence adds zero.
static std::vector<SKIN_MATRIX> skin_matrices;

static void build_skin_matrices(const SKELETON &skeleton) {
    skin_matrices.resize((size_t)skeleton.joint_count + 1);
    skin_matrices[0] = bind_shape_only(skeleton.bind_shape_matrix);
    for (uint32_t j = 0; j < skeleton.joint_count; j++)
        skin_matrices[j + 1] = skeleton.joints[j] ? joint_skin_matrix(*skeleton.joints[j], skeleton.bind_shape_matrix)
                                                  : no_influence();
}

// Eight-lane vectors are two SSE registers on the x86-64 baseline and one with AVX2, chosen when
// the program starts. AVX2 brings no fused multiply-add (that is FMA's own flag), so both versions
// round every product and sum alike and write the same bytes.
__attribute__((target_clones("avx2", "default"))) static void
skin_vertices(const SKIN_MATRIX *table, float joint_limit, const VERTEX *source, VERTEX *target, uint32_t count) {
    for (uint32_t v = 0; v < count; v++) {
        const VERTEX &in = source[v];
        const float x = in.position[0], y = in.position[1], z = in.position[2];
        const float nx = in.normal[0], ny = in.normal[1], nz = in.normal[2];
        const LANES along_x = {x, x, x, x, nx, nx, nx, nx}, along_y = {y, y, y, y, ny, ny, ny, ny},
                    along_z = {z, z, z, z, nz, nz, nz, nz};
        LANES sum = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < MAX_INFLUENCES; k++) {
            const float w = in.joint_weights[k], joint = in.joint_indices[k];
            // Truncation towards zero: numbers in (-2, -1] name the bind shape, (-1, count) a joint.
            if (!(w > 0) || !(joint > -2.0f && joint < joint_limit)) continue;
            const SKIN_MATRIX &s = table[(int)joint + 1];
            sum += w * (s.column[0] * along_x + s.column[1] * along_y + s.column[2] * along_z + s.column[3]);
        }
        VERTEX &out = target[v];
        out.position[0] = sum[0];
        out.position[1] = sum[1];
        out.position[2] = sum[2];
        out.position[3] = 1;
        const float length = std::sqrt(sum[4] * sum[4] + sum[5] * sum[5] + sum[6] * sum[6]);
        if (length == 0) {
            out.normal[0] = out.normal[1] = out.normal[2] = 0;
        } else {
            const LANES unit = sum / length; // one division for the three components
            out.normal[0] = unit[4];
            out.normal[1] = unit[5];
            out.normal[2] = unit[6];
        }
    }
}

void skin_on_cpu(MODEL3D *model) {
    MESH *mesh = model->mesh;
    if (!mesh || !model->skeleton) return;
    build_skin_matrices(*model->skeleton);
    const uint32_t count = std::min(mesh->drawable_vertices.count, mesh->bind_vertices.count);
    mesh->bounds_stale = true;
    skin_vertices(skin_matrices.data(), (float)model->skeleton->joint_count, mesh->bind_vertices.data,
                  mesh->drawable_vertices.data, count);
}

void model_set_cpu_skinning(MODEL3D *model, bool on) {
    MESH *mesh = model->mesh;
    if (model->cpu_skinning != on && mesh && mesh->skinned) {
        if (on) {
            skin_on_cpu(model);
        } else {
            const uint32_t count = std::min(mesh->drawable_vertices.count, mesh->bind_vertices.count);
            if (count) memcpy(mesh->drawable_vertices.data, mesh->bind_vertices.data, count * sizeof(VERTEX));
            mesh->bounds_stale = true;
        }
        mesh->drawable_vertices.upload_pending = true;
    }
    model->cpu_skinning = on;
    for (ACTOR *child = model->children; child; child = child->next)
        model_set_cpu_skinning(static_cast<MODEL3D *>(child), on);
}
