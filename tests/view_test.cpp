// The model viewer: in-process on the offscreen display in a directory of generated demo data
// (framing, skeleton lines, keyframe stepping, refused files, mouse), and the view binary end to
// end (thumbnails, exit statuses).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/engine_start.h"
#include "runtime/main_loop.h"
#include "runtime/startup.h"
#include "demo_directory.h"
#include "hdr_fixture.h"
#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "model_summary.h"
#include "render/stats.h"
#include "platform/image/image.h"
#include "platform/platform.h"
#include "render/skeleton_draw.h"
#include "run_command.h"
#include "render/render_world.h"
#include "scene/scene.h"
#include "viewer.h"

namespace {

constexpr int WIDTH = 160, HEIGHT = 120;
// Relative to the demo directory that SetUpTestSuite() changes into. The tests of the view binary
// put the full directory in front, since that program starts in the root directory.
const char *const FIGURE = "data/PruebaAnimacion - SaludaYEstiraFalda.DAE.bin";

// A cube of edge 2 * scale centred on centre * scale, one plain material.
std::string write_cube(const std::string &path, float scale, VEC3 centre) {
    MODEL3D root;
    model_init(&root, nullptr);
    root.mesh = new MESH;
    buffer_fill_cpu(&root.mesh->drawable_vertices, 8, BUFFER_USAGE_STATIC);
    // Bits 0, 1 and 2 of i choose the side in x, y and z. With scale 0.02 and centre (3, 1, -2),
    // vertex 5 lies at (0.08, 0, -0.02). The face list and the corner loop of the framing test use
    // the same numbering.
    for (int i = 0; i < 8; i++) {
        VERTEX &v = root.mesh->drawable_vertices.data[i];
        v.position[0] = (centre.x + (i & 1 ? 1 : -1)) * scale;
        v.position[1] = (centre.y + (i & 2 ? 1 : -1)) * scale;
        v.position[2] = (centre.z + (i & 4 ? 1 : -1)) * scale;
        v.position[3] = 1;
        v.normal[0] = i & 1 ? 1.f : -1.f;
        v.joint_indices[0] = v.joint_indices[1] = v.joint_indices[2] = v.joint_indices[3] = -1;
    }
    // Two triangles for each side: the first six indices use vertices 0 to 3, whose bit 2 is
    // clear, so they form the side with the lower z.
    static const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    SUBMESH *part = mesh_add_submesh(root.mesh);
    submesh_set_material(part, new MATERIAL);
    buffer_fill_cpu(&part->indices, 36, BUFFER_USAGE_STATIC);
    memcpy(part->indices.data, faces, sizeof faces);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function returns a string.
    EXPECT_TRUE(model_file_write(&root, path.c_str()));
    return path;
}

// Three joints in a row and nothing to draw: a skinned mesh without triangles, the form a
// skeleton takes in a binary model file.
std::string write_skeleton_only(const std::string &path) {
    MODEL3D root;
    model_init(&root, nullptr);
    root.mesh = new MESH;
    root.mesh->skinned = true;
    for (VERTEXBUFFER *buffer : {&root.mesh->bind_vertices, &root.mesh->drawable_vertices}) {
        buffer_fill_cpu(buffer, 1, BUFFER_USAGE_STATIC);
        buffer->data[0].position[3] = 1;
        buffer->data[0].joint_indices[0] = buffer->data[0].joint_indices[1] = -1;
        buffer->data[0].joint_indices[2] = buffer->data[0].joint_indices[3] = -1;
    }
    // This submesh gets a material but no indices, unlike the one in write_cube().
    submesh_set_material(mesh_add_submesh(root.mesh), new MATERIAL);
    root.skeleton = new SKELETON;
    skeleton_init(root.skeleton, 3);
    JOINT *joint = nullptr;
    for (int i = 0; i < 3; i++) {
        // joint is the end of the chain so far, and each new joint becomes its child. Only the
        // first is linked as a root; the others are reached through it. The position in joints and
        // the index member are kept equal.
        joint = i == 0 ? new JOINT : joint_add_child(joint);
        if (i == 0) skeleton_add_root(root.skeleton)->joint = joint;
        root.skeleton->joints[i] = joint;
        joint->index = i;
        mat_translate(joint->rest_matrix, i == 0 ? 0.f : 3.f, i == 0 ? 0.f : 2.f, 0);
    }
    EXPECT_TRUE(model_file_write(&root, path.c_str()));
    return path;
}

struct PIXELS {
    std::vector<uint8_t> rgba; // bottom row first
    // x and y are not checked. at(10, 2) starts at byte 4 * (2 * 160 + 10) = 1320.
    const uint8_t *at(int x, int y) const { return &rgba[4 * (size_t(y) * WIDTH + x)]; }
};

// Each call renders a new frame, which matters where a message appears from the second frame on.
PIXELS draw_and_read() {
    view_render_frame();
    PIXELS p;
    read_frame_pixels(WIDTH, HEIGHT, &p.rgba);
    return p;
}

// Magenta within limits rather than one exact value, so slightly mixed line pixels count too.
// Alpha is ignored.
bool is_skeleton(const uint8_t *c) { return c[0] > 200 && c[1] < 60 && c[2] > 200; }

// Window position (bottom row 0) of a world point, as the viewer's camera projects it.
bool project(const VEC3 &point, float *x, float *y) {
    const float in[4] = {point.x, point.y, point.z, 1};
    float eye[4], clip[4];
    // World to eye, then eye to clip space. After the division by w, -1 to 1 is spread over the
    // picture: 0.5 in x becomes 1.5 * 0.5 * 160 = 120.
    mat_transform(*viewer.camera->view_stack.top, in, eye);
    mat_transform(*viewer.camera->projection_stack.top, eye, clip);
    // A point at or behind the eye has no place in the picture, and dividing by a negative w would
    // mirror it into view. x and y stay unset then, so callers must test the result first.
    if (clip[3] <= 0) return false;
    *x = (clip[0] / clip[3] + 1) * 0.5f * WIDTH;
    *y = (clip[1] / clip[3] + 1) * 0.5f * HEIGHT;
    return true;
}

// Siblings are taken in the loop and children by recursion. node is passed down unchanged: a pose
// matrix already holds the joint's place within the model, so the matrices of the parent joints
// must not be applied again.
void add_joint_points(const MATRIX &node, const JOINT *joint, std::vector<VEC3> *points) {
    for (; joint; joint = joint->next_sibling) {
        const float local[4] = {joint->pose_matrix[12], joint->pose_matrix[13], joint->pose_matrix[14], 1};
        float world[4];
        mat_transform(node, local, world);
        points->push_back({world[0], world[1], world[2]});
        add_joint_points(node, joint->first_child, points);
    }
}

// Every posed joint of the tree in world space.
void joint_points(MODEL3D *node, const MATRIX &parent, std::vector<VEC3> *points) {
    // Works on a copy, so brothers and sisters of this node still start from the same parent. The
    // node's own position, rotation and scale come before its local_matrix, and the children
    // inherit both.
    MATRIX m = parent;
    mat_multiply(m, mat_compose(node->position, node->rotation, node->scale));
    mat_multiply(m, node->local_matrix);
    if (node->skeleton)
        for (const ROOT_LINK *link = node->skeleton->roots; link; link = link->next)
            add_joint_points(m, link->joint, points);
    // The cast is unchecked: the walk expects every child below the starting node to be a MODEL3D.
    for (ACTOR *child = node->children; child; child = child->next)
        joint_points(static_cast<MODEL3D *>(child), m, points);
}

// Runs the viewer inside the test process. The display, the engine and the demo directory are set
// up once and shared by the tests, while SetUp() resets input, clock, pause, skeleton, grid and
// orbit angles before each one. The file options, such as conventions and clip, are not reset
// there, so a test that changes them has to put them back. Most tests open a file, feed in keys or
// mouse events, and then check the global viewer or the pixels drawn.
class ViewTest : public ::testing::Test {
protected:
    static DEMO_DIRECTORY *directory;
    // Stays false if set-up returns early. SetUp() then fails each test instead of letting it run
    // on a viewer that was not started.
    static bool ready;

    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        directory = new DEMO_DIRECTORY(BUILD_DIR, SOURCE_DIR);
        if (!directory->error.empty() || chdir(directory->path.c_str()) != 0) return;
        APP_OPTIONS options;
        options.headless = true;
        options.width = WIDTH;
        options.height = HEIGHT;
        // Time comes from a manual clock before the platform starts, so it moves when a test
        // advances it and not with the speed of the machine.
        clock_use_manual(FIXED_TIME_FREQUENCY, 0);
        if (!platform_init(options, false)) return;
        input_init();
        engine_start(build_view_scene);
        ready = true;
    }
    static void TearDownTestSuite() {
        // Leaves the demo directory before the object that stands for it is deleted.
        if (chdir(SOURCE_DIR) != 0) ADD_FAILURE() << "cannot return to " << SOURCE_DIR;
        delete directory;
        clock_set_source(nullptr);
    }
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running. This one comes first
        // because it can print the reason.
        ASSERT_TRUE(directory->error.empty()) << directory->error;
        ASSERT_TRUE(ready);
        keyboard_create();
        mouse_create();
        // Back to 0 before input_timer is created, so that the advance below puts exactly one
        // clock second between the timer's start and the first input.
        clock_use_manual(FIXED_TIME_FREQUENCY, 0);
        input_timer = timer_create();
        clock_manual_advance(FIXED_TIME_FREQUENCY); // past the start-up click guard
        viewer.paused = false;
        viewer.skeleton_wanted = false;
        viewer.grid_shown = true;
        viewer.orbit.yaw = 0.6f;
        viewer.orbit.pitch = 0.35f;
    }
    // Opens the file as the only one given.
    bool open(const std::string &path) {
        viewer.options.files = {path};
        // The result is there on return. Loads started with a key run in the background and need
        // finish_loading().
        return view_file(0);
    }
    // One iteration's key press seen by the viewer's input handling.
    static void press(int slot) {
        // The key goes down after the frame begins and is handled before it comes up. The second
        // frame start closes the press, so the same key can be pressed again at once. A key held
        // down outside this call, such as Shift, stays down through it.
        keyboard_frame_begin();
        key_down(slot);
        view_handle_input();
        key_up(slot);
        keyboard_frame_begin();
    }
    // Iterations without input until the background load is shown.
    static void finish_loading() {
        // view_handle_input() is what takes over a finished load, so waiting without calling it
        // would not end. The sleep is real time, for the worker thread; the manual clock stands
        // still.
        while (view_loading()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            view_handle_input();
        }
    }
};
DEMO_DIRECTORY *ViewTest::directory = nullptr;
bool ViewTest::ready = false;

