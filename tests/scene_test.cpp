/*
 * Checks camera matrices, the numbering of lights and the per-frame world update on plain records.
 * The fixture points the global display_info at its own display before each test body, which
 * matters because a new CAMERA3D takes its viewport and aspect from there. The camera tests set
 * fields, run camera_update and judge the top of the view stack together with the three axis
 * vectors. The world tests add actors to the fixture's world and free them themselves;
 * world_update then runs the cameras, sets the current camera and the lit world in the global
 * engine, and advances the animation players.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/model.h"
#include "platform/display.h"
#include "render/render_world.h"
#include "scene/scene.h"

namespace {

// A world and a display of 1920 x 1040 without any GL: actors only need the records.
struct Scene : ::testing::Test {
    DISPLAY_INFO display;
    RENDER_WORLD world;
    DISPLAY_INFO *saved_display = nullptr;
    void SetUp() override {
        display.width = 1920;
        display.height = 1040;
        // display is a member of the fixture and dies with it, so the earlier pointer is kept and
        // put back in TearDown; otherwise the global would dangle.
        saved_display = display_info;
        display_info = &display;
    }
    void TearDown() override { display_info = saved_display; }
};

// The input has w = 1, so the view's translation takes part. out needs room for four floats.
void view_point(CAMERA3D &camera, const VEC3 &p, float out[4]) {
    const float in[4] = {p.x, p.y, p.z, 1};
    mat_transform(stack_top(&camera.view_stack), in, out);
}

void expect_vec3(const VEC3 &v, float x, float y, float z, const char *what) {
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
    EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

} // namespace

TEST_F(Scene, NewCameraProjectsLikeTheClassicFrustum) {
    CAMERA3D camera;
    EXPECT_EQ(camera.viewport[2], 1920);
    EXPECT_EQ(camera.viewport[3], 1040);
    EXPECT_NEAR(camera.aspect, 1.846153846, 1e-9);
    EXPECT_EQ(camera.near_plane, (double)0.1f); // the single-precision 0.1, widened
    EXPECT_EQ(camera.far_plane, 10000);
    EXPECT_EQ(camera.fov_y, 60);
    const MATRIX &p = stack_top(&camera.projection_stack);
    // The matrix is column-major. p[5] is 1 / tan(60 / 2 degrees) = 1.7320508 and p[0] is that
    // divided by the aspect. With near 0.1 and far 10000, p[10] is -(far + near) / (far - near)
    // and p[14] is -2 * far * near / (far - near). p[11] = -1 moves -z into w for the perspective
    // divide.
    EXPECT_FLOAT_EQ(p[5], 1.7320508f);
    EXPECT_FLOAT_EQ(p[0], 0.93819420f);
    EXPECT_FLOAT_EQ(p[10], -1.0000200f);
    EXPECT_FLOAT_EQ(p[14], -0.20000200f);
    EXPECT_EQ(p[11], -1);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p[i], 0) << "element " << i;
    EXPECT_EQ(camera.projection_stack.depth, 0);
    for (float e : stack_top(&camera.view_stack).m) EXPECT_TRUE(e == 0 || e == 1) << "identity until the first update";

    // The arguments are the vertical angle in degrees, aspect, near and far. tan(45 degrees) is 1,
    // so p[5] = 1 and p[0] = 1 / 2; p[10] = -(3 + 1) / (3 - 1) = -2 and p[14] = -2 * 3 * 1 / (3 -
    // 1) = -3.
    set_perspective(&camera, 90, 2, 1, 3);
    EXPECT_FLOAT_EQ(p[5], 1);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[10], -2);
    EXPECT_FLOAT_EQ(p[14], -3);
    EXPECT_EQ(camera.projection_stack.depth, 0) << "written into the top, not pushed";
}

TEST_F(Scene, FreeCameraFollowsItsAngles) {
    const float half_pi = 1.5707963267948966f;
    struct {
        VEC3 rotation, position, world_point;
        float view[3];
    } cases[] = {
        // No rotation: looks down -z with x right and y up; position (0, 0, -5) puts the eye at (0, 0, 5).
        {{0, 0, 0}, {0, 0, -5}, {0, 0, 0}, {0, 0, -5}},
        {{0, 0, 0}, {0, 0, -5}, {1, 2, 0}, {1, 2, -5}},
        // A quarter turn of yaw: backward is +x, so the camera looks down -x.
        {{0, half_pi, 0}, {0, 0, 0}, {-3, 0, 0}, {0, 0, -3}},
        {{0, half_pi, 0}, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        // Roll is ignored.
        {{0, 0, 1}, {0, 0, 0}, {1, 2, -3}, {1, 2, -3}},
    };
    for (const auto &c : cases) {
        CAMERA3D camera;
        camera.rotation = c.rotation;
        camera.position = c.position;
        camera_update(&camera);
        float out[4];
        view_point(camera, c.world_point, out);
        // In the yaw case with the point (0, 0, -1), right has turned to -z, so the point lies one
        // unit to the right: (1, 0, 0).
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.view[i], 1e-6f) << "component " << i;
    }
    CAMERA3D camera;
    camera_update(&camera);
    expect_vec3(camera.axis_x, 1, 0, 0, "right");
    expect_vec3(camera.axis_y, 0, 1, 0, "up");
    expect_vec3(camera.axis_z, 0, 0, 1, "backward");
}

TEST_F(Scene, LookAtCameraLooksFromItsEyeToItsTarget) {
    // In the first case the eye is 3 up and 4 back from the gaze point: the distance is 5 and the
    // pitch atan(3 / 4) = 0.6435011.
    struct {
        VEC3 eye, gaze;
        float pitch, yaw;
    } cases[] = {
        {{0, 3, 4}, {0, 0, 0}, 0.6435011f, 0},
        {{4, 0, -3}, {1, 0, 1}, 0, -2.4980915f},
        {{-2, -2, 1}, {0, 2, 5}, -0.7853982f, 2.6779451f},
    };
    for (const auto &c : cases) {
        CAMERA3D camera;
        camera.look_at = true;
        // The camera stores both points negated, so the eye and gaze of the table change sign on
        // the way in.
        camera.position = {-c.eye.x, -c.eye.y, -c.eye.z};
        camera.target = {-c.gaze.x, -c.gaze.y, -c.gaze.z};
        // Set to a nonzero roll to show that a look-at update overwrites it with 0.
        camera.rotation.z = 3;
        camera_update(&camera);
        const float distance =
            std::sqrt((c.eye.x - c.gaze.x) * (c.eye.x - c.gaze.x) + (c.eye.y - c.gaze.y) * (c.eye.y - c.gaze.y) +
                      (c.eye.z - c.gaze.z) * (c.eye.z - c.gaze.z));
        float gaze[4], eye[4];
        view_point(camera, c.gaze, gaze);
        view_point(camera, c.eye, eye);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(eye[i], 0, 1e-5f) << "eye at the origin, component " << i;
        EXPECT_NEAR(gaze[0], 0, 1e-5f);
        EXPECT_NEAR(gaze[1], 0, 1e-5f);
        EXPECT_NEAR(gaze[2], -distance, 1e-5f) << "the gaze point straight ahead";
        EXPECT_NEAR(camera.rotation.x, c.pitch, 1e-6f);
        EXPECT_NEAR(camera.rotation.y, c.yaw, 1e-6f);
        EXPECT_EQ(camera.rotation.z, 0);
        EXPECT_NEAR(vec3_dot(camera.axis_x, camera.axis_y), 0, 1e-6f);
        EXPECT_GE(camera.axis_y.y, 0) << "up stays up";
    }
}

TEST_F(Scene, DegenerateCamerasGetZeroAxes) {
    // With eye and target in one place there is no direction at all, so all three axes must come
    // out as zero and not as NaN from a division by zero length.
    CAMERA3D same_point;
    same_point.look_at = true;
    same_point.position = same_point.target = {1, 2, 3};
    // The negated target puts the gaze at (0, -5, 0), straight below the eye, so backward is (0,
    // 1, 0). That is parallel to the up direction, which leaves right, and the up built from it,
    // without a length.
    CAMERA3D vertical;
    vertical.look_at = true;
    vertical.target = {0, 5, 0};
    for (CAMERA3D *camera : {&same_point, &vertical}) {
        camera_update(camera);
        expect_vec3(camera->axis_x, 0, 0, 0, "right");
        expect_vec3(camera->axis_y, 0, 0, 0, "up");
    }
    expect_vec3(vertical.axis_z, 0, 1, 0, "backward");
    expect_vec3(same_point.axis_z, 0, 0, 0, "backward");
}

TEST_F(Scene, LightsAreNumberedInCreationOrder) {
    LIGHT *lights[6];
    // A reference to the array's element, so that the assignment fills lights itself.
    for (LIGHT *&light : lights) light = add_light(&world);
    EXPECT_EQ(world.light_count, 6);
    const ACTOR *listed = world.lights;
    // The list and the array are walked together, so the order and the ids are checked at once;
    // the null expected afterwards shows that the list ends at six.
    for (int i = 0; i < 6; i++, listed = listed->next) {
        EXPECT_EQ(lights[i]->id, i);
        EXPECT_EQ(listed, lights[i]);
    }
    EXPECT_EQ(listed, nullptr);
    EXPECT_EQ(lights[0]->type, LIGHT_TYPE_NONE);
    expect_vec3(lights[0]->target, 0, 0, 1, "target");
    EXPECT_EQ(lights[0]->intensity, 1);
    for (LIGHT *light : lights) delete light;
}

TEST_F(Scene, WorldUpdateRunsEveryCameraAndStepsBothLayers) {
    std::unique_ptr<CAMERA3D> first(add_camera(&world)), second(add_camera(&world));
    EXPECT_EQ(world.camera_count, 2);
    EXPECT_EQ(world.cameras, first.get());
    // The camera added last becomes the active one, while the list still starts with the first.
    EXPECT_EQ(world.active_camera, second.get());

    std::unique_ptr<MODEL3D> front(model_new(&world));
    EXPECT_EQ(world.layers[0].models, front.get());
    EXPECT_EQ(world.layers[0].model_count, 1);
    EXPECT_EQ(front->owner, &world);
    // model_new puts its model into layer 0, so the one for layer 1 is initialised and appended by
    // hand.
    auto back = std::make_unique<MODEL3D>();
    model_init(back.get(), &world);
    actor_append(world.layers[1].models, back.get());
    front->player = new ANIMATION_PLAYER;
    back->player = new ANIMATION_PLAYER;

    RENDER_WORLD other;
    // Both globals get known values that differ from the expected outcome, so a change, or the
    // lack of one, can be seen.
    engine.current_camera = nullptr;
    engine.lit_world = &other;
    world_update(&world);
    EXPECT_EQ(first->axis_z.z, 1) << "every camera is updated, not only the active one";
    EXPECT_EQ(second->axis_z.z, 1);
    EXPECT_EQ(engine.current_camera, second.get());
    EXPECT_EQ(engine.lit_world, &other) << "a world without lights never becomes the lit world";
    // One update advances a player by 1/240, whichever layer its model is in; the second update
    // below brings it to 2/240.
    EXPECT_FLOAT_EQ(front->player->time, 1.0f / 240);
    EXPECT_FLOAT_EQ(back->player->time, 1.0f / 240);

    // The light is the only thing that changes before the second update, so it alone accounts for
    // this world becoming the lit one.
    std::unique_ptr<LIGHT> light(add_light(&world));
    world_update(&world);
    EXPECT_EQ(engine.lit_world, &world);
    EXPECT_FLOAT_EQ(back->player->time, 2.0f / 240);
}
