/*
 * Opens one hidden SDL window with a GL context for the whole test executable and gives tests the
 * means to reset, read and predict what is drawn in it. GL_TEST::SetUp starts the context on first
 * use, then resets the shared engine and GL state before each test. The pinhole functions compute
 * in plain arithmetic where a world point should land, and the pixel readers fetch what was really
 * drawn there. Both count window rows from the bottom, so their coordinates can be compared
 * directly.
 */
#include "gl_fixture.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "gl_counter.h"
#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "platform/display.h"
#include "platform/image/png_write.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

// Set on the first attempt even if it fails, so later tests get the stored answer in available
// instead of trying again.
static bool started = false;
static bool available = false;
static std::string start_error;
static SDL_Window *window = nullptr;
static DISPLAY_INFO fixture_display;

static bool fail(const char *what) {
    start_error = std::string(what) + ": " + SDL_GetError();
    return false;
}

static bool open_context() {
    // SDL picks its video driver during SDL_Init, so this has to come first; the 1 overrides a
    // value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A shader found in Mesa's disk cache is not compiled again and comes back without its log.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
    // These attributes apply to windows and contexts created afterwards, so they must precede
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    window = SDL_CreateWindow("test", 0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, SDL_WINDOW_OPENGL);
    if (!window) return fail("SDL_CreateWindow");
    // Creating the context also makes it current. The handle is not kept, because the context
    // lives as long as the process.
    if (!SDL_GL_CreateContext(window)) return fail("SDL_GL_CreateContext");
    return true;
}

bool gl_fixture_start() {
    if (started) return available;
    started = true;
    if (!open_context()) return false;
    if (!display_info) {
        fixture_display.width = GL_FIXTURE_SIZE;
        fixture_display.height = GL_FIXTURE_SIZE;
        // Points at a static record, so it stays valid for the whole run.
        display_info = &fixture_display;
    }
    renderer_init();
    available = true;
    return true;
}

const std::string &gl_fixture_error() { return start_error; }

void gl_fixture_reset() {
    render_state.current_program = nullptr;
    engine.drawn_world = nullptr;
    engine.lit_world = nullptr;
    engine.current_camera = engine.default_camera;
    engine.matrix_stack.depth = 0;
    // Back to the first slot before the identity is loaded, so that it lands at depth 0.
    engine.matrix_stack.top = engine.matrix_stack.slots;
    stack_load_identity(&engine.matrix_stack);
    bind_framebuffer(0);
    set_viewport(0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE);
    // Comes last so that the GL calls made by the reset itself are not in the test's counts.
    gl_calls_reset();
}

void gl_fixture_swap() { SDL_GL_SwapWindow(window); }

void GL_TEST::SetUp() {
    // A failed ASSERT returns from SetUp at once, so the reset never runs without a context, and
    // googletest then skips the test body.
    ASSERT_TRUE(gl_fixture_start()) << "no offscreen GL context: " << gl_fixture_error();
    gl_fixture_reset();
}

RGBA8 read_pixel(int x, int y) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    RGBA8 pixel;
    pixel.r = bytes[0];
    pixel.g = bytes[1];
    pixel.b = bytes[2];
    pixel.a = bytes[3];
    return pixel;
}

std::vector<uint8_t> read_frame() {
    std::vector<uint8_t> pixels(size_t(GL_FIXTURE_SIZE) * GL_FIXTURE_SIZE * 4);
    // Alignment 1 means no padding between rows, whatever was set before, which the tightly sized
    // buffer relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The eye and target must differ and the view must not be straight up or down; otherwise length or
// right_length is 0 and the divisions break down.
MATRIX pinhole_matrix(const PINHOLE &view) {
    const double near = 0.1, far = 10000;
    double forward[3] = {view.target.x - view.eye.x, view.target.y - view.eye.y, view.target.z - view.eye.z};
    const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    for (double &f : forward) f /= length;
    // right = forward x up, up' = right x forward, with up = +y.
    double right[3] = {-forward[2], 0, forward[0]};
    // Looking along (0, 0, -1) gives right = (1, 0, 0) and, below, up = (0, 1, 0).
    const double right_length = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    right[0] /= right_length;
    right[2] /= right_length;
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double eye[3] = {view.eye.x, view.eye.y, view.eye.z};
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Rows of the view: camera x, y and z (backward) axes, then the eye moved to the origin.
    const double rows[4][4] = {{right[0], right[1], right[2], -dot(right, eye)},
                               {up[0], up[1], up[2], -dot(up, eye)},
                               {-forward[0], -forward[1], -forward[2], dot(forward, eye)},
                               {0, 0, 0, 1}};
    // Pi / 360 halves the angle and turns it into radians: 60 degrees gives 1 / tan(30 degrees),
    // about 1.732.
    const double focal = 1 / std::tan(view.fov_y * M_PI / 360);
    const double aspect = double(view.width) / view.height;
    const double projection[4][4] = {{focal / aspect, 0, 0, 0},
                                     {0, focal, 0, 0},
                                     {0, 0, (far + near) / (near - far), 2 * far * near / (near - far)},
                                     {0, 0, -1, 0}};
    MATRIX m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += projection[r][k] * rows[k][c];
            // Row r of column c sits at 4 * c + r, so the translation ends up in elements 12 to
            // 14. Sums stay in double until here.
            m[4 * c + r] = static_cast<float>(sum);
        }
    return m;
}

bool project_to_window(const PINHOLE &view, float x, float y, float z, double *window_x, double *window_y) {
    const MATRIX m = pinhole_matrix(view);
    const double point[4] = {x, y, z, 1};
    double clip[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++) clip[r] += m[4 * k + r] * point[k];
    // Clip w is the distance in front of the eye along the view direction. On false the outputs
    // are left untouched. With the eye at the origin and the default view, (1, 0, -5) has w = 5
    // and lands at x = (1.732 / 5 + 1) * 128, about 172.3.
    if (clip[3] <= 0) return false;
    *window_x = (clip[0] / clip[3] + 1) * 0.5 * view.width;
    *window_y = (clip[1] / clip[3] + 1) * 0.5 * view.height;
    return true;
}

bool project_to_pixel(const PINHOLE &view, float x, float y, float z, int *pixel_x, int *pixel_y) {
    double px = 0, py = 0;
    // The range is checked before the casts, which round toward zero and would turn -0.5 into
    // pixel 0.
    if (!project_to_window(view, x, y, z, &px, &py) || px < 0 || py < 0 || px >= view.width || py >= view.height)
        return false;
    *pixel_x = static_cast<int>(px);
    *pixel_y = static_cast<int>(py);
    return true;
}

bool save_frame_png(const char *path) {
    std::vector<uint8_t> pixels = read_frame();
    return png_write(path, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, pixels.data(), true);
}

CAMERA3D *looking_camera(VEC3 eye, VEC3 target) {
    // The caller owns the camera. An eye at (0, 0, 5) is stored as (0, 0, -5), and the fields are
    // filled in before camera_update works from them.
    CAMERA3D *camera = new CAMERA3D;
    camera->look_at = true;
    camera->position = {-eye.x, -eye.y, -eye.z};
    camera->target = {-target.x, -target.y, -target.z};
    camera_update(camera);
    return camera;
}

OWNED_PROGRAM build_owned_program(const char *vertex_path, const char *fragment_path) {
    // If build_program returns null, the unique_ptr is empty and program_destroy is not called.
    return OWNED_PROGRAM(build_program(vertex_path, fragment_path), program_destroy);
}