TEST_F(ViewTest, FramingKeepsTheWholeBoxInThePictureAtEveryScale) {
    for (float scale : {0.02f, 1.0f, 200.0f}) {
        SCOPED_TRACE(scale);
        const VEC3 centre{3, 1, -2}; // off the origin: the orbit centres on the box
        ASSERT_TRUE(open(write_cube(directory->path + "/cube.DAE.bin", scale, centre)));
        // The two pictures differ in the model alone, so the pixels that changed give its outline
        // whatever the grid and background look like.
        const PIXELS with = draw_and_read();
        viewer.content->hidden = true;
        const PIXELS without = draw_and_read();
        viewer.content->hidden = false;
        // Starts inside out, so the first changed pixel sets all four. If nothing changed, the
        // margin checks would still pass, but the height would be -1 - 120 = -121 and fail the
        // last check.
        int lo_x = WIDTH, hi_x = -1, lo_y = HEIGHT, hi_y = -1;
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++)
                if (!std::equal(with.at(x, y), with.at(x, y) + 3, without.at(x, y))) {
                    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
                    lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
                }
        // Inside the picture with a margin, and filling a good part of it.
        EXPECT_GT(lo_x, 0);
        EXPECT_LT(hi_x, WIDTH - 1);
        EXPECT_GT(lo_y, 0);
        EXPECT_LT(hi_y, HEIGHT - 1);
        EXPECT_GT(hi_y - lo_y, HEIGHT / 3);
        for (int corner = 0; corner < 8; corner++) {
            // The corners as write_cube() placed them. Projecting them tests the framing by
            // calculation, apart from what was drawn.
            const VEC3 p{(centre.x + (corner & 1 ? 1 : -1)) * scale, (centre.y + (corner & 2 ? 1 : -1)) * scale,
                         (centre.z + (corner & 4 ? 1 : -1)) * scale};
            float x = 0, y = 0;
            ASSERT_TRUE(project(p, &x, &y)) << corner;
            EXPECT_TRUE(x >= 0 && x <= WIDTH && y >= 0 && y <= HEIGHT) << corner << ": " << x << ", " << y;
        }
    }
}

