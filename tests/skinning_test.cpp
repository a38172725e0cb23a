#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "matrix_compare.h"
#include "gpu/state_cache.h"
#include "gpu/buffers.h"
#include "render/model_upload.h"
#include "model/model.h"
#include "model/skinning.h"
#include "render/frame.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/skin_uniforms.h"
#include "render/render_world.h"

namespace {

MATRIX translation(float x, float y, float z) {
    MATRIX m;
    mat_translate(m, x, y, z);
    return m;
}

void fill_inverse_bind_rotation(JOINT *joint) {
    const int elements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; i++) joint->inverse_bind_rotation[i] = joint->inverse_bind_matrix[elements[i]];
}

// A skinned node with `vertices` vertices and `joints` joints in its table (all roots). The
// buffers hold CPU copies only: no GL is needed to skin.
std::unique_ptr<MODEL3D> skinned_model(uint32_t vertices, uint32_t joints) {
    auto model = std::make_unique<MODEL3D>();
    model_init(model.get(), nullptr);
    model->mesh = new MESH;
    model->mesh->skinned = true;
    for (VERTEXBUFFER *buffer : {&model->mesh->bind_vertices, &model->mesh->drawable_vertices}) {
        buffer->data = (VERTEX *)calloc(vertices, sizeof(VERTEX));
        buffer->capacity = vertices * (uint32_t)sizeof(VERTEX);
        buffer->count = vertices;
    }
    model->skeleton = new SKELETON;
    skeleton_init(model->skeleton, joints);
    for (uint32_t j = 0; j < joints; j++) {
        model->skeleton->joints[j] = new JOINT;
        model->skeleton->joints[j]->index = (int32_t)j;
        fill_inverse_bind_rotation(model->skeleton->joints[j]);
        skeleton_add_root(model->skeleton)->joint = model->skeleton->joints[j];
    }
    return model;
}

void expect_near3(const float *actual, const float *expected, const char *what, int line) {
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " " << i << ", case at line " << line;
}

} // namespace

