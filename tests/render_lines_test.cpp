// The reference lines: the grid and the axes where the projection puts them, and the GL state
// the line drawer leaves and sends.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "render/primitives.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

class ReferenceLines : public GL_TEST {
protected:
    void SetUp() override {
        GL_TEST::SetUp();
        if (!line_primitive) line_primitive_create();
    }
};

static void draw_reference_frame() {
    set_clear_color(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_grid();
    draw_axes();
}

static void expect_near(RGBA8 expected, RGBA8 actual, const char *what) {
    EXPECT_NEAR(expected.r, actual.r, 2) << what;
    EXPECT_NEAR(expected.g, actual.g, 2) << what;
    EXPECT_NEAR(expected.b, actual.b, 2) << what;
}

// The pixel nearest the projected point whose colour is closest to the expected one, within a
// 3 x 3 neighbourhood: a one-pixel line may rasterise one pixel off its exact projection.
static RGBA8 closest_around(const PINHOLE &view, VEC3 point, RGBA8 expected) {
    int x = 0, y = 0;
    EXPECT_TRUE(project_to_pixel(view, point.x, point.y, point.z, &x, &y));
    RGBA8 best;
    int best_distance = 1 << 30;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            RGBA8 p = read_pixel(x + dx, y + dy);
            int distance = abs(p.r - expected.r) + abs(p.g - expected.g) + abs(p.b - expected.b);
            if (distance < best_distance) {
                best_distance = distance;
                best = p;
            }
        }
    }
    return best;
}

TEST_F(ReferenceLines, GridAndAxesAppearWhereTheProjectionPutsThem) {
    const PINHOLE view = {{60, 50, 90}, {0, 0, 0}};
    engine.current_camera = looking_camera(view.eye, view.target);
    draw_reference_frame();
    if (HasFailure()) return;
    const struct {
        const char *what;
        VEC3 point;
        RGBA8 colour;
    } EXPECTED[] = {
        // Grey at 0.8 opacity over black.
        {"grid line x = -24", {-24, 0, 40}, {102, 102, 102, 255}},
        {"grid line z = 48", {20, 0, 48}, {102, 102, 102, 255}},
        {"+x", {40, 0, 0}, {255, 0, 0, 255}},
        // The second pass's grey covers the first pass's dark red.
        {"-x", {-40, 0, 0}, {128, 128, 128, 255}},
        {"+y", {0, 30, 0}, {0, 255, 0, 255}},
        {"-y", {0, -20, 0}, {0, 77, 0, 255}},
        {"+z", {0, 0, 40}, {0, 51, 255, 255}},
        {"-z", {0, 0, -60}, {0, 0, 102, 255}},
    };
    for (const auto &e : EXPECTED) expect_near(e.colour, closest_around(view, e.point, e.colour), e.what);

    // The middle of a grid cell stays black, and so does the sky.
    int x = 0, y = 0;
    ASSERT_TRUE(project_to_pixel(view, 28, 0, 52, &x, &y));
    expect_near({0, 0, 0, 255}, read_pixel(x, y), "inside a cell");
    expect_near({0, 0, 0, 255}, read_pixel(10, GL_FIXTURE_SIZE - 10), "sky");
    if (HasFailure()) save_frame_png(BUILD_DIR "/render_lines_test_failure.png");
}

TEST_F(ReferenceLines, TheCacheKeepsRepeatedLineStateFromGL) {
    engine.current_camera = looking_camera({60, 50, 90}, {0, 0, 0});
    // Start from state the lines must change: no program (the fixture forgot it), no texture on
    // unit 0, additive blending.
    bind_texture_slot(0, -1);
    set_blend_additive();
    gl_calls_reset();
    draw_reference_frame();
    // 100 grid lines and 12 axes: one program switch, one texture bind, one width per change.
    EXPECT_EQ(112, gl_call_count("glDrawElements", GL_LINES, 2));
    EXPECT_EQ(112, gl_call_count("glBufferSubData", GL_ARRAY_BUFFER));
    EXPECT_EQ(1, gl_call_count("glUseProgram"));
    EXPECT_EQ(1, gl_call_count("glBindTexture"));
    EXPECT_EQ(2, gl_call_count("glLineWidth"));
    EXPECT_EQ(1, gl_call_count("glBlendFunc"));
    // Only the first pass of the axes touches the depth test, once per line.
    EXPECT_EQ(6, gl_call_count("glDisable", GL_DEPTH_TEST));
    EXPECT_EQ(0, gl_call_count("glEnable", GL_DEPTH_TEST));

    // What a line leaves behind: culling off, alpha blending, the primitives program, and the
    // depth test as the last line found it (disabled by the first pass of the axes).
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(primitive_program, render_state.current_program);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(4, width);
}

TEST_F(ReferenceLines, LinesFollowTheTopOfTheMatrixStack) {
    const PINHOLE view = {{0, 0, 100}, {0, 0, 0}};
    engine.current_camera = looking_camera(view.eye, view.target);
    set_clear_color(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LINE_PRIMITIVE *line = line_primitive;
    line->color[0] = 0;
    line->color[1] = 1;
    line->color[2] = 1;
    line->alpha = 1;
    line->depth_tested = true;
    MATRIX shifted;
    mat_translate(shifted, 20, 0, 0);
    stack_load(&engine.matrix_stack, shifted);
    draw_line(line, {{0, -10, 0}, {0, 10, 0}, 4});
    expect_near({0, 255, 255, 255}, closest_around(view, {20, 0, 0}, {0, 255, 255, 255}), "moved line");
    expect_near({0, 0, 0, 255}, closest_around(view, {0, 0, 0}, {0, 0, 0, 255}), "where it was drawn");
}