TEST_F(ViewTest, SkeletonSwitchDrawsJointLinesWhereTheJointsProject) {
    ASSERT_TRUE(open(FIGURE));
    EXPECT_FALSE(viewer.skeleton_shown); // the figure has a mesh: no skeleton unless asked
    const PIXELS plain = draw_and_read();
    int before = 0;
    // Each match adds 1. None may exist before the switch, or the marks found later would prove
    // nothing about the lines.
    for (size_t i = 0; i < plain.rgba.size(); i += 4) before += is_skeleton(&plain.rgba[i]);
    EXPECT_EQ(0, before);

    press(key_letter('K'));
    ASSERT_TRUE(viewer.skeleton_shown);
    const PIXELS lines = draw_and_read();
    std::vector<VEC3> joints;
    // Taken with no animation step since the frame was drawn, so the poses are those in the
    // picture.
    joint_points(viewer.stage, mat_identity(), &joints);
    ASSERT_GT(joints.size(), 5u);
    int marked = 0, in_view = 0;
    for (const VEC3 &joint : joints) {
        float fx = 0, fy = 0;
        // Joints outside the picture or within two pixels of its edge are left out, so the 5 x 5
        // search below stays inside the buffer: at most 157 + 2 = 159 in x and 117 + 2 = 119 in y.
        if (!project(joint, &fx, &fy) || fx < 2 || fy < 2 || fx > WIDTH - 3 || fy > HEIGHT - 3) continue;
        in_view++;
        bool found = false;
        // The neighbourhood allows for the rounding between a calculated position and the pixels a
        // line covers.
        for (int y = int(fy) - 2; y <= int(fy) + 2; y++)
            for (int x = int(fx) - 2; x <= int(fx) + 2; x++) found |= is_skeleton(lines.at(x, y));
        marked += found;
    }
    // Without this the next check would also pass with no joint in view at all, as 0 equals 0.
    EXPECT_GT(in_view, 5);
    EXPECT_EQ(in_view, marked);
    press(key_letter('K'));
    EXPECT_FALSE(viewer.skeleton_shown);
}