TEST(SkinOnCpu, Influences) {
    struct {
        int line;
        float joints[4];
        float weights[4];
        float position[3];
        float normal[3];
    } cases[] = {
        // Joint 0 has identity matrices: position kept, normal normalised.
        {__LINE__, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 3}, {1, 0, 0}},
        // Half bind shape, half joint 1 (moves by 2 along x): moves by 1.
        {__LINE__, {-1, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {2, 2, 3}, {1, 0, 0}},
        // No weight at all: the origin and a zero normal.
        {__LINE__, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // Joint numbers are truncated: 1.9 is joint 1, -1.5 the bind shape.
        {__LINE__, {1.9f, 0, 0, 0}, {1, 0, 0, 0}, {3, 2, 3}, {1, 0, 0}},
        {__LINE__, {-1.5f, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 3}, {1, 0, 0}},
        // Weights are not renormalised: a total of one half shrinks the vertex towards the origin.
        {__LINE__, {1, 1, 0, 0}, {0.25f, 0.25f, 0, 0}, {1.5f, 1, 1.5f}, {1, 0, 0}},
        // Negative weights are skipped, like zero ones.
        {__LINE__, {1, -1, 0, 0}, {1, -1, 0, 0}, {3, 2, 3}, {1, 0, 0}},
        // Joint 2 turns a quarter about z around the point (1, 0, 0), where its inverse bind matrix moves it.
        {__LINE__, {2, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 3}, {0, -1, 0}},
        // A joint number the skeleton does not have adds nothing instead of reading past the table.
        {__LINE__, {7, -1, 0, 0}, {1, 0.5f, 0, 0}, {0.5f, 1, 1.5f}, {1, 0, 0}},
    };
    for (const auto &c : cases) {
        auto model = skinned_model(1, 3);
        model->skeleton->joints[1]->pose_matrix = translation(2, 0, 0);
        JOINT *turned = model->skeleton->joints[2];
        turned->pose_matrix = mat_rotation(1.5707963f, 0, 0, 1); // points turn clockwise: (1,0,0) to (0,-1,0)
        turned->inverse_bind_matrix = translation(-1, 0, 0);
        fill_inverse_bind_rotation(turned);

        VERTEX &in = model->mesh->bind_vertices.data[0];
        const float position[4] = {1, 2, 3, 7}, normal[3] = {2, 0, 0};
        std::copy(position, position + 4, in.position);
        std::copy(normal, normal + 3, in.normal);
        std::copy(c.joints, c.joints + 4, in.joint_indices);
        std::copy(c.weights, c.weights + 4, in.joint_weights);
        VERTEX &out = model->mesh->drawable_vertices.data[0];
        out.uv0[0] = 0.25f;
        out.joint_weights[3] = 9;

        skin_on_cpu(model.get());
        expect_near3(out.position, c.position, "position", c.line);
        EXPECT_EQ(out.position[3], 1);
        expect_near3(out.normal, c.normal, "normal", c.line);
        EXPECT_EQ(out.uv0[0], 0.25f) << "only positions and normals are written";
        EXPECT_EQ(out.joint_weights[3], 9);
    }
}

TEST(SkinOnCpu, BindShapeComesFirst) {
    auto model = skinned_model(1, 1);
    mat_scale(model->skeleton->bind_shape_matrix, 2, 2, 2);
    mat_rotate(model->skeleton->bind_shape_matrix, 1.5707963f, 0, 0, 1);
    model->skeleton->joints[0]->pose_matrix = translation(0, 0, 10);
    VERTEX &in = model->mesh->bind_vertices.data[0];
    in.position[0] = 1;
    in.normal[0] = 1;
    in.joint_weights[0] = 1;
    skin_on_cpu(model.get());
    const VERTEX &out = model->mesh->drawable_vertices.data[0];
    const float position[3] = {0, -2, 10}, normal[3] = {0, -1, 0};
    expect_near3(out.position, position, "position", __LINE__);
    expect_near3(out.normal, normal, "normal", __LINE__);
}

// Matrices whose fourth rows are not (0, 0, 0, 1) still act as affine maps: w is 1 after every step.
// Bind shape: +1 in x; inverse bind: +2 in y; pose: doubles. (1, 2, 3) goes to (2, 2, 3), then
// (2, 4, 3), then (4, 8, 6).
TEST(SkinOnCpu, FourthRowsTakeNoPart) {
    struct {
        int line;
        float joints[2];
        float weights[2];
        float position[3];
    } cases[] = {
        {__LINE__, {0, 0}, {1, 0}, {4, 8, 6}},
        {__LINE__, {-1, 0}, {1, 0}, {2, 2, 3}},
        {__LINE__, {-1, 0}, {0.5f, 0.5f}, {3, 5, 4.5f}},
    };
    for (const auto &c : cases) {
        auto model = skinned_model(1, 1);
        MATRIX &bind_shape = model->skeleton->bind_shape_matrix;
        bind_shape = translation(1, 0, 0);
        bind_shape[3] = 0.5f; // row 3, column 0
        bind_shape[15] = 2;
        JOINT *joint = model->skeleton->joints[0];
        joint->inverse_bind_matrix = translation(0, 2, 0);
        joint->inverse_bind_matrix[7] = 0.25f;
        joint->inverse_bind_matrix[15] = 3;
        joint->pose_matrix[0] = joint->pose_matrix[5] = joint->pose_matrix[10] = 2;
        joint->pose_matrix[11] = 1;
        joint->pose_matrix[15] = 5;
        VERTEX &in = model->mesh->bind_vertices.data[0];
        const float position[3] = {1, 2, 3};
        std::copy(position, position + 3, in.position);
        in.normal[2] = 1;
        std::copy(c.joints, c.joints + 2, in.joint_indices);
        std::copy(c.weights, c.weights + 2, in.joint_weights);
        skin_on_cpu(model.get());
        const VERTEX &out = model->mesh->drawable_vertices.data[0];
        const float normal[3] = {0, 0, 1};
        expect_near3(out.position, c.position, "position", c.line);
        expect_near3(out.normal, normal, "normal", c.line);
    }
}

// The deformation spelled out step by step, one matrix at a time.
static void reference_skin(const SKELETON &skeleton, const VERTEX &in, float position[3], float normal[3]) {
    const MATRIX &b = skeleton.bind_shape_matrix;
    float p[4], n[4];
    const float p_in[4] = {in.position[0], in.position[1], in.position[2], 1};
    const float n_in[4] = {in.normal[0], in.normal[1], in.normal[2], 0};
    mat_transform(b, p_in, p);
    mat_transform(b, n_in, n);
    p[3] = 1;
    n[3] = 0;
    float acc[3] = {0, 0, 0}, nacc[3] = {0, 0, 0};
    for (int k = 0; k < 4; k++) {
        const float w = in.joint_weights[k];
        const int j = (int)in.joint_indices[k];
        if (!(w > 0)) continue;
        float r[4], nr[4];
        if (j == -1) {
            std::copy(p, p + 4, r);
            std::copy(n, n + 4, nr);
        } else {
            const JOINT &joint = *skeleton.joints[j];
            float q[4], nq[4] = {0, 0, 0, 0};
            mat_transform(joint.inverse_bind_matrix, p, q);
            q[3] = 1;
            mat_transform(joint.pose_matrix, q, r);
            const float *rot = joint.inverse_bind_rotation;
            for (int row = 0; row < 3; row++) nq[row] = rot[row] * n[0] + rot[3 + row] * n[1] + rot[6 + row] * n[2];
            mat_transform(joint.pose_matrix, nq, nr);
        }
        for (int i = 0; i < 3; i++) {
            acc[i] += w * r[i];
            nacc[i] += w * nr[i];
        }
    }
    const float length = std::sqrt(nacc[0] * nacc[0] + nacc[1] * nacc[1] + nacc[2] * nacc[2]);
    for (int i = 0; i < 3; i++) {
        position[i] = acc[i];
        normal[i] = length == 0 ? 0 : nacc[i] / length;
    }
}

TEST(SkinOnCpu, AgreesWithTheStepwiseArithmetic) {
    const uint32_t vertices = 500, joints = 6;
    auto model = skinned_model(vertices, joints);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    auto random_matrix = [&] {
        MATRIX m =
            mat_compose({unit(rng) * 5, unit(rng) * 5, unit(rng) * 5}, {unit(rng) * 3, unit(rng) * 3, unit(rng) * 3},
                        {1 + unit(rng) * 0.5f, 1 + unit(rng) * 0.5f, 1 + unit(rng) * 0.5f});
        return m;
    };
    model->skeleton->bind_shape_matrix = random_matrix();
    for (uint32_t j = 0; j < joints; j++) {
        JOINT *joint = model->skeleton->joints[j];
        joint->pose_matrix = random_matrix();
        mat_invert(random_matrix(), joint->inverse_bind_matrix);
        fill_inverse_bind_rotation(joint);
    }
    for (uint32_t v = 0; v < vertices; v++) {
        VERTEX &in = model->mesh->bind_vertices.data[v];
        for (int i = 0; i < 3; i++) {
            in.position[i] = unit(rng) * 10;
            in.normal[i] = unit(rng);
        }
        for (int k = 0; k < 4; k++) {
            in.joint_indices[k] = (float)((int)(rng() % (joints + 1)) - 1);
            in.joint_weights[k] = (unit(rng) + 1) / 2;
        }
    }
    skin_on_cpu(model.get());
    for (uint32_t v = 0; v < vertices; v++) {
        float position[3], normal[3];
        reference_skin(*model->skeleton, model->mesh->bind_vertices.data[v], position, normal);
        const VERTEX &out = model->mesh->drawable_vertices.data[v];
        for (int i = 0; i < 3; i++) {
            ASSERT_NEAR(out.position[i], position[i], 1e-4f * (1 + std::fabs(position[i]))) << "vertex " << v;
            ASSERT_NEAR(out.normal[i], normal[i], 1e-4f) << "vertex " << v;
        }
    }
}

// A map whose products are exact in float: small whole numbers, a few of them halves. Composed in
// any order they give the same numbers, so the reference below needs no particular way of composing
// them, only the per-vertex order of operations. None is zero: a product of zeros can come out -0
// one way and +0 another, and the maps must equal each other to the bit where the engine finds
// the normal map to be the position map's upper 3 x 3.
static MATRIX exact_map(std::mt19937 &rng) {
    MATRIX m;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++) {
            const int whole = (int)(rng() % 6) - 3;
            m[4 * c + r] = (float)(whole < 0 ? whole : whole + 1) * (rng() % 4 ? 1 : 0.5f);
        }
    return m;
}

