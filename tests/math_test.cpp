/*
 * Checks rotations, matrix products, inverses, quaternions and the matrix stack against values
 * worked out by hand. A default MATRIX is the identity, and its elements run column by column,
 * with the translation in 12 to 14. New factors go on the right, so the last one applied to a
 * matrix acts first on a point. Many checks therefore push a point through a finished matrix and
 * compare where it lands.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/math3d.h"
#include "matrix_compare.h"

// The fourth coordinate is 1, so translations count.
static void transform_point(const MATRIX &m, float x, float y, float z, float out[4]) {
    const float in[4] = {x, y, z, 1};
    mat_transform(m, in, out);
}

// A quarter turn about x takes (0, 1, 0) to (0, 0, -1), the reverse of the right-hand rule.
TEST(Rotation, TurnsClockwiseSeenFromTheAxisTip) {
    const float half_pi = 1.5707963267948966f;
    struct {
        float axis[3];
        float point[3];
        float expected[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, 2}, {1, 0, 0}, {0, -1, 0}}, // the axis is normalised
        {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto &c : cases) {
        float out[4];
        transform_point(mat_rotation(half_pi, c.axis[0], c.axis[1], c.axis[2]), c.point[0], c.point[1], c.point[2],
                        out);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.expected[i], 1e-6f);
        EXPECT_FLOAT_EQ(out[3], 1);
    }
}

TEST(Rotation, ZeroAxisKeepsOnlyTheCosineOnTheDiagonal) {
    // The axis terms vanish, which leaves cos(0.7), about 0.765, three times.
    const float c = std::cos(0.7f);
    const MATRIX expected{{c, 0, 0, 0, 0, c, 0, 0, 0, 0, c, 0, 0, 0, 0, 1}};
    expect_matrix_near(expected, mat_rotation(0.7f, 0, 0, 0), 1e-6f);
}

TEST(Compose, ScalesThenTurnsThenMoves) {
    const MATRIX expected{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}};
    expect_matrix_near(expected, mat_compose({1, 2, 3}, {0, 0, 0}, {2, 2, 2}), 1e-6f);

    // T * Rx * Ry * Rz * S: (1,0,0) scaled by 2, turned by z (to (0,-2,0)), then by x (to (0,0,2)).
    const float half_pi = 1.5707963267948966f;
    float out[4];
    transform_point(mat_compose({10, 0, 0}, {half_pi, 0, half_pi}, {2, 1, 1}), 1, 0, 0, out);
    // The move comes last, neither scaled nor turned, so (0, 0, 2) ends at (10, 0, 2).
    EXPECT_NEAR(out[0], 10, 1e-5f);
    EXPECT_NEAR(out[1], 0, 1e-5f);
    EXPECT_NEAR(out[2], 2, 1e-5f);
}

TEST(Product, NewFactorActsFirst) {
    MATRIX m;
    mat_translate(m, 5, 0, 0);
    mat_scale(m, 2, 3, 4);
    float out[4];
    transform_point(m, 1, 1, 1, out);
    // The point is doubled, then moved: 1 * 2 + 5 = 7. The other order would give 12.
    EXPECT_FLOAT_EQ(out[0], 7);
    EXPECT_FLOAT_EQ(out[1], 3);
    EXPECT_FLOAT_EQ(out[2], 4);

    // Translating keeps the first twelve elements and sets column 3 to M * (x, y, z, 1).
    MATRIX r = mat_rotation(0.3f, 1, 2, 3);
    const MATRIX before = r;
    mat_translate(r, 1, 2, 3);
    for (int i = 0; i < 12; i++) EXPECT_EQ(r[i], before[i]);
    float column[4];
    transform_point(before, 1, 2, 3, column);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(r[12 + i], column[i]);
}

TEST(Invert, SingularLeavesTheOutputAlone) {
    MATRIX singular;
    singular[0] = 0; // a zero column
    singular[1] = 0;
    singular[2] = 0;
    MATRIX out;
    // A known filler, so that even a partial write shows.
    for (int i = 0; i < 16; i++) out[i] = 42;
    EXPECT_FALSE(mat_invert(singular, out));
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], 42);
}

TEST(Invert, InPlaceGivesTheInverse) {
    const MATRIX m = mat_compose({1, -2, 3}, {0.3f, -0.5f, 1.2f}, {2, 0.5f, 3});
    MATRIX inverse = m;
    // Input and output are one object, so the inverse must not depend on elements already
    // overwritten.
    ASSERT_TRUE(mat_invert(inverse, inverse));
    MATRIX product = m;
    mat_multiply(product, inverse);
    expect_matrix_near(MATRIX{}, product, 1e-5f);
}

TEST(Quaternion, FromAxisAngle) {
    // The quaternion holds half the angle: a turn by pi about z gives w = cos(pi / 2) = 0 and z =
    // 1.
    struct {
        float angle;
        float axis[3];
        QUAT expected;
    } cases[] = {
        {3.14159265f, {0, 0, 1}, {0, 0, 0, 1}},
        {3.14159265f, {0, 0, 5}, {0, 0, 0, 1}},
        {1.0f, {0, 0, 0}, {1, 0, 0, 0}}, // zero axis: only the cosine survives normalisation
        {1.0f, {1, 0, 0}, {std::cos(0.5f), std::sin(0.5f), 0, 0}},
    };
    for (const auto &c : cases) {
        const QUAT q = quat_from_axis_angle(c.angle, c.axis[0], c.axis[1], c.axis[2]);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    }
}

TEST(Vector, NormalizeKeepsZeroAtZero) {
    VEC3 zero;
    // Dividing by the zero length would give NaN, which fails the comparisons with 0.
    vec3_normalize(zero);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
    VEC3 v{3, 0, 4};
    vec3_normalize(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(Stack, PushAndPopRestoreTheTop) {
    MATRIX_STACK s = stack_create(MATRIX_STACK_SLOTS);
    // Depth counts pushes, so a new stack already has a usable top in slot 0.
    EXPECT_EQ(s.depth, 0);
    mat_translate(stack_top(&s), 1, 2, 3);
    const MATRIX bottom = stack_top(&s);
    stack_push(&s);
    EXPECT_EQ(stack_top(&s)[12], 1); // the push copies the top
    stack_multiply(&s, mat_compose({0, 0, 0}, {0, 0, 0}, {2, 2, 2}));
    stack_push(&s);
    stack_load_identity(&s);
    EXPECT_EQ(s.depth, 2);
    // The top must follow the depth, here to slot 2.
    EXPECT_EQ(s.top, &s.slots[2]);
    stack_pop(&s);
    // The identity was loaded into the pushed copy, so the scale below it survives.
    EXPECT_EQ(stack_top(&s)[0], 2);
    stack_pop(&s);
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.top, &s.slots[0]);
    expect_matrix_near(bottom, stack_top(&s));
    stack_release(&s);
    EXPECT_EQ(s.slots, nullptr);
}
