// The demo scene and its camera controller in-process: the program's own start-up (platform,
// input, engine) runs once on the offscreen display, in a directory of freshly generated demo
// data; the tests then run update steps and frames with input fed to the platform's handlers.
#include <gtest/gtest.h>

#include <SDL2/SDL.h> // the cursor's real visibility
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/camera_controller.h"
#include "app/demo_scene.h"
#include "app/engine_init.h"
#include "runtime/main_loop.h"
#include "runtime/options.h"
#include "runtime/startup.h"
#include "runtime/step_gate.h"
#include "demo_directory.h"
#include "gl_fixture.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "platform/platform.h"
#include "render/sprite.h"
#include "render/stats.h"
#include "render/render_world.h"
#include "scene/scene.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 180;

class DemoTest : public ::testing::Test {
protected:
    static DEMO_DIRECTORY *directory;
    static bool ready;

    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        directory = new DEMO_DIRECTORY(BUILD_DIR, SOURCE_DIR);
        if (!directory->error.empty() || chdir(directory->path.c_str()) != 0) return;
        APP_OPTIONS options;
        options.headless = true;
        options.width = WIDTH;
        options.height = HEIGHT;
        clock_use_manual(FIXED_TIME_FREQUENCY, 0);
        if (!platform_init(options)) return;
        input_init();
        engine_init();
        ready = true;
    }
    static void TearDownTestSuite() {
        if (chdir(SOURCE_DIR) != 0) ADD_FAILURE() << "cannot return to " << SOURCE_DIR;
        delete directory;
        clock_set_source(nullptr);
    }
    void SetUp() override {
        ASSERT_TRUE(directory->error.empty()) << directory->error;
        ASSERT_TRUE(ready);
        keyboard_create();
        mouse_create();
        pad_state = PAD_STATE{};
        // A second past the start-up click guard.
        clock_use_manual(FIXED_TIME_FREQUENCY, 0);
        input_timer = timer_create();
        clock_manual_advance(FIXED_TIME_FREQUENCY);
        step_gate_start(); // no step is due until the clock moves on
    }
};
DEMO_DIRECTORY *DemoTest::directory = nullptr;
bool DemoTest::ready = false;

std::vector<SPRITE3D *> billboards() {
    std::vector<SPRITE3D *> list;
    for (ACTOR *a = demo_scene.world->layers[0].sprites; a; a = a->next) list.push_back(static_cast<SPRITE3D *>(a));
    return list;
}

const char *image_name(const SPRITE3D *sprite) {
    const TEXTURE *texture = sprite->quad.submeshes->material->textures[0];
    return texture ? texture->name.c_str() : "";
}

// Layer 0 holds the teapot, then the six models in the scene's table order.
std::vector<MODEL3D *> scene_models() {
    std::vector<MODEL3D *> list;
    for (ACTOR *a = demo_scene.world->layers[0].models; a; a = a->next) list.push_back(static_cast<MODEL3D *>(a));
    return list;
}

// The controller's orbit point for an orbit time, as a camera position (the eye is its negation).
VEC3 orbit_point(float t) {
    return {std::cos((float)(1.4 * t)) * 20, std::sin((float)(2.5 * t)) * 2 * 4.5f, std::sin(t) * 2 + 2};
}

void expect_near(const VEC3 &expected, const VEC3 &actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

VEC3 plus(const VEC3 &a, const VEC3 &b, float factor) {
    return {a.x + b.x * factor, a.y + b.y * factor, a.z + b.z * factor};
}

std::vector<uint8_t> draw_and_read() {
    render_frame();
    std::vector<uint8_t> pixels;
    read_frame_pixels(WIDTH, HEIGHT, &pixels);
    return pixels;
}

} // namespace