TEST_F(ViewTest, SkeletonOnlyFileShowsItsSkeletonUnasked) {
    ASSERT_TRUE(open(write_skeleton_only(directory->path + "/bones.DAE.bin")));
    EXPECT_TRUE(viewer.skeleton_shown);
    EXPECT_EQ(3, viewer.summary.joints);
    const PIXELS p = draw_and_read();
    int lines = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) lines += is_skeleton(&p.rgba[i]);
    EXPECT_GT(lines, 40);
}

TEST_F(ViewTest, F12SavesTheFrameAsTheNextNumberedFileAndSaysWhere) {
    ASSERT_TRUE(open(FIGURE));
    const std::string directory = std::string(BUILD_DIR) + "/view_test_screenshots";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/view-0001.png") << "taken"; // an earlier run's
    viewer.capture_dir = directory;
    viewer.screenshots_saved = 0;
    keyboard_frame_begin();
    key_down(key_function(12));
    testing::internal::CaptureStdout();
    view_render_frame();
    const std::string said = testing::internal::GetCapturedStdout();
    key_up(key_function(12));
    keyboard_frame_begin();
    const std::string path = directory + "/view-0002.png";
    EXPECT_EQ("view: wrote " + path + "\n", said);
    IMAGE_DATA image;
    load_image(&image, path.c_str());
    EXPECT_EQ(display_info->width, image.width);
    EXPECT_EQ(display_info->height, image.height);
    image_release(&image);
}

TEST_F(ViewTest, PausedArrowsStepOneKeyframeAndHomeRestarts) {
    ASSERT_TRUE(open(FIGURE));
    ASSERT_GT(viewer.summary.keyframes, 3);
    for (int i = 0; i < 40; i++) view_update_step();
    press(KEY_SPACE);
    ASSERT_TRUE(viewer.paused);
    const int start = keyframe_shown_index(viewer.content);
    ASSERT_GE(start, 0);
    for (int i = 0; i < 30; i++) view_update_step(); // paused: the pose stays
    EXPECT_EQ(start, keyframe_shown_index(viewer.content));
    // The remainder lets the checks hold wherever the pause fell: with 10 keyframes and a start of
    // 9, one step right shows 0 and the next shows 1.
    const int n = viewer.summary.keyframes;
    press(KEY_RIGHT);
    EXPECT_EQ((start + 1) % n, keyframe_shown_index(viewer.content));
    press(KEY_RIGHT);
    EXPECT_EQ((start + 2) % n, keyframe_shown_index(viewer.content));
    press(KEY_LEFT);
    EXPECT_EQ((start + 1) % n, keyframe_shown_index(viewer.content));
    // Around the end: the last keyframe, then the first.
    for (int k = keyframe_shown_index(viewer.content); k != n - 1; k = keyframe_shown_index(viewer.content))
        press(KEY_RIGHT);
    press(KEY_RIGHT);
    EXPECT_EQ(0, keyframe_shown_index(viewer.content));
    press(KEY_LEFT);
    EXPECT_EQ(n - 1, keyframe_shown_index(viewer.content));
    press(KEY_HOME);
    EXPECT_EQ(0, keyframe_shown_index(viewer.content));
    // Stricter than the index: keyframe 0 could also be shown a little after the start.
    EXPECT_EQ(0.0f, first_animated_node(viewer.content)->player->time);

    press(KEY_SPACE); // playing again: the steps move the animation on
    EXPECT_FALSE(viewer.paused);
    press(KEY_RIGHT);
    EXPECT_EQ(0, keyframe_shown_index(viewer.content)); // arrows step only while paused
    for (int i = 0; i < 400; i++) view_update_step();
    EXPECT_GT(keyframe_shown_index(viewer.content), 0);
}