// Column-major n x n product; exact for the maps above.
static void product(const float *a, const float *b, float *out, int n) {
    for (int c = 0; c < n; c++)
        for (int r = 0; r < n; r++) {
            float v = 0;
            for (int i = 0; i < n; i++) v += a[n * i + r] * b[n * c + i];
            out[n * c + r] = v;
        }
}

struct REFERENCE_MAP {
    float position[16]; // column-major, fourth row unused
    float normal[9];
};

// The arithmetic every kernel must do for one vertex, one scalar operation at a time in its order.
static void reference_vertex(const std::vector<REFERENCE_MAP> &maps, const VERTEX &in, float out[7]) {
    float sum[6] = {0, 0, 0, 0, 0, 0};
    const float limit = (float)(maps.size() - 1);
    for (int k = 0; k < 4; k++) {
        const float w = in.joint_weights[k], j = in.joint_indices[k];
        if (!(w > 0) || !(j > -2.0f && j < limit)) continue;
        const REFERENCE_MAP &m = maps[(size_t)((int)j + 1)];
        for (int r = 0; r < 3; r++) {
            float t = m.position[r] * in.position[0];
            t = t + m.position[4 + r] * in.position[1];
            t = t + m.position[8 + r] * in.position[2];
            t = t + m.position[12 + r];
            sum[r] = sum[r] + w * t;
            float n = m.normal[r] * in.normal[0];
            n = n + m.normal[3 + r] * in.normal[1];
            n = n + m.normal[6 + r] * in.normal[2];
            sum[3 + r] = sum[3 + r] + w * n;
        }
    }
    float squares = sum[3] * sum[3];
    squares = squares + sum[4] * sum[4];
    squares = squares + sum[5] * sum[5];
    const float length = std::sqrt(squares);
    for (int r = 0; r < 3; r++) {
        out[r] = sum[r];
        out[4 + r] = length == 0 ? 0 : sum[3 + r] / length;
    }
    out[3] = 1;
}