// The billboards stand on the ground square x in [-220, 219], z in [-259, 180] at whole units, at
// height 5, alternating their two images. A uniform scatter of 512 over its 193,600 spots puts two
// on one spot less than once on average and about 32 in each sixteenth of the square; a stacked,
// gridded or diagonal placement would not. A second build of the scene scatters them as the first.
TEST_F(DemoTest, BillboardsAreScatteredOverTheGroundAlikeOnEveryBuild) {
    const std::vector<SPRITE3D *> list = billboards();
    ASSERT_EQ(size_t(BILLBOARD_COUNT), list.size());
    EXPECT_EQ(BILLBOARD_COUNT, demo_scene.world->layers[0].sprite_count);
    EXPECT_EQ(list.back(), demo_scene.last_billboard);
    std::set<std::pair<float, float>> spots;
    int cells[4][4] = {};
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE(i);
        const SPRITE3D *s = list[i];
        const float x = s->position.x, z = s->position.z;
        ASSERT_TRUE(x >= -220 && x <= 219 && x == std::floor(x)) << x;
        ASSERT_TRUE(z >= -259 && z <= 180 && z == std::floor(z)) << z;
        EXPECT_EQ(5.0f, s->position.y);
        EXPECT_EQ(17.0f, s->scale.x);
        EXPECT_EQ(17.0f, s->scale.y);
        EXPECT_EQ(17.0f, s->scale.z);
        EXPECT_EQ(BILLBOARD_FACE_CAMERA, s->billboard_mode);
        EXPECT_STREQ(i % 2 ? "data/billboard.png" : "data/billboard2.png", image_name(s));
        spots.insert({x, z});
        cells[int(x + 220) / 110][int(z + 259) / 110]++;
    }
    EXPECT_GE(spots.size(), list.size() - 3) << "billboards sharing a spot";
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            EXPECT_TRUE(cells[a][b] >= 16 && cells[a][b] <= 48) << a << ", " << b << ": " << cells[a][b];

    const DEMO_SCENE first = demo_scene;
    build_demo_scene();
    static RENDER_WORLD *second_world; // kept for the run, as the first world is
    second_world = demo_scene.world;
    const std::vector<SPRITE3D *> again = billboards();
    demo_scene = first;
    ASSERT_NE(first.world, second_world);
    ASSERT_EQ(list.size(), again.size());
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_EQ(list[i]->position.x, again[i]->position.x) << i;
        EXPECT_EQ(list[i]->position.z, again[i]->position.z) << i;
    }
}

TEST_F(DemoTest, TeapotPathOverNinetyStepsAimedAtByTheCamera) {
    update_step(); // from now on the application camera is the current camera
    demo_scene.demo_time = 0;
    demo_scene.teapot_spin = 0;
    MODEL3D *teapot = demo_scene.teapot_model;
    const struct {
        int step; // 1-based
        VEC3 position;
    } checkpoints[] = {
        {1, {0.79998665f, 5.0799947f, 71.996f}},
        {45, {34.797232f, 8.133307f, 64.03577f}},
        {90, {62.666125f, 8.895391f, 41.72883f}},
    };
    size_t next = 0;
    for (int k = 0; k < 90; k++) {
        SCOPED_TRACE(k);
        const VEC3 before = teapot->position;
        update_step();
        // The camera looked at the teapot where it stood before this step moved it.
        expect_near({-before.x, -before.y, -before.z}, engine.current_camera->target, 0);
        EXPECT_TRUE(engine.current_camera->look_at);
        EXPECT_NEAR(-0.12 * k, teapot->rotation.y, 1e-4);
        EXPECT_EQ(0.0f, teapot->rotation.x);
        if (next < std::size(checkpoints) && checkpoints[next].step == k + 1)
            expect_near(checkpoints[next++].position, teapot->position, 1e-4f);
    }
    EXPECT_NEAR(0.9, demo_scene.demo_time, 1e-5);
    EXPECT_EQ(0.1f, teapot->scale.x);
}

// The orbit's angle 1.4 t is rounded to single precision once. The arguments below were worked out
// with exact rational arithmetic; at these steps a product of single-precision 1.4 and t rounds to
// the neighbouring float and moves the camera.
TEST_F(DemoTest, OrbitRoundsTheAngleOnceToSinglePrecision) {
    const struct {
        int step;
        float orbit_time, angle;
    } checkpoints[] = {
        {60, 0x1.20c4a4p-2f, 0x1.94468p-2f},
        {79, 0x1.7c362p-2f, 0x1.0a25e4p-1f},
        {104, 0x1.f48814p-2f, 0x1.5e5f42p-1f},
        {134, 0x1.427536p-1f, 0x1.c370e6p-1f},
    };
    camera_controller.orbit_time = 0;
    int step = 0;
    for (const auto &c : checkpoints) {
        SCOPED_TRACE(c.step);
        while (step < c.step) {
            camera_controller_step();
            step++;
        }
        ASSERT_EQ(c.orbit_time, camera_controller.orbit_time);
        EXPECT_EQ(std::cos(c.angle) * 20, demo_scene.app_camera->position.x);
        EXPECT_NE(std::cos(1.4f * c.orbit_time) * 20, demo_scene.app_camera->position.x);
    }
}