TEST_F(ViewTest, SchemaConventionsPlayAnimatedNodes) {
    viewer.options.conventions = COLLADA_CONVENTIONS::SCHEMA;
    const bool opened = open(std::string(SOURCE_DIR) + "/tests/fixtures/collada-animated-node.dae");
    // Put back before the assertion, which leaves the test when it fails; the tests that follow
    // would otherwise open their files with the schema conventions.
    viewer.options.conventions = COLLADA_CONVENTIONS::ENGINE;
    ASSERT_TRUE(opened);
    const MODEL3D *node = first_animated_node(viewer.content);
    ASSERT_NE(nullptr, node);
    // The second key (1 s of 2, keyframe 30 of 61, from step 90 on) moves the node to (5, 2, 5);
    // keyframe 0 sits at (1, 2, 3).
    for (int i = 0; i < 91; i++) view_update_step();
    EXPECT_EQ(30, keyframe_shown_index(viewer.content));
    // Elements 12 and 14 are the x and z of the translation. y is 2 at both keys, so it could not
    // tell them apart.
    EXPECT_NEAR(5.0f, node->local_matrix[12], 1e-5f);
    EXPECT_NEAR(5.0f, node->local_matrix[14], 1e-5f);
    press(KEY_HOME);
    EXPECT_EQ(0, keyframe_shown_index(viewer.content));
    EXPECT_NEAR(1.0f, node->local_matrix[12], 1e-5f);
    EXPECT_NEAR(3.0f, node->local_matrix[14], 1e-5f);
}

TEST_F(ViewTest, RefusedFileShowsItsReasonAndTheNextFileOpens) {
    const std::string bad = directory->path + "/broken.DAE.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the viewer opens it.
    std::ofstream(bad) << "20120329 and then far too little";
    viewer.options.files = {bad, FIGURE};
    EXPECT_FALSE(view_file(0));
    // Position 0 means the reason starts with this text; what follows the path is left open.
    EXPECT_EQ(0u, viewer.reason.find("model file: " + bad + ": ")) << viewer.reason;
    // The content node is still there after a refusal, but without a mesh to draw.
    EXPECT_EQ(nullptr, viewer.content->mesh);
    const PIXELS p = draw_and_read();
    int ink = 0; // the reason's letters, in the warning colour
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        const uint8_t *c = &p.rgba[i];
        // The channels are promoted to int before the subtraction, so a value below 115 gives a
        // negative difference for abs() and does not wrap.
        ink += c[0] > 230 && std::abs(c[1] - 115) < 30 && std::abs(c[2] - 89) < 30;
    }
    EXPECT_GT(ink, 30);
    press(key_letter('N'));
    finish_loading();
    EXPECT_EQ(1u, viewer.file_index);
    EXPECT_TRUE(viewer.loaded);
    EXPECT_EQ("", viewer.reason);
    // Going back to the refused file moves the index all the same, and loaded tells that nothing
    // was opened.
    press(key_letter('P'));
    finish_loading();
    EXPECT_EQ(0u, viewer.file_index);
    EXPECT_FALSE(viewer.loaded);
}

// White text pixels in the top rows, where the viewer's messages go.
int top_ink(const PIXELS &p) {
    int ink = 0;
    // Rows count from the bottom, so the top 48 are rows 72 to 119. Pure white alone is counted,
    // which leaves out softened letter edges.
    for (int y = HEIGHT - 48; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) ink += p.at(x, y)[0] == 255 && p.at(x, y)[1] == 255 && p.at(x, y)[2] == 255;
    return ink;
}