// Bit for bit against the reference, for skeletons small enough for one table register, for the
// widest table kept in registers and past it, and for vertex counts on either side of the lane
// widths; with each normal map the position map's upper 3 x 3 (every loader's inverse bind
// rotation is its matrix's upper-left) and with one joint's rotation of its own, which parts them.
// The vertices mix every case an influence can be: weights summing to one, zero and negative
// weights, the bind shape (-1), joint numbers past the table, below -1 and NaN, and zero normals.
TEST(SkinOnCpu, EveryVertexMatchesTheScalarArithmeticBitForBit) {
    const float NaN = std::nanf("");
    const float odd_joints[] = {-1, -1.5f, -2, -7, 1e9f, NaN, -0.0f};
    const float odd_weights[] = {0, -0.0f, -0.25f, NaN, 1e-40f};
    for (bool own_rotation : {false, true})
        for (uint32_t joints : {3u, 40u, 60u})
            for (uint32_t vertices : {1u, 7u, 16u, 53u, 300u}) {
                SCOPED_TRACE(testing::Message() << joints << " joints, " << vertices << " vertices"
                                                << (own_rotation ? ", a rotation of its own" : ""));
                auto model = skinned_model(vertices, joints);
                std::mt19937 rng(joints * 1000 + vertices);
                std::uniform_real_distribution<float> unit(-1, 1);
                SKELETON &skeleton = *model->skeleton;
                skeleton.bind_shape_matrix = exact_map(rng);
                for (uint32_t j = 0; j < joints; j++) {
                    skeleton.joints[j]->pose_matrix = exact_map(rng);
                    skeleton.joints[j]->inverse_bind_matrix = exact_map(rng);
                    fill_inverse_bind_rotation(skeleton.joints[j]);
                }
                if (own_rotation) skeleton.joints[joints - 1]->inverse_bind_rotation[4] += 1;
                std::vector<REFERENCE_MAP> maps(joints + 1);
                const float *bind = skeleton.bind_shape_matrix.m;
                float bind3[9];
                for (int c = 0; c < 3; c++)
                    for (int r = 0; r < 3; r++) bind3[3 * c + r] = bind[4 * c + r];
                std::copy(bind, bind + 16, maps[0].position);
                std::copy(bind3, bind3 + 9, maps[0].normal);
                for (uint32_t j = 0; j < joints; j++) {
                    const JOINT &joint = *skeleton.joints[j];
                    float pose_inverse[16], pose3[9], pose_rotation[9];
                    product(joint.pose_matrix.m, joint.inverse_bind_matrix.m, pose_inverse, 4);
                    product(pose_inverse, bind, maps[j + 1].position, 4);
                    for (int c = 0; c < 3; c++)
                        for (int r = 0; r < 3; r++) pose3[3 * c + r] = joint.pose_matrix[4 * c + r];
                    product(pose3, joint.inverse_bind_rotation, pose_rotation, 3);
                    product(pose_rotation, bind3, maps[j + 1].normal, 3);
                }

                for (uint32_t v = 0; v < vertices; v++) {
                    VERTEX &in = model->mesh->bind_vertices.data[v];
                    for (int i = 0; i < 3; i++) {
                        in.position[i] = unit(rng) * 10;
                        in.normal[i] = v % 11 == 3 ? 0 : unit(rng);
                    }
                    in.position[3] = 1;
                    float total = 0;
                    for (int k = 0; k < 4; k++) {
                        in.joint_indices[k] = (float)((int)(rng() % (joints + 1)) - 1) + (rng() % 4 ? 0 : 0.5f);
                        in.joint_weights[k] = rng() % 5 ? (unit(rng) + 1) / 2 : 0;
                        total += in.joint_weights[k];
                    }
                    if (total > 0 && v % 2)
                        for (int k = 0; k < 4; k++) in.joint_weights[k] /= total;
                    if (v % 5 == 1) in.joint_indices[rng() % 4] = odd_joints[rng() % 7];
                    if (v % 7 == 2) in.joint_weights[rng() % 4] = odd_weights[rng() % 5];
                    VERTEX &out = model->mesh->drawable_vertices.data[v];
                    out.uv0[0] = (float)v;
                    out.joint_weights[3] = -(float)v;
                }
                skin_on_cpu(model.get());
                for (uint32_t v = 0; v < vertices; v++) {
                    float expected[7];
                    reference_vertex(maps, model->mesh->bind_vertices.data[v], expected);
                    const VERTEX &out = model->mesh->drawable_vertices.data[v];
                    ASSERT_EQ(memcmp(out.position, expected, sizeof expected), 0)
                        << "vertex " << v << ": (" << out.position[0] << ", " << out.position[1] << ", "
                        << out.position[2] << ") normal (" << out.normal[0] << ", " << out.normal[1] << ", "
                        << out.normal[2] << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2]
                        << ") normal (" << expected[4] << ", " << expected[5] << ", " << expected[6] << ")";
                    ASSERT_EQ(out.uv0[0], (float)v) << "vertex " << v << ": only positions and normals are written";
                    ASSERT_EQ(out.joint_weights[3], -(float)v) << "vertex " << v;
                }
            }
}