// Each case holds some inputs for one controller step from the same orbit time and compares the
// camera with the step that had no input: the difference is one nudge along one camera axis.
TEST_F(DemoTest, NudgesAlongTheCameraAxesWhileHeldAndNeverAccumulate) {
    update_step();
    update_step(); // the application camera is current and has its axes
    CAMERA3D *camera = demo_scene.app_camera;
    ASSERT_EQ(camera, engine.current_camera);
    enum {
        X,
        Y,
        Z
    };
    const struct {
        const char *name;
        std::vector<int> keys;
        float stick_x, stick_y;
        int button_a, button_b;
        int axis;
        float factor;
    } cases[] = {
        {"W and S: forward only", {KEY_W, KEY_S}, 0, 0, 0, 0, Z, 0.25f},
        {"S", {KEY_S}, 0, 0, 0, 0, Z, -0.25f},
        {"A and D: left only", {KEY_A, KEY_D}, 0, 0, 0, 0, X, 0.25f},
        {"D", {KEY_D}, 0, 0, 0, 0, X, -0.25f},
        {"Space", {KEY_SPACE}, 0, 0, 0, 0, Y, -0.25f},
        {"pad A", {}, 0, 0, 1, 0, Y, -0.25f},
        {"pad B", {}, 0, 0, 0, 1, Y, 0.25f},
        {"stick half right", {}, 0.5f, 0, 0, 0, X, -0.125f},
        {"stick full up", {}, 0, 1, 0, 0, Z, 0.25f},
    };
    const CAMERA_CONTROLLER start = camera_controller;
    const VEC3 axes[3] = {camera->axis_x, camera->axis_y, camera->axis_z};
    camera_controller_step();
    const VEC3 orbit = camera->position;
    expect_near(orbit_point(camera_controller.orbit_time), orbit, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        camera_controller = start;
        keyboard_create();
        for (int key : c.keys) key_down(key);
        pad_state.left_stick[0] = c.stick_x;
        pad_state.left_stick[1] = c.stick_y;
        pad_state.button_a = c.button_a;
        pad_state.button_b = c.button_b;
        camera_controller_step();
        expect_near(plus(orbit, axes[c.axis], c.factor), camera->position);
    }
    pad_state = PAD_STATE{};
    keyboard_create();

    // Whole steps with W held: the camera stays one nudge off the moving orbit; released, it is
    // back on the orbit at the next step.
    key_down(KEY_W);
    for (int i = 0; i < 3; i++) {
        const VEC3 axis_z = camera->axis_z;
        update_step();
        expect_near(plus(orbit_point(camera_controller.orbit_time), axis_z, 0.25f), camera->position);
    }
    key_up(KEY_W);
    keyboard_frame_begin();
    update_step();
    expect_near(orbit_point(camera_controller.orbit_time), camera->position, 0);
}