TEST_F(ViewTest, TheNextFileLoadsBehindTheShownOneWithItsNameOnScreen) {
    viewer.options.files = {FIGURE, SOURCE_DIR "/tests/fixtures/collada-instance-node.dae"};
    ASSERT_TRUE(view_file(0));
    EXPECT_EQ("PruebaAnimacion - SaludaYEstiraFalda.DAE.bin", window_title(display_info->window_index));
    const MODEL_SUMMARY figure = viewer.summary;
    const int quiet = top_ink(draw_and_read());
    press(key_letter('N'));
    ASSERT_TRUE(view_loading());
    // Only an iteration takes the finished load: until then the figure stays, whatever the worker did.
    EXPECT_EQ(0u, viewer.file_index);
    EXPECT_EQ(figure.vertices, viewer.summary.vertices);
    EXPECT_EQ(quiet, top_ink(draw_and_read()));      // a load shorter than a frame shows nothing
    EXPECT_GT(top_ink(draw_and_read()), quiet + 30); // "loading collada-instance-node.dae..." and its bar
    finish_loading();
    EXPECT_EQ(1u, viewer.file_index);
    EXPECT_EQ("collada-instance-node.dae", window_title(display_info->window_index)); // the shown file's
    EXPECT_TRUE(viewer.loaded);
    EXPECT_NE(figure.vertices, viewer.summary.vertices);
    EXPECT_EQ(quiet, top_ink(draw_and_read()));
}

TEST_F(ViewTest, BracketsSetTheSpeedCCyclesClipsAndTheTimeBarSeeks) {
    ASSERT_TRUE(open(FIGURE));
    const ANIMATION_PLAYER *player = first_animated_node(viewer.content)->player;
    press(KEY_RIGHT_BRACKET);
    EXPECT_FLOAT_EQ(2.0f, player->rate);
    press(KEY_LEFT_BRACKET);
    press(KEY_LEFT_BRACKET);
    EXPECT_FLOAT_EQ(0.5f, player->rate);
    press(KEY_RIGHT_BRACKET); // back to 1 for the files opened next

    // The time bar runs along the bottom row: a press there seeks, a drag follows, the camera stays.
    frame_stats.overlay_visible = true;
    const ORBIT before = viewer.orbit;
    auto mouse = [](float bar_fraction, void (*events)()) {
        const float x = TIME_BAR_LEFT + bar_fraction * (TIME_BAR_RIGHT - TIME_BAR_LEFT);
        mouse_frame_apply(int(x / float(display_info->virtual_width) * WIDTH + 0.5f), HEIGHT - 1);
        if (events) events();
        view_handle_input();
    };
    mouse(0.5f, [] { mouse_button_down(MOUSE_BUTTON_LEFT); });
    EXPECT_NEAR(0.5f, animation_time(viewer.content), 0.02f);
    mouse(0.75f, nullptr);
    EXPECT_NEAR(0.75f, animation_time(viewer.content), 0.02f);
    mouse(0.75f, [] { mouse_button_up(MOUSE_BUTTON_LEFT); });
    EXPECT_EQ(before.yaw, viewer.orbit.yaw);
    EXPECT_EQ(before.pitch, viewer.orbit.pitch);
    frame_stats.overlay_visible = false;

    // Two clips: C plays the next, Shift+C the one before, each wrapping.
    viewer.options.conventions = COLLADA_CONVENTIONS::SCHEMA;
    ASSERT_TRUE(open(SOURCE_DIR "/tests/fixtures/collada-clips.dae"));
    ASSERT_EQ(2u, viewer.clips.size());
    EXPECT_EQ("spin", viewer.clips[0].name);
    EXPECT_EQ(0, viewer.options.clip);
    const ORBIT kept = viewer.orbit;
    press(key_letter('C'));
    EXPECT_EQ(1, viewer.options.clip);
    press(key_letter('C')); // asked for while the first clip loads: loaded after it
    EXPECT_EQ(0, viewer.options.clip);
    finish_loading();
    key_down(KEY_SHIFT);
    press(key_letter('C'));
    key_up(KEY_SHIFT);
    EXPECT_EQ(1, viewer.options.clip);
    finish_loading();
    EXPECT_TRUE(viewer.loaded);
    EXPECT_EQ(kept.radius, viewer.orbit.radius); // the camera stays
    EXPECT_EQ(kept.yaw, viewer.orbit.yaw);
    // The next file plays --clip (0) again: the clip C chose is one it does not offer.
    viewer.options.files.push_back(SOURCE_DIR "/tests/fixtures/gltf-draco.glb");
    press(key_letter('N'));
    finish_loading();
    EXPECT_TRUE(viewer.loaded) << viewer.reason;
    EXPECT_EQ(0, viewer.options.clip);
    viewer.clip_given = -1;
    viewer.options.conventions = COLLADA_CONVENTIONS::ENGINE;
}