TEST(CpuSkinningSwitch, OffRestoresTheBindPoseAndOnDeformsAgain) {
    auto model = skinned_model(1, 1);
    model->skeleton->joints[0]->pose_matrix = translation(0, 5, 0);
    VERTEX &in = model->mesh->bind_vertices.data[0];
    in.position[0] = 1;
    in.position[3] = 1;
    in.joint_weights[0] = 1;
    const VERTEX &out = model->mesh->drawable_vertices.data[0];
    skin_on_cpu(model.get());
    ASSERT_EQ(out.position[1], 5);

    MODEL3D *child = model_add_child(model.get());
    model_set_cpu_skinning(model.get(), false);
    EXPECT_FALSE(model->cpu_skinning);
    EXPECT_FALSE(child->cpu_skinning);
    EXPECT_EQ(out.position[0], 1);
    EXPECT_EQ(out.position[1], 0);
    EXPECT_EQ(out.joint_weights[0], 1) << "the skinned program reads the influences from the drawable copy";

    model_set_cpu_skinning(model.get(), true);
    EXPECT_TRUE(child->cpu_skinning);
    EXPECT_EQ(out.position[1], 5);
}

class GpuSkinning : public GL_TEST {};

static void expect_uniform(SHADER_PROGRAM *program, const char *name, const MATRIX &expected) {
    MATRIX value;
    const GLint location = glGetUniformLocation(program->program, name);
    ASSERT_NE(location, -1) << name;
    glGetUniformfv(program->program, location, value.m);
    SCOPED_TRACE(name);
    expect_matrix_near(expected, value);
}

