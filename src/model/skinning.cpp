#include "model/skinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/model.h"
#include "model/skinning_local.h"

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

// Entry 0 is the bind shape alone (joint number -1); entry j + 1 is joint j.
static void build_skin_matrices(const SKELETON &skeleton, SKIN_MATRIX *table) {
    table[0] = bind_shape_only(skeleton.bind_shape_matrix);
    for (uint32_t j = 0; j < skeleton.joint_count; j++)
        table[j + 1] =
            skeleton.joints[j] ? joint_skin_matrix(*skeleton.joints[j], skeleton.bind_shape_matrix) : no_influence();
}

typedef int32_t INT_LANES __attribute__((vector_size(32)));
typedef float QUAD __attribute__((vector_size(16)));
typedef int32_t INT_QUAD __attribute__((vector_size(16)));

// One vertex at a time, position and normal side by side in eight lanes: for processors without
// AVX-512, for large skeletons and for the vertices after the last whole sixteen. Eight-lane
// vectors are two SSE registers on the x86-64 baseline and one with AVX2, chosen when the program
// starts. AVX2 brings no fused multiply-add (that is FMA's own flag, and the file is built without
// contraction), so both versions round every product and sum alike and write the same bytes.
// A skipped influence reads entry 0 and its result is dropped, so the four run without branches;
// the sum is kept as it was rather than given a zero product (which could turn a -0 sum into +0,
// or into NaN beside an infinite coordinate).
__attribute__((target_clones("avx2", "default"))) static void
skin_vertices(const SKIN_MATRIX *table, float joint_limit, const VERTEX *source, VERTEX *target, uint32_t count) {
    for (uint32_t v = 0; v < count; v++) {
        const VERTEX &in = source[v];
        LANES head; // position (x, y, z, w), normal (x, y, z), then uv0's first number
        memcpy(&head, in.position, sizeof head);
        const LANES along_x = __builtin_shufflevector(head, head, 0, 0, 0, 0, 4, 4, 4, 4);
        const LANES along_y = __builtin_shufflevector(head, head, 1, 1, 1, 1, 5, 5, 5, 5);
        const LANES along_z = __builtin_shufflevector(head, head, 2, 2, 2, 2, 6, 6, 6, 6);
        QUAD joints, weights;
        memcpy(&joints, in.joint_indices, sizeof joints);
        memcpy(&weights, in.joint_weights, sizeof weights);
        // Truncation towards zero: numbers in (-2, -1] name the bind shape, (-1, limit) a joint.
        const INT_QUAD used = (weights > 0) & (joints > -2.0f) & (joints < joint_limit);
        const INT_QUAD entry = __builtin_convertvector(used ? joints : -1.0f, INT_QUAD) + 1;
        LANES sum = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < MAX_INFLUENCES; k++) {
            const SKIN_MATRIX &s = table[entry[k]];
            const LANES added = sum + weights[k] * (s.column[0] * along_x + s.column[1] * along_y +
                                                    s.column[2] * along_z + s.column[3]);
            sum = (INT_LANES{} + used[k]) ? added : sum;
        }
        const float length = std::sqrt(sum[4] * sum[4] + sum[5] * sum[5] + sum[6] * sum[6]);
        const LANES unit = sum / length; // one division for the three components
        const QUAD position = {sum[0], sum[1], sum[2], 1};
        const QUAD normal = length == 0 ? QUAD{1, 0, 0, 0} : QUAD{1, unit[4], unit[5], unit[6]};
        // Position and normal are the vertex's first seven numbers: two overlapping stores of four
        // write them (the w of 1 twice) without touching uv0 behind them.
        memcpy(target[v].position, &position, sizeof position);
        memcpy(&target[v].position[3], &normal, sizeof normal);
    }
}

// Tables up to this size live on the stack; a larger skeleton's table is allocated for the call.
constexpr uint32_t STACK_SKIN_MATRICES = 64;

void skin_on_cpu(MODEL3D *model) {
    MESH *mesh = model->mesh;
    if (!mesh || !model->skeleton) return;
    const SKELETON &skeleton = *model->skeleton;
    SKIN_MATRIX stack_table[STACK_SKIN_MATRICES];
    std::vector<SKIN_MATRIX> heap_table;
    SKIN_MATRIX *table = stack_table;
    if (skeleton.joint_count >= STACK_SKIN_MATRICES) {
        heap_table.resize((size_t)skeleton.joint_count + 1);
        table = heap_table.data();
    }
    build_skin_matrices(skeleton, table);
    const uint32_t count = std::min(mesh->drawable_vertices.count, mesh->bind_vertices.count);
    mesh->bounds_stale = true;
    const VERTEX *source = mesh->bind_vertices.data;
    VERTEX *target = mesh->drawable_vertices.data;
    const uint32_t done = skin_vertices_by_sixteen(table, skeleton.joint_count + 1, source, target, count);
    skin_vertices(table, (float)skeleton.joint_count, source + done, target + done, count - done);
}

void model_set_cpu_skinning(MODEL3D *root, bool on) {
    model_walk(root, [on](MODEL3D *model) {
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
        return true;
    });
}