TEST_F(ViewTest, DragsTurnAndPanTheOrbitAndTheWheelZooms) {
    ASSERT_TRUE(open(FIGURE));
    auto iteration = [](int x, int y, void (*events)()) {
        mouse_frame_apply(x, y);
        if (events) events();
        view_handle_input();
    };
    iteration(50, 50, [] { mouse_button_down(MOUSE_BUTTON_LEFT); });
    // Taken after the press, so the press itself may not count as part of the drag.
    const ORBIT start = viewer.orbit;
    iteration(70, 40, nullptr); // 20 right, 10 up
    EXPECT_NEAR(start.yaw - 20 * ORBIT_RADIANS_PER_PIXEL, viewer.orbit.yaw, 1e-5);
    EXPECT_NEAR(start.pitch - 10 * ORBIT_RADIANS_PER_PIXEL, viewer.orbit.pitch, 1e-5);
    EXPECT_EQ(start.distance, viewer.orbit.distance);
    // The position lies far outside the 120-row window, as it can while a button is held, and is
    // passed on unlimited.
    iteration(70, 1000, nullptr); // far down: the pitch stops short of the pole
    EXPECT_FLOAT_EQ(MAX_PITCH, viewer.orbit.pitch);
    iteration(70, 1000, [] { mouse_button_up(MOUSE_BUTTON_LEFT); });

    const ORBIT turned = viewer.orbit;
    for (int button : {MOUSE_BUTTON_RIGHT, MOUSE_BUTTON_MIDDLE}) {
        SCOPED_TRACE(button);
        viewer.orbit = turned;
        mouse_button_down(button);
        iteration(90, 1000, nullptr);
        mouse_button_up(button);
        iteration(90, 1000, nullptr);
        EXPECT_EQ(turned.yaw, viewer.orbit.yaw);
        EXPECT_EQ(turned.pitch, viewer.orbit.pitch);
        const float moved =
            std::hypot(viewer.orbit.centre.x - turned.centre.x, viewer.orbit.centre.z - turned.centre.z);
        EXPECT_GT(moved, 0.0f); // 20 pixels sideways
    }

    const float distance = viewer.orbit.distance;
    // Opposite wheel values undo each other: the first multiplies the distance by ZOOM_STEP and
    // the second brings it back.
    iteration(90, 1000, [] { mouse_wheel(120); });
    EXPECT_FLOAT_EQ(distance * ZOOM_STEP, viewer.orbit.distance);
    iteration(90, 1000, [] { mouse_wheel(-120); });
    EXPECT_FLOAT_EQ(distance, viewer.orbit.distance);
    // The camera follows: its eye is the orbit's.
    const VEC3 eye = orbit_eye(viewer.orbit);
    // The camera stores the negated eye position, the shift that moves the world so that the eye
    // is at the origin.
    EXPECT_FLOAT_EQ(-eye.x, viewer.camera->position.x);
    EXPECT_FLOAT_EQ(-eye.z, viewer.camera->position.z);
}

// ---------------------------------------------------------------------------------------------
// The view binary.

const std::string VIEW = std::string(BUILD_DIR) + "/view";

// Binary mode keeps the PNG bytes as they are. A file that cannot be opened gives an empty string
// instead of an error.
std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Started in the root directory: the viewer finds its shaders above the build directory.
COMMAND_RUN run_view(const std::string &arguments) { return run_command("env -C / " + VIEW + " " + arguments); }

TEST_F(ViewTest, SameCommandLineGivesTheSamePicture) {
    const std::string first = directory->path + "/first.png", second = directory->path + "/second.png";
    // Quoted for the shell because the file name contains spaces.
    const std::string figure = "'" + directory->path + "/" + FIGURE + "'";
    // Ends with the option that takes a file name, so the output path must be the next thing
    // appended.
    const std::string options = "--headless --size 96x72 --steps 45 --skeleton --screenshot ";
    ASSERT_EQ(0, run_view(options + first + " --yaw 150 " + figure).status);
    ASSERT_EQ(0, run_view(options + second + " --yaw 150 " + figure).status);
    const std::string a = read_bytes(first), b = read_bytes(second);
    // Two missing or empty files would also compare equal, so the size is checked first.
    EXPECT_GT(a.size(), 100u);
    EXPECT_TRUE(a == b);
    // Another angle is another picture.
    ASSERT_EQ(0, run_view(options + second + " --yaw 10 " + figure).status);
    // The third run writes over the second picture. If it had written nothing, the old bytes would
    // still equal the first and this would fail.
    EXPECT_FALSE(a == read_bytes(second));
}