TEST_F(GpuSkinning, UniformsReachTheFirstFortyJoints) {
    ASSERT_TRUE(skinned_mesh_program && skinned_mesh_program->linked) << skinned_mesh_program->link_log;
    // A hub joint numbered 45 (past the arrays) holds joints 0 to 44 as children; a second root
    // numbered -1 has no slot either.
    const uint32_t joints = 45;
    SKELETON skeleton;
    skeleton_init(&skeleton, joints + 2);
    JOINT *hub = skeleton.joints[joints] = new JOINT;
    hub->index = (int32_t)joints;
    skeleton_add_root(&skeleton)->joint = hub;
    for (uint32_t i = 0; i < joints; i++) {
        JOINT *joint = skeleton.joints[i] = joint_add_child(hub);
        joint->index = (int32_t)i;
        joint->pose_matrix = translation((float)i, 2.0f * i, 3.0f * i);
        joint->inverse_bind_matrix = translation(-(float)i, 0, 1);
    }
    JOINT *unnumbered = skeleton.joints[joints + 1] = new JOINT;
    skeleton_add_root(&skeleton)->joint = unnumbered;
    mat_scale(skeleton.bind_shape_matrix, 2, 3, 4);

    use_program(skinned_mesh_program);
    gl_calls_reset();
    upload_skin_uniforms(skinned_mesh_program, &skeleton);
    EXPECT_EQ(gl_call_count("glUniformMatrix4fv"), 1 + 2 * MAX_JOINTS) << "joints 40 to 44, 45 and -1 send nothing";
    expect_uniform(skinned_mesh_program, "bind_shape_matrix", skeleton.bind_shape_matrix);
    for (uint32_t i : {0u, 17u, 39u}) {
        const std::string index = "[" + std::to_string(i) + "]";
        expect_uniform(skinned_mesh_program, ("transformation_matrix" + index).c_str(),
                       skeleton.joints[i]->pose_matrix);
        expect_uniform(skinned_mesh_program, ("inverse_bind_matrix" + index).c_str(),
                       skeleton.joints[i]->inverse_bind_matrix);
    }
}

