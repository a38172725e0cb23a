// The shared GL fixture for tests: one real offscreen context per test executable (SDL's
// "offscreen" video driver: EGL on Mesa's llvmpipe, GL 2.1 compatibility, 16-bit depth, double
// buffered, GL_FIXTURE_SIZE x GL_FIXTURE_SIZE), with renderer_init run once on it. The fixture
// sets display_info to its own record (the window's size) when nothing else has, so cameras made
// in tests get a GL_FIXTURE_SIZE square viewport.
//
// Use it by deriving test fixtures from GL_TEST (or by calling gl_fixture_start yourself):
//
//     #include "gl_fixture.h"
//     #include "gl_counter.h"
//     class CacheTest : public GL_TEST {};
//     TEST_F(CacheTest, SameColourOnce) { gl_calls_reset(); ... EXPECT_EQ(1, gl_call_count("glClearColor")); }
//
// GL_TEST::SetUp fails the test (it does not skip it) when no context can be made, and puts the
// shared state back to a known start for each test:
//   - the state cache's current program forgotten (as at the start of a frame),
//   - no current or lit world, the default camera current,
//   - engine.matrix_stack at depth 0 with the identity on top,
//   - the window framebuffer bound and the viewport the whole window,
//   - the GL call counter reset (see gl_counter.h).
// Worlds and textures made by a test are not destroyed; they live for the executable. Programs
// built by a test are owned through build_owned_program.
// Pixel helpers read the window's back buffer: draw, then read, without swapping.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/math3d.h"

struct CAMERA3D;
struct SHADER_PROGRAM;

constexpr int GL_FIXTURE_SIZE = 256;

bool gl_fixture_start();               // idempotent; false when no context could be made
const std::string &gl_fixture_error(); // why gl_fixture_start failed
void gl_fixture_reset();               // the per-test reset listed above; GL_TEST::SetUp calls it
void gl_fixture_swap();                // presents the back buffer (rarely needed in tests)

// A program built for one test, destroyed (GL objects and record) when it goes out of scope.
using OWNED_PROGRAM = std::unique_ptr<SHADER_PROGRAM, void (*)(SHADER_PROGRAM *)>;
OWNED_PROGRAM build_owned_program(const char *vertex_path, const char *fragment_path);

class GL_TEST : public ::testing::Test {
protected:
    void SetUp() override;
};

struct RGBA8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A camera (not in any world) looking from eye at target; the camera stores both negated.
CAMERA3D *looking_camera(VEC3 eye, VEC3 target);

// x, y in window pixels with GL's origin at the bottom left.
RGBA8 read_pixel(int x, int y);
// The whole window, GL_FIXTURE_SIZE^2 pixels of 4 bytes, bottom row first.
std::vector<uint8_t> read_frame();
// A view worked out here from first principles, not from a camera's matrices, so pixel tests
// check where the renderer puts things: the eye at eye looking at target with +y up, a vertical
// field of view over a whole window (the fixture's unless told), the cameras' default clipping
// distances.
struct PINHOLE {
    VEC3 eye;
    VEC3 target = {0, 0, -1};
    double fov_y = 60; // degrees
    int width = GL_FIXTURE_SIZE;
    int height = GL_FIXTURE_SIZE;
};
// Projection times view, column-major: world points to clip coordinates.
MATRIX pinhole_matrix(const PINHOLE &view);
// Where a world point lands in window coordinates (pixels from the bottom left, unbounded);
// false when it is behind the eye.
bool project_to_window(const PINHOLE &view, float x, float y, float z, double *window_x, double *window_y);
// The pixel it lands on; false when it is behind the eye or outside the window. Pixel centres
// rounded down.
bool project_to_pixel(const PINHOLE &view, float x, float y, float z, int *pixel_x, int *pixel_y);
// Writes the frame as a PNG (for looking at a failing picture); false on failure.
bool save_frame_png(const char *path);