TEST_F(ViewTest, ThumbnailsWithoutTheGridOnTheirOwnBackground) {
    const std::string png = directory->path + "/plain.png";
    const std::string figure = "'" + directory->path + "/" + FIGURE + "'";
    ASSERT_EQ(
        0,
        run_view("--headless --size 64x48 --no-grid --background 1,0.5,0 --screenshot " + png + " " + figure).status);
    IMAGE_DATA image;
    load_image(&image, png.c_str());
    // Fatal, because the loop below calculates its pixel addresses from a width of 64.
    ASSERT_EQ(64, image.width);
    // Every pixel of the bottom row, where the grid would lie in front of the figure, is the background.
    for (int x = 0; x < 64; x++) {
        // Row 47 is the last of 48: this image has its top row first, unlike PIXELS. Each pixel
        // takes four bytes.
        const uint8_t *p = image.pixels + 4 * (size_t(47) * 64 + size_t(x));
        EXPECT_EQ(255, p[0]) << x;
        // Half of 255 is 127.5, so rounding either way is accepted.
        EXPECT_NEAR(128, p[1], 1) << x;
        EXPECT_EQ(0, p[2]) << x;
    }
    image_release(&image);
}

// --background environment: what the model leaves uncovered shows the --environment file, tone
// mapped and encoded as the physically based surfaces are (a constant radiance of 0.5 less the
// tone map's offset of 0.04, as sRGB: 181); a file that is not an HDR image is refused.
TEST_F(ViewTest, EnvironmentFileBehindTheModel) {
    HDR_FIXTURE hdr;
    hdr.width = 16;
    hdr.height = 8;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    uint8_t pixel[4];
    float_to_rgbe(grey, pixel);
    for (int i = 0; i < hdr.width * hdr.height; i++) hdr.rgbe.insert(hdr.rgbe.end(), pixel, pixel + 4);
    const std::string file = directory->path + "/grey.hdr", png = directory->path + "/environment.png";
    const std::vector<uint8_t> bytes = encode_hdr(hdr);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const std::string figure = "'" + directory->path + "/" + FIGURE + "'";
    ASSERT_EQ(0, run_view("--headless --size 64x48 --no-grid --environment " + file +
                          " --background environment --screenshot " + png + " " + figure)
                     .status);
    IMAGE_DATA image;
    load_image(&image, png.c_str());
    ASSERT_EQ(64, image.width);
    for (int x = 0; x < 64; x++) {
        const uint8_t *p = image.pixels + 4 * (size_t(47) * 64 + size_t(x));
        for (int c = 0; c < 3; c++) EXPECT_NEAR(181, p[c], 1) << x;
    }
    image_release(&image);
    const COMMAND_RUN refused =
        run_view("--headless --size 64x48 --environment " + png + " --screenshot " + png + " " + figure);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find(png)) << refused.err;
}

// Needs neither the display nor the demo directory of ViewTest, so it is a plain test with its
// files in the build directory.
TEST(View, RefusedFileInScreenshotModeExitsWithOneAndSaysWhy) {
    const std::string bad = std::string(BUILD_DIR) + "/view_refused.DAE.bin";
    const std::string png = std::string(BUILD_DIR) + "/view_refused.png";
    std::ofstream(bad) << "20120329 and then far too little";
    // Removes a picture left by an earlier run, so the last check speaks of this run.
    std::filesystem::remove(png);
    const COMMAND_RUN r = run_view("--headless --size 64x48 --screenshot " + png + " " + bad);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("model file: " + bad + ": ")) << r.err;
    // One line break means the reason is reported once, with nothing printed after it on further
    // lines.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(View, CommandLineMistakesExitWithTwo) {
    const struct {
        const char *arguments;
        int status;
        const char *says;
    } cases[] = {
        {"--bogus x.dae", 2, "view: unknown option '--bogus' (see --help)\n"},
        {"--screenshot a.png", 2, "view: --screenshot needs a FILE to show (see --help)\n"},
        {"--steps -1 x.dae", 2, "view: --steps expects"},
        {"--yaw north x.dae", 2, "view: --yaw expects"},
        {"--pitch 400 x.dae", 2, "view: --pitch expects"},
        {"--skeleton=yes x.dae", 2, "view: option --skeleton takes no value"},
        {"--conventions blender x.dae", 2, "view: --conventions takes auto, engine or schema"},
        {"--background 2,0,0 x.dae", 2, "view: --background expects R,G,B with each from 0 to 1"},
        {"--background 1,1 x.dae", 2, "view: --background expects"},
        {"--background sky x.dae", 2, "view: --background expects R,G,B with each from 0 to 1 or environment"},
        {"--help", 0, "usage: view [options] FILE..."},
    };
    for (const auto &c : cases) {
        const COMMAND_RUN r = run_view(c.arguments);
        EXPECT_EQ(c.status, r.status) << c.arguments;
        EXPECT_EQ(0u, (c.status ? r.err : r.out).find(c.says)) << c.arguments << ": " << r.out << r.err;
    }
}

} // namespace