// A 9 x 9 grid over [-1, 1]^2 facing +z, bent by two joints: joint 0 turns it about z, joint 1
// (a child, bound at x = 0.3) turns about y and moves; vertices blend joint 0, joint 1 and the
// bind shape by their x position. The fourth influence names a joint the skeleton lacks, with
// weight 0: the GPU would read whatever its uniform slot holds for a weighted one. With
// fourth_rows, the bind shape, the arm's inverse bind and both key matrices get fourth rows other
// than (0, 0, 0, 1), which neither path may use.
static MODEL3D *bent_grid(RENDER_WORLD *world, bool fourth_rows) {
    MODEL3D *model = model_new(world);
    model->transparency = 1;
    MESH *mesh = model->mesh = new MESH;
    mesh->skinned = true;
    const int side = 9;
    vertexbuffer_resize(&mesh->drawable_vertices, side * side, BUFFER_USAGE_STATIC);
    vertexbuffer_resize(&mesh->bind_vertices, side * side, BUFFER_USAGE_STATIC);
    for (int row = 0; row < side; row++)
        for (int column = 0; column < side; column++) {
            VERTEX &v = mesh->bind_vertices.data[row * side + column];
            v = VERTEX{};
            const float t = (float)column / (side - 1);
            v.position[0] = 2 * t - 1;
            v.position[1] = 2.0f * row / (side - 1) - 1;
            v.position[3] = 1;
            v.normal[2] = 1;
            const float joints[4] = {0, 1, -1, 3}, weights[4] = {(1 - t) * 0.6f, t, (1 - t) * 0.4f, 0};
            std::copy(joints, joints + 4, v.joint_indices);
            std::copy(weights, weights + 4, v.joint_weights);
        }
    memcpy(mesh->drawable_vertices.data, mesh->bind_vertices.data, side * side * sizeof(VERTEX));
    SUBMESH *part = mesh_add_submesh(mesh);
    indexbuffer_resize(&part->indices, (side - 1) * (side - 1) * 6);
    uint16_t *index = part->indices.data;
    for (int row = 0; row + 1 < side; row++)
        for (int column = 0; column + 1 < side; column++) {
            const uint16_t a = (uint16_t)(row * side + column), b = (uint16_t)(a + 1), c = (uint16_t)(a + side),
                           d = (uint16_t)(c + 1);
            const uint16_t quad[6] = {a, b, d, a, d, c};
            index = std::copy(quad, quad + 6, index);
        }
    MATERIAL *material = new MATERIAL;
    material->cull_mode = 0;
    material->emission[2] = 0.3f;
    submesh_set_material(part, material);
    upload_model_buffers(model);

    model->skeleton = new SKELETON;
    skeleton_init(model->skeleton, 2);
    mat_scale(model->skeleton->bind_shape_matrix, 0.9f, 0.9f, 0.9f);
    JOINT *root = model->skeleton->joints[0] = new JOINT;
    skeleton_add_root(model->skeleton)->joint = root;
    JOINT *arm = model->skeleton->joints[1] = joint_add_child(root);
    for (JOINT *joint : {root, arm}) {
        joint->index = joint == root ? 0 : 1;
        joint->animated = true;
    }
    arm->inverse_bind_matrix = translation(-0.3f, 0, 0);
    fill_inverse_bind_rotation(root);
    fill_inverse_bind_rotation(arm);
    model->player = new ANIMATION_PLAYER;
    player_alloc_keyframes(model->player, 1, 2);
    model->player->keyframes[0].matrices[0] = mat_rotation(0.2f, 0, 0, 1);
    MATRIX &arm_pose = model->player->keyframes[0].matrices[1];
    arm_pose = translation(0.3f, 0.1f, 0);
    mat_rotate(arm_pose, 0.6f, 0, 1, 0);
    if (fourth_rows) {
        const struct {
            MATRIX *matrix;
            float row[4];
        } rows[] = {
            {&model->skeleton->bind_shape_matrix, {0.2f, -0.1f, 0.3f, 1.5f}},
            {&arm->inverse_bind_matrix, {0.1f, 0.2f, 0, 0.8f}},
            {&model->player->keyframes[0].matrices[0], {0, 0, 0.2f, 0.9f}},
            {&arm_pose, {0, 0.3f, 0.1f, 1.1f}},
        };
        for (const auto &r : rows)
            for (int column = 0; column < 4; column++) (*r.matrix)[4 * column + 3] = r.row[column];
    }
    return model;
}

