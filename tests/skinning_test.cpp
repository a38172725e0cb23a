#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "model/model.h"
#include "model/skinning.h"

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
    for (int i = 0; i < 3; i++) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " " << i << ", case at line " << line;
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
        MATRIX m = mat_compose({unit(rng) * 5, unit(rng) * 5, unit(rng) * 5},
                               {unit(rng) * 3, unit(rng) * 3, unit(rng) * 3},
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
