// The importers' shared pieces: curve sampling with the sample times and player step, and the
// normals made for meshes without any.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "import/animation_sampling.h"
#include "import/mesh_normals.h"
#include "import/polygon_triangulation.h"

namespace {

ANIMATION_CURVE curve(std::vector<float> times, std::vector<float> values, size_t width,
                      std::vector<INTERPOLATION> kinds = {}) {
    ANIMATION_CURVE c;
    c.times = std::move(times);
    c.values = std::move(values);
    c.width = width;
    c.interpolations = std::move(kinds);
    return c;
}

float sample1(const ANIMATION_CURVE &c, float t) {
    float v = -99;
    sample_curve(c, t, &v);
    return v;
}

using K = INTERPOLATION;

TEST(CurveSampling, OneNumberCurvesByInterpolation) {
    // Expectations by hand: linear and step are read off; the cubic ones from their basis
    // functions at the given parameter.
    ANIMATION_CURVE bezier_values = curve({0, 1}, {0, 0}, 1, {K::BEZIER});
    bezier_values.out_tangents = {1, 0}; // key 0 leaves towards 1
    bezier_values.in_tangents = {0, 1};  // key 1 arrives from 1
    bezier_values.tangent_width = 1;     // B(0.5) = 0.375 + 0.375 = 0.75

    // Control points (0.5, 0) and (0.5, 1): time(s) = 1.5s - 1.5s² + s³, value(s) = 3s² - 2s³;
    // s = 0.2 gives time 0.248 and value 0.104.
    ANIMATION_CURVE bezier_pairs = curve({0, 1}, {0, 1}, 1, {K::BEZIER});
    bezier_pairs.out_tangents = {0.5f, 0, 0, 0};
    bezier_pairs.in_tangents = {0, 0, 0.5f, 1};
    bezier_pairs.tangent_width = 2;

    // Hermite from 0 to 1, slope 1 leaving, 0 arriving: h00(½)·0 + h10(½)·1 + h01(½)·1 = 0.125 + 0.5.
    ANIMATION_CURVE hermite = curve({0, 1}, {0, 1}, 1, {K::HERMITE});
    hermite.out_tangents = {1, 0};
    hermite.in_tangents = {0, 0};
    hermite.tangent_width = 1;
    // The same slopes per second over an interval of 2 s are doubled: 0.5 + 2 × 0.125.
    ANIMATION_CURVE cubicspline = curve({0, 2}, {0, 1}, 1, {K::CUBICSPLINE});
    cubicspline.out_tangents = {1, 0};
    cubicspline.in_tangents = {0, 0};
    cubicspline.tangent_width = 1;
    // A cubic interpolation without tangents falls back to linear.
    const ANIMATION_CURVE bare_bezier = curve({0, 1}, {0, 4}, 1, {K::BEZIER});

    const ANIMATION_CURVE linear = curve({1, 3}, {10, 20}, 1);
    const ANIMATION_CURVE turn = curve({0, 1}, {0, 360}, 1);
    const ANIMATION_CURVE step_then_linear = curve({0, 1, 2}, {0, 10, 20}, 1, {K::STEP, K::LINEAR});
    const ANIMATION_CURVE short_values = curve({0, 1}, {5}, 1); // the second key's value is missing

    const struct {
        const char *what;
        const ANIMATION_CURVE &c;
        float time, expected;
    } cases[] = {
        {"linear midway", linear, 2, 15},
        {"before the first key", linear, 0, 10},
        {"after the last key", linear, 7, 20},
        {"a whole turn in two keys, a quarter in", turn, 0.25f, 90},
        {"step holds", step_then_linear, 0.9f, 0},
        {"linear after a step", step_then_linear, 1.5f, 15},
        {"bezier, control values", bezier_values, 0.5f, 0.75f},
        {"bezier, control pairs", bezier_pairs, 0.248f, 0.104f},
        {"hermite", hermite, 0.5f, 0.625f},
        {"cubicspline", cubicspline, 1, 0.75f},
        {"cubic without tangents", bare_bezier, 0.25f, 1},
        {"a missing value holds the last present", short_values, 0.5f, 5},
    };
    for (const auto &c : cases) EXPECT_NEAR(sample1(c.c, c.time), c.expected, 1e-4) << c.what;
}

TEST(CurveSampling, WideValuesAndQuaternions) {
    const ANIMATION_CURVE translate = curve({0, 2}, {0, 0, 0, 2, 4, -6}, 3);
    float v[4];
    sample_curve(translate, 0.5f, v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 1);
    EXPECT_FLOAT_EQ(v[2], -1.5f);

    // From no turn to 90° about z, the second stored negated: the shorter arc gives 45° midway.
    const float h = std::sqrt(0.5f);
    ANIMATION_CURVE rotation = curve({0, 1}, {0, 0, 0, 1, 0, 0, -h, -h}, 4);
    rotation.quaternion = true;
    sample_curve(rotation, 0.5f, v);
    EXPECT_NEAR(std::fabs(v[2]), std::sin(M_PI / 8), 1e-5);
    EXPECT_NEAR(std::fabs(v[3]), std::cos(M_PI / 8), 1e-5);
    EXPECT_GT(v[2] * v[3], 0); // the same turn whichever sign
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3], 1, 1e-6);

    // No keys: zeros, never a read outside the arrays.
    const ANIMATION_CURVE empty = curve({}, {}, 3);
    sample_curve(empty, 1, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[2], 0);
}

