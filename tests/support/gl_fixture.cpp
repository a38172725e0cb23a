#include "gl_fixture.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>

#include "gl_counter.h"
#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "platform/display.h"
#include "platform/image/png_write.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "scene/render_world.h"
#include "scene/scene.h"

static bool started = false;
static bool available = false;
static std::string start_error;
static SDL_Window *window = nullptr;
static DISPLAY_INFO fixture_display;

static bool fail(const char *what)
{
    start_error = std::string(what) + ": " + SDL_GetError();
    return false;
}

static bool open_context()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A shader found in Mesa's disk cache is not compiled again and comes back without its log.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fail("SDL_Init");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    window = SDL_CreateWindow("test", 0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, SDL_WINDOW_OPENGL);
    if (!window)
        return fail("SDL_CreateWindow");
    if (!SDL_GL_CreateContext(window))
        return fail("SDL_GL_CreateContext");
    return true;
}

bool gl_fixture_start()
{
    if (started)
        return available;
    started = true;
    if (!open_context())
        return false;
    if (!display_info) {
        fixture_display.width = GL_FIXTURE_SIZE;
        fixture_display.height = GL_FIXTURE_SIZE;
        display_info = &fixture_display;
    }
    renderer_init();
    available = true;
    return true;
}

const std::string &gl_fixture_error()
{
    return start_error;
}

void gl_fixture_reset()
{
    render_state.current_program = nullptr;
    current_world = nullptr;
    lit_world = nullptr;
    current_camera = default_camera;
    matrix_stack.depth = 0;
    matrix_stack.top = matrix_stack.slots;
    stack_load_identity(&matrix_stack);
    bind_framebuffer(0);
    set_viewport(0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE);
    gl_calls_reset();
}

void gl_fixture_swap()
{
    SDL_GL_SwapWindow(window);
}

void GL_TEST::SetUp()
{
    ASSERT_TRUE(gl_fixture_start()) << "no offscreen GL context: " << gl_fixture_error();
    gl_fixture_reset();
}

RGBA8 read_pixel(int x, int y)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    RGBA8 pixel;
    pixel.r = bytes[0];
    pixel.g = bytes[1];
    pixel.b = bytes[2];
    pixel.a = bytes[3];
    return pixel;
}

std::vector<uint8_t> read_frame()
{
    std::vector<uint8_t> pixels(size_t(GL_FIXTURE_SIZE) * GL_FIXTURE_SIZE * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool project_to_pixel(const CAMERA3D *camera, float x, float y, float z, int *pixel_x, int *pixel_y)
{
    const float point[4] = {x, y, z, 1};
    float eye[4];
    float clip[4];
    mat_transform(*camera->view_stack.top, point, eye);
    mat_transform(*camera->projection_stack.top, eye, clip);
    if (clip[3] <= 0)
        return false;
    const int *viewport = camera->viewport;
    float ndc_x = clip[0] / clip[3];
    float ndc_y = clip[1] / clip[3];
    float px = viewport[0] + (ndc_x + 1) * 0.5f * viewport[2];
    float py = viewport[1] + (ndc_y + 1) * 0.5f * viewport[3];
    if (px < viewport[0] || py < viewport[1] || px >= viewport[0] + viewport[2] ||
        py >= viewport[1] + viewport[3])
        return false;
    *pixel_x = static_cast<int>(px);
    *pixel_y = static_cast<int>(py);
    return true;
}

bool save_frame_png(const char *path)
{
    std::vector<uint8_t> pixels = read_frame();
    return png_write(path, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, pixels.data(), true);
}

CAMERA3D *looking_camera(VEC3 eye, VEC3 target)
{
    CAMERA3D *camera = new CAMERA3D;
    camera->look_at = true;
    camera->position = {-eye.x, -eye.y, -eye.z};
    camera->target = {-target.x, -target.y, -target.z};
    camera_update(camera);
    return camera;
}

OWNED_PROGRAM build_owned_program(const char *vertex_path, const char *fragment_path)
{
    return OWNED_PROGRAM(build_program(vertex_path, fragment_path), program_destroy);
}