// Iterations as the main loop makes them: the mouse reading (which ends the previous iteration's
// presses), then the button events, then a step.
TEST_F(DemoTest, LeftButtonCapturesTheCursorAtTheClickPointUntilReleased) {
    auto iteration = [](int x, int y, void (*events)(), bool step) {
        mouse_frame_apply(x, y);
        if (events) events();
        if (step) camera_controller_step();
    };
    auto press = [] { mouse_button_down(MOUSE_BUTTON_LEFT); };
    auto release = [] { mouse_button_up(MOUSE_BUTTON_LEFT); };
    auto cursor_visible = [] { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; };
    ASSERT_TRUE(camera_controller.cursor_shown);
    ASSERT_TRUE(cursor_visible());

    iteration(40, 30, press, true);
    EXPECT_FALSE(camera_controller.cursor_shown);
    EXPECT_FALSE(cursor_visible());
    EXPECT_EQ(40, camera_controller.capture_x);
    EXPECT_EQ(30, camera_controller.capture_y);

    iteration(70, 50, nullptr, true); // the mouse moved while the button is held
    EXPECT_EQ(40, mouse_state.x);
    EXPECT_EQ(30, mouse_state.y);
    EXPECT_EQ(0, mouse_state.dx);
    EXPECT_EQ(0, mouse_state.dy);
    EXPECT_FALSE(cursor_visible());

    iteration(90, 60, release, true);
    EXPECT_TRUE(camera_controller.cursor_shown);
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(-1, camera_controller.capture_x);
    EXPECT_EQ(40, mouse_state.x); // shown again at the click point
    EXPECT_EQ(30, mouse_state.y);

    // A press in an iteration without a step is never seen as a press: the held button captures
    // at the next step, where the cursor is then.
    iteration(20, 10, press, false);
    EXPECT_TRUE(camera_controller.cursor_shown);
    iteration(25, 12, nullptr, true);
    EXPECT_FALSE(mouse_state.pressed[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(camera_controller.cursor_shown);
    EXPECT_EQ(25, camera_controller.capture_x);
    EXPECT_EQ(12, camera_controller.capture_y);
    iteration(50, 50, nullptr, true);
    EXPECT_EQ(25, mouse_state.x);
    iteration(50, 50, release, true);
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(-1, camera_controller.capture_x);
}

TEST_F(DemoTest, RightClickRequestsACaptureOnlyWhenAStepSeesIt) {
    RENDER_WORLD *world = demo_scene.world;
    world->capture_requested = false;
    mouse_frame_apply(0, 0);
    mouse_button_down(MOUSE_BUTTON_RIGHT);
    mouse_button_up(MOUSE_BUTTON_RIGHT);
    mouse_frame_apply(0, 0); // the next iteration: the click has gone by without a step
    camera_controller_step();
    EXPECT_FALSE(world->capture_requested);

    mouse_frame_apply(0, 0);
    for (int i = 0; i < 3; i++) {
        mouse_button_down(MOUSE_BUTTON_RIGHT);
        mouse_button_up(MOUSE_BUTTON_RIGHT);
    }
    camera_controller_step();
    EXPECT_TRUE(world->capture_requested);
    world->capture_requested = false; // no 4096 x 4096 pass for the tests that follow
}

// The scene where the camera looks back over the models at the teapot: each part, hidden, takes
// pixels out of the frame where the projection puts it.
TEST_F(DemoTest, TeapotBillboardsAndEveryModelAppearWhereTheyAreProjected) {
    const int step = 250;
    demo_scene.demo_time = float(step * 0.01);
    camera_controller.orbit_time = float(3.14159f + step * 0.0047);
    update_step();
    update_step();
    const CAMERA3D *camera = demo_scene.app_camera;
    ASSERT_EQ(camera, engine.current_camera);
    const std::vector<uint8_t> full = draw_and_read();

    struct PART {
        const char *name;
        std::vector<ACTOR *> actors;
        VEC3 at; // where its pixels are
        int min_pixels;
    };
    std::vector<MODEL3D *> models = scene_models();
    ASSERT_EQ(7u, models.size());
    const char *const names[] = {"teapot",       "AprietaBarriga", "AumentaCabeza", "SaludaYEstiraFalda",
                                 "TuboCuadrado", "MuchosJoints",   "Spartan"};
    std::vector<PART> parts;
    for (size_t i = 0; i < models.size(); i++) parts.push_back({names[i], {models[i]}, models[i]->position, 200});
    PART trees{"billboards", {}, {}, WIDTH * HEIGHT / 20};
    for (SPRITE3D *s : billboards()) trees.actors.push_back(s);
    parts.push_back(trees);

    for (const PART &part : parts) {
        SCOPED_TRACE(part.name);
        for (ACTOR *a : part.actors) a->hidden = true;
        const std::vector<uint8_t> without = draw_and_read();
        for (ACTOR *a : part.actors) a->hidden = false;
        int count = 0;
        double sum_x = 0;
        for (int i = 0; i < WIDTH * HEIGHT; i++) {
            if (std::equal(&full[4 * i], &full[4 * i + 3], &without[4 * i])) continue;
            count++;
            sum_x += i % WIDTH;
        }
        EXPECT_GE(count, part.min_pixels);
        if (part.actors.size() != 1 || count == 0) continue;
        // The models stand side by side along x, 25 pixels apart or more: the missing pixels centre
        // on the model's own x, projected from the camera's eye and target, not its matrices.
        PINHOLE view;
        view.eye = {-camera->position.x, -camera->position.y, -camera->position.z};
        view.target = {-camera->target.x, -camera->target.y, -camera->target.z};
        view.width = WIDTH;
        view.height = HEIGHT;
        double projected_x = 0, projected_y = 0; // the model's origin may lie below the picture
        ASSERT_TRUE(project_to_window(view, part.at.x, part.at.y, part.at.z, &projected_x, &projected_y));
        EXPECT_NEAR(projected_x, sum_x / count, 10);
    }
}

TEST_F(DemoTest, F1PressesShowAndHideTheStatisticsOverlay) {
    ASSERT_FALSE(frame_stats.overlay_visible); // the default picture is the scene alone
    const std::vector<uint8_t> plain = draw_and_read();

    auto f1 = [](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = SDLK_F1;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    };
    f1(SDL_KEYDOWN);
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_TRUE(frame_stats.overlay_visible);
    const std::vector<uint8_t> with_overlay = draw_and_read();
    // Two lines of text at the top; the rows are stored bottom first.
    int changed = 0, changed_below = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const size_t i = 4 * (size_t(y) * WIDTH + x);
            if (std::equal(&plain[i], &plain[i + 3], &with_overlay[i])) continue;
            (y >= HEIGHT * 3 / 4 ? changed : changed_below)++;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(0, changed_below);

    f1(SDL_KEYDOWN); // the system repeating the held key
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_TRUE(frame_stats.overlay_visible);
    f1(SDL_KEYUP);
    main_loop_iteration(APP_OPTIONS{});
    f1(SDL_KEYDOWN);
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_FALSE(frame_stats.overlay_visible);
    f1(SDL_KEYUP);
    main_loop_iteration(APP_OPTIONS{});
}