TEST(CurveSampling, InterpolationNames) {
    INTERPOLATION kind = K::LINEAR;
    EXPECT_TRUE(interpolation_from_name("CONSTANT", kind));
    EXPECT_EQ(kind, K::STEP);
    EXPECT_TRUE(interpolation_from_name("HERMITE", kind));
    EXPECT_EQ(kind, K::HERMITE);
    EXPECT_FALSE(interpolation_from_name("CARDINAL", kind));
}

TEST(SampleTimes, CountsLandOnTheKeys) {
    // Intervals between 30 and 60 a second, the fewest that put every key on a sample.
    std::vector<float> film;
    for (int i = 0; i <= 24; i++) film.push_back(i / 24.0f);
    const struct {
        const char *what;
        std::vector<float> keys;
        float start, end;
        size_t max, expected;
    } cases[] = {
        {"24 keys a second: 48 intervals", film, 0, 1, 100000, 49},
        {"thirds of a second: 30", {0, 1 / 3.0f, 1}, 0, 1, 100000, 31},
        {"sevenths: 35", {0, 1 / 7.0f, 1}, 0, 1, 100000, 36},
        {"two keys over 2 s: 60", {0, 2}, 0, 2, 100000, 61},
        {"keys at 0.7 of 1 s: 30", {0.7f}, 0, 1, 100000, 31},
        {"keys off 1/60 everywhere: still 30 to 60", {0.01234f}, 0, 1, 100000, 0},
        {"no duration: one time", {3}, 3, 3, 100000, 1},
        {"a long animation within the budget", {0, 100}, 0, 100, 10, 10},
    };
    for (const auto &c : cases) {
        const std::vector<float> times = choose_sample_times(c.keys, c.start, c.end, c.max);
        if (c.expected)
            EXPECT_EQ(times.size(), c.expected) << c.what;
        else
            EXPECT_TRUE(times.size() >= 31 && times.size() <= 61) << c.what;
        ASSERT_FALSE(times.empty()) << c.what;
        EXPECT_EQ(times.front(), c.start) << c.what;
        EXPECT_EQ(times.back(), c.end) << c.what;
    }
    const std::vector<float> thirds = choose_sample_times({0, 1 / 3.0f, 1}, 0, 1, 100000);
    EXPECT_NEAR(thirds[10], 1 / 3.0f, 1e-6);
}

TEST(SampleTimes, PlayerStepLoopsOverTheDuration) {
    EXPECT_FLOAT_EQ(player_step(2, 90), 1.0f / 180);        // 180 steps of 1/90 s
    EXPECT_FLOAT_EQ(player_step(8.0f / 3, 90), 1.0f / 240); // the engine's own loop length
    EXPECT_EQ(player_step(0, 90), 0);
}

// ---- normals

struct NORMAL_CASE {
    std::vector<float> positions;
    std::vector<uint32_t> corners;
};

const float *normal_of(const GENERATED_NORMALS &g, size_t corner) { return &g.normals[3 * g.corner_normals[corner]]; }

TEST(GeneratedNormals, CubeIsFlatShaded) {
    // A unit cube of 8 shared positions: faces meet at 90°, so every corner takes its face's normal.
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const std::vector<uint32_t> c = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                     3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    const float expected[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    const GENERATED_NORMALS g = generate_normals(p.data(), 8, c.data(), c.size());
    EXPECT_EQ(g.normals.size(), 24u * 3); // 3 per corner of the cube
    for (size_t corner = 0; corner < c.size(); corner++)
        for (int i = 0; i < 3; i++) EXPECT_NEAR(normal_of(g, corner)[i], expected[corner / 6][i], 1e-6) << corner;
}

TEST(GeneratedNormals, SmoothAcrossGentleAnglesAndSeams) {
    // A ridge along x at the origin: the left face one triangle (90° at the origin), the right
    // face two (45° each), both 20° from flat. Weighting by angle makes the sides count alike, so
    // the origin's normal is straight up; the ridge's 40° is gentle, so it is one normal. The
    // right face's positions are copies (a texture seam): still smooth.
    const float h = std::tan(20 * (float)M_PI / 180);
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, -1, h, 0, 0, 0, 1, 0, 0, 1, 1, h, 0, 1, h};
    const std::vector<uint32_t> c = {0, 2, 1, 3, 4, 5, 3, 5, 6};
    const GENERATED_NORMALS g = generate_normals(p.data(), 7, c.data(), c.size());
    EXPECT_EQ(g.corner_normals[0], g.corner_normals[3]);
    EXPECT_EQ(g.corner_normals[3], g.corner_normals[6]);
    const float *origin = normal_of(g, 0);
    EXPECT_NEAR(origin[0], 0, 1e-6);
    EXPECT_NEAR(origin[1], 0, 1e-6);
    EXPECT_NEAR(origin[2], 1, 1e-6);
    // At (0, 1, h) only the right face: its own normal (0, -h, 1) made unit.
    const float *edge = normal_of(g, 8);
    EXPECT_NEAR(edge[1], -std::sin(20 * M_PI / 180), 1e-6);
    EXPECT_NEAR(edge[2], std::cos(20 * M_PI / 180), 1e-6);
}