static std::vector<uint8_t> draw_frame(RENDER_WORLD *world) {
    set_clear_color(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_world(world);
    return read_frame();
}

static bool white(const uint8_t *p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// Pixels that differ by more than one step in some channel, leaving out the white box outlines
// (drawn from the drawable vertices, which hold the bind pose when the GPU skins).
static int differing_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        if (white(&a[i]) || white(&b[i])) continue;
        for (int c = 0; c < 3; c++)
            if (std::abs(a[i + c] - b[i + c]) > 1) {
                count++;
                break;
            }
    }
    return count;
}

TEST_F(GpuSkinning, DrawsTheSamePictureAsCpuSkinning) {
    ASSERT_TRUE(skinned_mesh_program && skinned_mesh_program->linked) << skinned_mesh_program->link_log;
    static RENDER_WORLD *worlds[2] = {}; // worlds live for the executable: each variant's stays reachable
    for (bool fourth_rows : {false, true}) {
        SCOPED_TRACE(fourth_rows ? "fourth rows set" : "affine matrices");
        RENDER_WORLD *world = worlds[fourth_rows] = render_world_new();
        CAMERA3D *camera = add_camera(world);
        camera->position = {0, 0, -4};
        LIGHT *light = add_light(world);
        light->type = LIGHT_TYPE_DIRECTIONAL;
        light->position = {0.3f, 0.2f, 1};
        light->target = {0, 0, 0};
        light->color[0] = 1;
        light->color[1] = 0.6f;
        world->ambient[0] = world->ambient[1] = world->ambient[2] = 0.1f;
        MODEL3D *model = bent_grid(world, fourth_rows);
        world_update(world); // poses the model and skins it on the CPU

        const std::vector<uint8_t> cpu = draw_frame(world);
        int covered = 0;
        for (size_t i = 0; i < cpu.size(); i += 4) covered += cpu[i] + cpu[i + 1] + cpu[i + 2] > 0 && !white(&cpu[i]);
        ASSERT_GT(covered, 2000) << "the mesh covers a good part of the picture";

        model_set_cpu_skinning(model, false);
        const std::vector<uint8_t> gpu = draw_frame(world);
        EXPECT_EQ(skinned_mesh_program, render_state.current_program) << "the mesh, drawn last, went through it";
        EXPECT_LE(differing_pixels(cpu, gpu), covered / 200) << "GPU and CPU skinning agree";

        // The same vertices drawn unskinned look clearly different: the comparison above has teeth.
        model->mesh->skinned = false;
        const std::vector<uint8_t> bind_pose = draw_frame(world);
        model->mesh->skinned = true;
        EXPECT_GT(differing_pixels(cpu, bind_pose), covered / 10);

        // A glTF material goes through the physically based pair, which skins alike.
        MATERIAL *material = model->mesh->submeshes->material;
        material->pbr = std::make_unique<MATERIAL_PBR>();
        material->pbr->metallic = 0;
        material->pbr->roughness = 0.5f;
        model_set_cpu_skinning(model, true);
        const std::vector<uint8_t> pbr_cpu = draw_frame(world);
        model_set_cpu_skinning(model, false);
        const std::vector<uint8_t> pbr_gpu = draw_frame(world);
        EXPECT_EQ(pbr_skinned_program, render_state.current_program);
        int lit = 0;
        for (size_t i = 0; i < pbr_gpu.size(); i += 4) lit += pbr_gpu[i] + pbr_gpu[i + 1] + pbr_gpu[i + 2] > 30;
        EXPECT_GT(lit, covered / 2) << "the light reaches it";
        EXPECT_LE(differing_pixels(pbr_cpu, pbr_gpu), covered / 200) << "GPU and CPU skinning agree";
        EXPECT_GT(differing_pixels(pbr_cpu, cpu), covered / 10) << "another program drew it";
        material->pbr.reset();
    }
}