TEST(GeneratedNormals, BrokenInputStaysInside) {
    // A face without area, one with an index past the positions, one with a non-finite position,
    // and a trailing incomplete triangle: every complete corner gets a unit normal, nothing more.
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 2, 0, 0, NAN, 0, 0};
    const std::vector<uint32_t> c = {0, 1, 2, 0, 1, 99, 0, 1, 3, 0, 1};
    const GENERATED_NORMALS g = generate_normals(p.data(), 4, c.data(), c.size());
    ASSERT_EQ(g.corner_normals.size(), 9u);
    for (size_t corner = 0; corner < 9; corner++) {
        ASSERT_LT(3 * g.corner_normals[corner] + 2, g.normals.size());
        const float *n = normal_of(g, corner);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-6) << corner;
    }
}

// ---- polygon faces

// Points in the z = 0 plane from (x, y) pairs.
std::vector<float> plane(const std::vector<float> &xy) {
    std::vector<float> points;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) points.insert(points.end(), {xy[i], xy[i + 1], 0});
    return points;
}

double triangle_area(const std::vector<float> &p, uint32_t a, uint32_t b, uint32_t c) {
    return ((p[3 * b] - p[3 * a]) * (p[3 * c + 1] - p[3 * a + 1]) -
            (p[3 * c] - p[3 * a]) * (p[3 * b + 1] - p[3 * a + 1])) /
           2;
}

TEST(PolygonFaces, ConcaveFacesAndHolesAreCutWithoutOverlap) {
    // A ring cut open as one loop: 33 corners round the outside, 33 back round the inside.
    std::vector<float> ring;
    double ring_area = 0;
    for (int i = 0; i < 33; i++)
        ring.insert(ring.end(), {2 * (float)std::cos(i * 2 * M_PI / 33), 2 * (float)std::sin(i * 2 * M_PI / 33)});
    for (int i = 32; i >= 0; i--)
        ring.insert(ring.end(), {(float)std::cos(i * 2 * M_PI / 33), (float)std::sin(i * 2 * M_PI / 33)});
    for (size_t i = 0; i < 66; i++) {
        const size_t j = (i + 1) % 66;
        ring_area += (ring[2 * i] * (double)ring[2 * j + 1] - ring[2 * j] * (double)ring[2 * i + 1]) / 2;
    }
    const struct {
        const char *what;
        std::vector<float> points;
        std::vector<size_t> loops;
        double area;                   // of the face: the triangles must cover it once, all wound as the face
        std::vector<uint32_t> exactly; // when not empty: these triangles
    } cases[] = {
        {"convex: the fan", plane({0, 0, 1, 0, 1, 1, 0, 1}), {4}, 1, {0, 1, 2, 0, 2, 3}},
        // A notch at corner 1: the fan's first triangle would turn backwards.
        {"a notch", plane({0, 0, 1, 1, 2, 0, 2, 2, 0, 2}), {5}, 3, {}},
        {"a square hole", plane({0, 0, 4, 0, 4, 4, 0, 4, 1, 1, 1, 3, 3, 3, 3, 1}), {4, 4}, 12, {}},
        {"a hole wound the other way", plane({0, 0, 4, 0, 4, 4, 0, 4, 1, 1, 3, 1, 3, 3, 1, 3}), {4, 4}, 12, {}},
        {"a ring of 66 corners", plane(ring), {66}, ring_area, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> triangles = triangulate_polygon(c.points, c.loops);
        if (!c.exactly.empty()) {
            EXPECT_EQ(c.exactly, triangles);
        }
        size_t corners = 0;
        for (size_t n : c.loops) corners += n;
        EXPECT_EQ(triangles.size(), 3 * (corners - 2 + 2 * (c.loops.size() - 1)));
        double area = 0;
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            ASSERT_LT(*std::max_element(&triangles[t], &triangles[t] + 3), corners);
            const double a = triangle_area(c.points, triangles[t], triangles[t + 1], triangles[t + 2]);
            EXPECT_GE(a, -1e-6) << "triangle " << t / 3;
            area += a;
        }
        EXPECT_NEAR(c.area, area, 1e-4);
    }
    // A face seen from below keeps its winding; a non-finite corner falls back to the fan.
    const std::vector<float> below = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3}), triangulate_polygon(below, {4}));
    const std::vector<float> broken = plane({0, 0, 1, 1, 2, 0, NAN, 2, 0, 2});
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}), triangulate_polygon(broken, {5}));
}

} // namespace
