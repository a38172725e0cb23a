#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "log_capture.h"
#include "gpu/pools.h"
#include "gpu/state_cache.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "platform/image/image.h"
#include "gpu/buffers.h"
#include "render/model_upload.h"
#include "render/capture_save.h"
#include "render/current_view.h"
#include "render/draw_walk.h"
#include "render/frame.h"
#include "render/outline_draw.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "render/screen_space.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

namespace {

// A square of side 2 * half in the plane z, facing +z, in GL buffers, with one material.
MODEL3D *new_square_model(float half, float z, float transparency = 1, const float emission[3] = nullptr) {
    MODEL3D *model = new MODEL3D;
    model_init(model, nullptr);
    model->mesh = new MESH;
    VERTEXBUFFER &vertices = model->mesh->drawable_vertices;
    // Sizing the buffer provides the storage that the loop below writes into.
    vertexbuffer_resize(&vertices, 4, BUFFER_USAGE_STATIC);
    // Counter-clockwise as seen from +z, so the square faces a camera looking down -z and survives
    // the culling that the layer passes turn on.
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (int i = 0; i < 4; i++) {
        VERTEX v{};
        v.position[0] = corners[i][0], v.position[1] = corners[i][1], v.position[2] = z, v.position[3] = 1;
        v.normal[2] = 1;
        vertices.data[i] = v;
    }
    SUBMESH *part = mesh_add_submesh(model->mesh);
    indexbuffer_resize(&part->indices, 6);
    // Two triangles share the diagonal from corner 0 to corner 2 and keep the same winding.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(part->indices.data, indices, sizeof indices);
    MATERIAL *material = new MATERIAL;
    // This is the material's factor only. The node's own transparency keeps its default, which is
    // below 1, so a fresh square is queued as transparent until a test sets it to 1.
    material->transparency = transparency;
    if (emission) memcpy(material->emission, emission, 3 * sizeof(float));
    submesh_set_material(part, material);
    // Comes last, when vertices and indices are filled in: the draw calls read the GL buffers.
    upload_model_buffers(model);
    return model;
}

// One render world for the whole executable (each has a 4096 x 4096 capture target), emptied
// before every test.
class Frame : public GL_TEST {
protected:
    // Made by the first SetUp and then shared, so a setting changed in one test is still there in
    // the next.
    static RENDER_WORLD *world;
    // Owns the models given to add_model until the test ends. The layers only link to them, which
    // is why SetUp starts with fresh layers.
    std::vector<std::unique_ptr<MODEL3D>> models;
    // Keeps the camera alive while the world points at it.
    std::unique_ptr<CAMERA3D> camera;

    void SetUp() override {
        GL_TEST::SetUp();
        // Made here, not at static initialisation, because its capture target needs the GL context
        // that the base SetUp provides.
        if (!world) world = render_world_new();
        if (!line_primitive) line_primitive_create();
        world->opaque_sort_mode = SORT_NEAR_TO_FAR;
        world->transparent_sort_mode = SORT_FAR_TO_NEAR;
        draw_lists_clear(world);
        for (WORLD_LAYER &layer : world->layers) layer = WORLD_LAYER{};
        world->lights = nullptr;
        world->light_count = 0;
        world->active_camera = nullptr;
        world->capture_requested = false;
        world->base_matrix = MATRIX{};
    }

    // draw_world makes the test's camera the current one, and that camera goes away with the
    // fixture, so the engine must be pointed at a lasting one.
    void TearDown() override { engine.current_camera = engine.default_camera; }

    // A camera whose eye is at (0, 0, eye_z), looking down -z.
    CAMERA3D *use_camera(float eye_z) {
        // A second call destroys the camera of the first, so pointers returned earlier no longer
        // hold.
        camera = std::make_unique<CAMERA3D>();
        // The position is stored negated: an eye at z = 5 has position z = -5.
        camera->position = VEC3{0, 0, -eye_z};
        // Rebuilds the camera's matrices; a changed position doesn't reach the view without it.
        camera_update(camera.get());
        world->active_camera = camera.get();
        return camera.get();
    }

    // Takes ownership of the model and links it into a layer. The layer's count is kept by hand,
    // because actor_append is given only the list.
    MODEL3D *add_model(MODEL3D *model, int layer = 0) {
        models.emplace_back(model);
        actor_append(world->layers[layer].models, model);
        world->layers[layer].model_count++;
        return model;
    }
};

RENDER_WORLD *Frame::world = nullptr;

// An entry's alpha is the product of its ancestors' transparencies, its own squared, and its
// material's. With root 0.5, child 1 and material 1 the root gets 0.5 * 0.5 = 0.25 and the child
// 0.5 * 1 * 1 = 0.5. With child and material at 0.5 under a root of 1 the child gets 0.25 * 0.5 =
// 0.125.
TEST_F(Frame, WalkMultipliesTheNodesOwnTransparencyTwice) {
    struct {
        float root;
        float child;
        float material;
        float root_alpha;
        float child_alpha;
    } cases[] = {
        {0.5f, 1, 1, 0.25f, 0.5f},
        {1, 1, 1, 1, 1},
        {1, 0.5f, 0.5f, 0.5f, 0.125f},
        {0.999f, 0.999f, 1, 0.999f * 0.999f, 0.999f * 0.999f * 0.999f},
    };
    for (const auto &c : cases) {
        std::unique_ptr<MODEL3D> root(new_square_model(1, 0, c.material));
        root->transparency = c.root;
        MODEL3D *child = model_add_child(root.get());
        child->transparency = c.child;
        child->mesh = new MESH;
        MATERIAL *material = new MATERIAL;
        material->transparency = c.material;
        submesh_set_material(mesh_add_submesh(child->mesh), material);

        const int depth = engine.matrix_stack.depth;
        queue_model(root.get(), world, 1);
        // The walk has to pop as many matrices as it pushes, or later models would inherit a
        // node's transform.
        EXPECT_EQ(depth, engine.matrix_stack.depth);
        std::vector<DRAW_ENTRY> entries = world->opaque_list;
        entries.insert(entries.end(), world->transparent_list.begin(), world->transparent_list.end());
        ASSERT_EQ(2u, entries.size());
        // The two entries may lie in different lists, so their order here says nothing about the
        // tree; the mesh pointer tells which is which.
        const DRAW_ENTRY &root_entry = entries[0].mesh == root->mesh ? entries[0] : entries[1];
        const DRAW_ENTRY &child_entry = entries[0].mesh == root->mesh ? entries[1] : entries[0];
        EXPECT_FLOAT_EQ(c.root_alpha, root_entry.alpha);
        EXPECT_FLOAT_EQ(c.child_alpha, child_entry.alpha);
        // An alpha below 1 sends an entry to the transparent list: both for 0.25 and 0.5, neither
        // for 1 and 1.
        EXPECT_EQ(size_t(c.root_alpha < 1) + size_t(c.child_alpha < 1), world->transparent_list.size());
        // The entries point into models that are destroyed at the end of this round.
        world->opaque_list.clear();
        world->transparent_list.clear();
    }
}

// Only an alpha below 1 makes an entry transparent. Values above 1 count as opaque, and so does
// NaN, for which the comparison is false. An alpha of 0 is still queued, not dropped.
TEST_F(Frame, EntryListFollowsTheAlpha) {
    struct {
        float alpha;
        bool opaque;
    } cases[] = {{1, true}, {0.999f, false}, {1.5f, true}, {NAN, true}, {0, false}};
    for (const auto &c : cases) {
        DRAW_ENTRY entry;
        entry.alpha = c.alpha;
        draw_list_append(world, entry);
        EXPECT_EQ(c.opaque ? 1u : 0u, world->opaque_list.size()) << c.alpha;
        EXPECT_EQ(c.opaque ? 0u : 1u, world->transparent_list.size()) << c.alpha;
        world->opaque_list.clear();
        world->transparent_list.clear();
    }
}

TEST_F(Frame, HiddenNodeHidesItsSubtree) {
    std::unique_ptr<MODEL3D> root(new_square_model(1, 0));
    MODEL3D *child = model_add_child(root.get());
    child->mesh = new MESH;
    submesh_set_material(mesh_add_submesh(child->mesh), new MATERIAL);
    // Hiding the root also drops its child, which isn't hidden itself. With only the child hidden,
    // the one entry left is the root's.
    root->hidden = true;
    queue_model(root.get(), world, 1);
    EXPECT_TRUE(world->opaque_list.empty() && world->transparent_list.empty());
    root->hidden = false;
    child->hidden = true;
    queue_model(root.get(), world, 1);
    EXPECT_EQ(1u, world->transparent_list.size());
    world->transparent_list.clear();
}

// Far deeper than the 64-slot matrix stack: the walk composes every level and leaves the stack as
// it found it, and the frame draws the tree.
TEST_F(Frame, TenThousandLevelsDeepDraw) {
    constexpr int LEVELS = 10000;
    MODEL3D *root = new MODEL3D;
    model_init(root, nullptr);
    MODEL3D *node = root;
    for (int i = 1; i < LEVELS; i++) {
        node->transparency = 1;
        mat_translate(node->local_matrix, 0.0001f, 0, 0);
        node = model_add_child(node);
    }
    std::unique_ptr<MODEL3D> leaf(new_square_model(0.5f, 0));
    node->mesh = leaf->mesh; // the deepest node takes the square's mesh
    leaf->mesh = nullptr;
    node->transparency = 1;
    const int32_t depth = engine.matrix_stack.depth;
    queue_model(root, world, 1);
    EXPECT_EQ(depth, engine.matrix_stack.depth);
    ASSERT_EQ(1u, world->opaque_list.size());
    EXPECT_NEAR(world->opaque_list[0].matrix[12], (LEVELS - 1) * 0.0001f, 1e-3f);
    world->opaque_list.clear();
    world->outline_list.clear();

    use_camera(5);
    add_model(root);
    model_step(root);
    gl_calls_reset();
    draw_world(world);
    EXPECT_EQ(1, gl_call_count("glDrawElements", GL_TRIANGLES));
}

TEST_F(Frame, EntryCarriesTheNodesWorldMatrixAndItsOrigin) {
    std::unique_ptr<MODEL3D> root(new_square_model(1, 0));
    root->position = VEC3{1, 2, 3};
    MODEL3D *child = model_add_child(root.get());
    // The child is placed by its local matrix, not its position, so both ways of moving a node are
    // in the result: 1 + 10 = 11 in x, with y and z from the root.
    mat_translate(child->local_matrix, 10, 0, 0);
    child->mesh = new MESH;
    submesh_set_material(mesh_add_submesh(child->mesh), new MATERIAL);
    queue_model(root.get(), world, 1);
    ASSERT_EQ(2u, world->transparent_list.size());
    // A parent is queued before its children, so the second entry is the child's.
    const DRAW_ENTRY &entry = world->transparent_list[1];
    const float expected[3] = {11, 2, 3};
    for (int i = 0; i < 3; i++) {
        // Elements 12 to 14 of the column-major matrix hold the translation, which is also the
        // point that sorting measures from.
        EXPECT_FLOAT_EQ(expected[i], entry.matrix[12 + i]);
        EXPECT_FLOAT_EQ(expected[i], entry.position[i]);
    }
    world->transparent_list.clear();
}

// The walk keeps each node's composed transform between walks: a node moved, turned or scaled
// since is queued where its values now put it, exactly as if it were composed afresh.
TEST_F(Frame, EntryFollowsANodeThatMovesTurnsOrScalesBetweenWalks) {
    std::unique_ptr<MODEL3D> model(new_square_model(1, 0));
    // Each step changes one component from the step before, so a kept transform that misses a
    // change in just that component is caught. The unchanged step repeats the same values, and the
    // last returns to values seen earlier.
    const struct {
        const char *what;
        VEC3 position, rotation, scale;
    } STEPS[] = {
        {"first walk", {1, 2, 3}, {0, 0.5f, 0}, {1, 1, 1}},
        {"unchanged", {1, 2, 3}, {0, 0.5f, 0}, {1, 1, 1}},
        {"moved", {1, 2, 3.5f}, {0, 0.5f, 0}, {1, 1, 1}},
        {"turned about x", {1, 2, 3.5f}, {0.25f, 0.5f, 0}, {1, 1, 1}},
        {"turned about z", {1, 2, 3.5f}, {0.25f, 0.5f, -1}, {1, 1, 1}},
        {"scaled", {1, 2, 3.5f}, {0.25f, 0.5f, -1}, {1, -2, 1}},
        {"back to the first", {1, 2, 3}, {0, 0.5f, 0}, {1, 1, 1}},
    };
    for (const auto &s : STEPS) {
        model->position = s.position;
        model->rotation = s.rotation;
        model->scale = s.scale;
        queue_model(model.get(), world, 1);
        ASSERT_EQ(1u, world->transparent_list.size()) << s.what;
        MATRIX expected = engine.matrix_stack.top[0]; // the walk's start, times the node's transforms
        // Position, rotation and scale come first, then the local matrix. The order matters, since
        // matrix products don't commute.
        mat_multiply(expected, mat_compose(s.position, s.rotation, s.scale));
        mat_multiply(expected, model->local_matrix);
        // Compared bit for bit: a kept transform must come from the same operations in the same
        // order, as even a rounding difference fails here.
        EXPECT_EQ(0, memcmp(expected.m, world->transparent_list[0].matrix.m, sizeof expected.m)) << s.what;
        draw_lists_clear(world);
    }
}

// With CPU skinning the vertices are already deformed when they reach GL, so the static program
// draws them; the skinned program would deform them again. The entry carries the skeleton in both
// cases.
TEST_F(Frame, SkinnedMeshTakesTheSkinnedProgramOnlyWithoutCpuSkinning) {
    for (bool cpu : {true, false}) {
        std::unique_ptr<MODEL3D> model(new_square_model(1, 0));
        model->mesh->skinned = true;
        model->skeleton = new SKELETON;
        skeleton_init(model->skeleton, 0);
        model->cpu_skinning = cpu;
        queue_model(model.get(), world, 1);
        ASSERT_EQ(1u, world->transparent_list.size());
        const DRAW_ENTRY &entry = world->transparent_list[0];
        EXPECT_EQ(cpu ? static_mesh_program : skinned_mesh_program, entry.program);
        EXPECT_EQ(model->skeleton, entry.skeleton);
        EXPECT_EQ(cpu, entry.cpu_skinning);
        world->transparent_list.clear();
    }
}

TEST_F(Frame, EverySubmeshGetsItsBoxRefreshedAndItsOutlineQueued) {
    std::unique_ptr<MODEL3D> model(new_square_model(1, 0));
    model->position = VEC3{5, 6, 7};
    SUBMESH *second = mesh_add_submesh(model->mesh);
    indexbuffer_resize(&second->indices, 3);
    // The triangle uses corner 2, which is raised below, so both parts must end with the same box:
    // the first through all four corners, the second through three.
    const uint16_t indices[3] = {0, 1, 2};
    memcpy(second->indices.data, indices, sizeof indices);
    submesh_set_material(second, model->mesh->submeshes->material);
    model->mesh->drawable_vertices.data[2].position[2] = 4; // the boxes must follow the vertices
    gl_calls_reset();
    queue_model(model.get(), world, 1);
    EXPECT_TRUE(gl_calls().empty()) << "the walk only queues";
    ASSERT_EQ(2u, world->outline_list.size());
    ASSERT_EQ(2u, world->transparent_list.size());
    // Outlines are queued in the order of the mesh's submeshes, so this pointer steps along with
    // the loop.
    const SUBMESH *part = model->mesh->submeshes;
    for (const OUTLINE_ENTRY &outline : world->outline_list) {
        EXPECT_EQ(-1, part->box_min[0]);
        EXPECT_EQ(1, part->box_max[1]);
        EXPECT_EQ(4, part->box_max[2]);
        EXPECT_EQ(0, memcmp(part->box_min, outline.box_min, sizeof outline.box_min));
        EXPECT_EQ(0, memcmp(part->box_max, outline.box_max, sizeof outline.box_max));
        EXPECT_EQ(0, memcmp(world->transparent_list[0].matrix.m, outline.matrix.m, sizeof(MATRIX)));
        part = part->next;
    }
    // The list still holds the two outlines of the first walk: a count of 2 means the second walk
    // added none.
    world->box_outlines = false;
    queue_model(model.get(), world, 1);
    EXPECT_EQ(2u, world->outline_list.size()) << "outlines switched off queue nothing";
    // SetUp doesn't reset this switch, so leaving it off would take the outlines from later tests.
    world->box_outlines = true;
    draw_lists_clear(world);
}

// The batch draws what one draw_line per edge drew, pixel for pixel: boxes that overlap (where
// the order of blending shows), turned, scaled, mirrored and reaching past the view, at half opacity.
TEST_F(Frame, OutlinesRasteriseAsOneLinePerEdgeWould) {
    engine.current_camera = use_camera(6);
    const MATRIX matrices[] = {
        mat_compose({0, 0, 0}, {0, 0, 0}, {1, 1, 1}),
        mat_compose({0.3f, -0.2f, 0.5f}, {0.4f, 0.9f, -0.3f}, {1.5f, 0.5f, 2}),
        mat_compose({2.5f, 1, -1}, {1.2f, 0, 0.7f}, {-1, 1, 1}),
        mat_compose({-3, -2, 4}, {0, 2.1f, 0}, {3, 3, 3}),
    };
    const float lo[3] = {-1, -0.5f, -0.75f}, hi[3] = {1, 0.5f, 0.25f};
    std::vector<OUTLINE_ENTRY> outlines;
    for (const MATRIX &m : matrices) {
        OUTLINE_ENTRY outline;
        outline.matrix = m;
        memcpy(outline.box_min, lo, sizeof lo);
        memcpy(outline.box_max, hi, sizeof hi);
        outlines.push_back(outline);
    }
    LINE_PRIMITIVE *line = line_primitive;
    line->alpha = 0.5f;
    auto picture = [](auto draw) {
        set_clear_color(0.1f, 0.2f, 0.3f, 1);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        std::vector<uint8_t> pixels((size_t)GL_FIXTURE_SIZE * GL_FIXTURE_SIZE * 4);
        glReadPixels(0, 0, GL_FIXTURE_SIZE, GL_FIXTURE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<uint8_t> single = picture([&] {
        for (int i = 0; i < 3; i++) line->color[i] = BOX_OUTLINE_COLOR[i];
        for (const OUTLINE_ENTRY &o : outlines) {
            stack_load(&engine.matrix_stack, o.matrix);
            const float x[2] = {lo[0], hi[0]}, y[2] = {lo[1], hi[1]}, z[2] = {lo[2], hi[2]};
            for (int a = 0; a < 2; a++)
                for (int b = 0; b < 2; b++) {
                    draw_line(line, {{x[0], y[a], z[b]}, {x[1], y[a], z[b]}, BOX_OUTLINE_WIDTH});
                    draw_line(line, {{x[a], y[0], z[b]}, {x[a], y[1], z[b]}, BOX_OUTLINE_WIDTH});
                    draw_line(line, {{x[a], y[b], z[0]}, {x[a], y[b], z[1]}, BOX_OUTLINE_WIDTH});
                }
        }
    });
    gl_calls_reset();
    const std::vector<uint8_t> batched = picture([&] { draw_outline_list(outlines, current_view()); });
    line->alpha = 1;
    EXPECT_EQ(1, gl_call_count("glDrawArrays", GL_LINES, 96));
    size_t lit = 0;
    for (size_t i = 0; i < single.size(); i += 4) lit += single[i] > 100;
    EXPECT_GT(lit, 200u) << "the outlines reach the picture";
    EXPECT_TRUE(single == batched);
    if (single != batched) save_frame_png(BUILD_DIR "/frame_test_outlines_failure.png");
}

// The outlines of a layer reach GL in one draw, before any of its surfaces.
TEST_F(Frame, LayerOutlinesGoFirstInOneDraw) {
    use_camera(5);
    add_model(new_square_model(0.5f, 0))->transparency = 1;
    // The material's 0.5 makes this square transparent, so the outlines are checked against both
    // kinds of surface.
    add_model(new_square_model(0.5f, 1, 0.5f));
    gl_calls_reset();
    draw_world(world);
    int lines = 0, triangles = 0;
    for (const GL_CALL &call : gl_calls()) {
        if (strcmp(call.name, "glDrawArrays") == 0) {
            EXPECT_EQ(GL_LINES, call.arg0);
            // Two boxes of 24 vertices each.
            EXPECT_EQ(48, call.arg1);
            // Looks at the count so far: a triangle draw recorded before the lines makes it
            // nonzero.
            EXPECT_EQ(0, triangles) << "after a surface";
            lines++;
        }
        if (strcmp(call.name, "glDrawElements") == 0) triangles++;
    }
    EXPECT_EQ(1, lines);
    EXPECT_EQ(2, triangles);
    EXPECT_TRUE(world->outline_list.empty());
}

TEST_F(Frame, BoxesFollowVerticesRewrittenAfterTheyWereDrawn) {
    std::unique_ptr<MODEL3D> model(new_square_model(1, 0));
    queue_model(model.get(), world, 1);
    EXPECT_EQ(1, model->mesh->box_max[0]);
    model->mesh->drawable_vertices.data[1].position[0] = 3; // as CPU skinning would
    // The first walk has already computed the box, so whoever rewrites the vertices raises this
    // flag for the next walk.
    model->mesh->bounds_stale = true;
    queue_model(model.get(), world, 1);
    EXPECT_EQ(3, model->mesh->box_max[0]);
    // The mesh keeps a box of its own beside those of its submeshes, and both must follow the
    // vertex.
    EXPECT_EQ(3, model->mesh->submeshes->box_max[0]);
    world->transparent_list.clear();
}

// A square of side 1 straddling each plane of the view of an eye at z = 5 draws; moved wholly
// past that plane it makes no entry and no outline. The near and far cases turn the square
// edge-on, so that it reaches across the plane in depth.
TEST_F(Frame, ViewCullingKeepsWhatStraddlesEachPlane) {
    CAMERA3D *eye = use_camera(5);
    // Half the height of the view at the plane z = 0, 5 units from the eye. Dividing by 360 halves
    // the angle and turns degrees into radians: a field of 90 degrees gives 5 * tan(45 degrees) =
    // 5.
    const float half_height = (float)(5 * std::tan(eye->fov_y * M_PI / 360)),
                half_width = half_height * (float)eye->aspect;
    // Where the stored single-precision projection puts the depth planes (the far one lies tens
    // of units short of 10000): the eye-space depths at which clip z equals -w and w.
    const MATRIX &projection = stack_top(&eye->projection_stack);
    // Clip z is p10 * z + p14 and w is -z. Setting clip z to -w gives z = p14 / (1 - p10), and the
    // eye's 5 is added to reach world space. With p10 about -1 and p14 about -2, z is -1 and the
    // plane lies at 4.
    const float near_z = 5 + (float)((double)projection[14] / (1 - (double)projection[10]));
    // Setting clip z to w gives z = -p14 / (1 + p10). As p10 is very near -1, the divisor is tiny
    // and its rounding shifts the plane far, so the plane is worked out from the stored values.
    const float far_z = 5 - (float)((double)projection[14] / (1 + (double)projection[10]));
    const float quarter_turn = (float)M_PI / 2;
    // The square reaches 0.5 from its centre, so a centre on the plane straddles it, and one 0.6
    // beyond clears it by 0.1.
    struct {
        const char *plane;
        VEC3 straddling, outside;
        bool edge_on;
    } cases[] = {
        {"left", {-half_width, 0, 0}, {-half_width - 0.6f, 0, 0}, false},
        {"right", {half_width, 0, 0}, {half_width + 0.6f, 0, 0}, false},
        {"bottom", {0, -half_height, 0}, {0, -half_height - 0.6f, 0}, false},
        {"top", {0, half_height, 0}, {0, half_height + 0.6f, 0}, false},
        {"near", {0, 0, near_z}, {0, 0, near_z + 0.6f}, true},
        {"far", {0, 0, far_z}, {0, 0, far_z - 0.6f}, true},
    };
    MODEL3D *model = add_model(new_square_model(0.5f, 0));
    model->transparency = 1;
    for (const auto &c : cases) {
        model->rotation = {0, c.edge_on ? quarter_turn : 0, 0};
        // One model is moved in and then out, so a result kept from the frame before would show.
        for (bool inside : {true, false}) {
            model->position = inside ? c.straddling : c.outside;
            gl_calls_reset();
            draw_world(world);
            EXPECT_EQ(inside ? 1 : 0, gl_call_count("glDrawElements", GL_TRIANGLES))
                << c.plane << (inside ? " straddling" : " outside");
            // One box is 24 line vertices: a culled model loses its outline along with its
            // surface.
            EXPECT_EQ(inside ? 1 : 0, gl_call_count("glDrawArrays", GL_LINES, 24)) << c.plane;
        }
    }
    // The tests that call queue_model directly rely on this being off again after a frame.
    EXPECT_FALSE(world->view_culling) << "walks outside a layer pass see every model";
}

// The capture pass culls against the camera as it stands for that frame, not as the last frame left it.
TEST_F(Frame, CapturePassCullsAgainstItsOwnCamera) {
    CAMERA3D *eye = use_camera(5);
    add_model(new_square_model(0.5f, 0))->transparency = 1;
    eye->position = VEC3{-100, 0, -5}; // the square is far to the eye's left
    camera_update(eye);
    gl_calls_reset();
    // This frame leaves behind a view that excludes the square; the next one has to see it in both
    // passes.
    draw_world(world);
    EXPECT_EQ(0, gl_call_count("glDrawElements", GL_TRIANGLES));

    eye->position = VEC3{0, 0, -5};
    camera_update(eye);
    world->capture_requested = true;
    gl_calls_reset();
    draw_world(world);
    EXPECT_EQ(2, gl_call_count("glDrawElements", GL_TRIANGLES)) << "in the capture and in the window";

    eye->position = VEC3{-100, 0, -5};
    camera_update(eye);
    // The request lasts for one frame, so it's made again. The frame before saw the square, so a
    // capture pass using that older view would draw it here.
    world->capture_requested = true;
    gl_calls_reset();
    draw_world(world);
    EXPECT_EQ(0, gl_call_count("glDrawElements", GL_TRIANGLES)) << "in neither pass";
}

// Identifies an entry after sorting by its submesh.
struct SORTABLE {
    SUBMESH parts[6];
    MATERIAL materials[2];
    std::vector<DRAW_ENTRY> entries;
    SORTABLE() {
        const float positions[6][3] = {{0, 0, 5}, {3, 4, 0}, {0, 0, 1}, {0, 0, -10}, {NAN, 0, NAN}, {7, 7, 0}};
        for (int i = 0; i < 6; i++) {
            DRAW_ENTRY entry;
            memcpy(entry.position, positions[i], sizeof entry.position);
            entry.part = &parts[i];
            // Even entries take materials[1] and odd ones materials[0], which fixes the address
            // order that sorting by material follows.
            parts[i].material = &materials[i % 2 == 0];
            entry.program = i % 2 == 0 ? static_mesh_program : sprite_program;
            entries.push_back(entry);
        }
    }
    // The distance of each part from the start of the array is the entry's index before sorting.
    std::vector<int> order() const {
        std::vector<int> ids;
        for (const DRAW_ENTRY &entry : entries) ids.push_back((int)(entry.part - parts));
        return ids;
    }
};

TEST_F(Frame, SortsAreStableAndMeasureFromTheEye) {
    // Even entries (0, 2, 4) share one program and one material, odd ones the other; the odd
    // entries' material comes first in memory.
    const bool even_first_by_program = (uintptr_t)static_mesh_program < (uintptr_t)sprite_program;
    // The programs are separate allocations whose addresses vary, so which group comes first is
    // decided at run time. The materials sit in one array, so their order is fixed.
    const std::vector<int> evens_then_odds = {0, 2, 4, 1, 3, 5}, odds_then_evens = {1, 3, 5, 0, 2, 4};
    // Equal keys keep their order: entries 0 and 1, both at 25, stay 0, 1 in both directions. A
    // distance that isn't a number counts as the farthest, last near to far and first far to near.
    // Modes that name no sort, 0 and 7, leave the list alone.
    struct {
        int32_t mode;
        float eye_z;
        std::vector<int> expected;
    } cases[] = {
        // Squared distances from (0, 0, 0): 25, 25, 1, 100, not a number, 98.
        {SORT_NEAR_TO_FAR, 0, {2, 0, 1, 5, 3, 4}},
        {SORT_FAR_TO_NEAR, 0, {4, 3, 5, 0, 1, 2}},
        // From (0, 0, 10): 25, 125, 81, 400, not a number, 198.
        {SORT_NEAR_TO_FAR, 10, {0, 2, 1, 5, 3, 4}},
        // |z| from 0: 5, 0, 1, 10, not a number, 0.
        {SORT_NEAR_TO_FAR_Z, 0, {1, 5, 2, 0, 3, 4}},
        {SORT_FAR_TO_NEAR_Z, 0, {4, 3, 0, 2, 1, 5}},
        {SORT_BY_PROGRAM, 0, even_first_by_program ? evens_then_odds : odds_then_evens},
        {SORT_BY_MATERIAL, 0, odds_then_evens},
        {0, 0, {0, 1, 2, 3, 4, 5}},
        {7, 0, {0, 1, 2, 3, 4, 5}},
    };
    CAMERA3D eye;
    for (const auto &c : cases) {
        // Built anew for each case, because the sort works in place.
        SORTABLE sortable;
        // Only the position is set, with no camera_update: the distances come from it, not from
        // the view matrix.
        eye.position = VEC3{0, 0, -c.eye_z}; // a camera stores its eye negated
        sort_draw_list(&sortable.entries, c.mode, &eye);
        EXPECT_EQ(c.expected, sortable.order()) << "mode " << c.mode << ", eye z " << c.eye_z;
    }
}

// The order entries reach GL: the index buffer bound at each triangle draw.
std::vector<uint32_t> drawn_index_buffers() {
    // Replays the recorded calls, remembering the last index buffer bound; a draw with no new bind
    // before it repeats that name.
    std::vector<uint32_t> names;
    uint32_t bound = 0;
    for (const GL_CALL &call : gl_calls()) {
        if (strcmp(call.name, "glBindBuffer") == 0 && call.arg0 == GL_ELEMENT_ARRAY_BUFFER) bound = (uint32_t)call.arg1;
        if (strcmp(call.name, "glDrawElements") == 0 && call.arg0 == GL_TRIANGLES) names.push_back(bound);
    }
    return names;
}

uint32_t index_buffer_name(const MODEL3D *model) {
    // Gives the name for the first submesh, the only one a square has, by looking its slot up in
    // the pool.
    return index_buffer_pool.slots[model->mesh->submeshes->indices.slot].name;
}

TEST_F(Frame, OpaqueNearToFarThenTransparentFarToNear) {
    use_camera(0);
    // An entry's sort position is its node's origin: each square sits at its node's.
    auto placed = [&](float z, float material_transparency) {
        MODEL3D *model = add_model(new_square_model(1, 0, material_transparency));
        model->position.z = z;
        model->transparency = 1;
        return model;
    };
    // Added in the order -8, -2, -3, -6, so the expected -3, -8, -6, -2 can't come from insertion
    // order.
    MODEL3D *far_opaque = placed(-8, 1), *near_clear = placed(-2, 0.5f);
    MODEL3D *near_opaque = placed(-3, 1), *far_clear = placed(-6, 0.5f);
    gl_calls_reset();
    draw_world(world);
    const std::vector<uint32_t> expected = {index_buffer_name(near_opaque), index_buffer_name(far_opaque),
                                            index_buffer_name(far_clear), index_buffer_name(near_clear)};
    EXPECT_EQ(expected, drawn_index_buffers());
}

TEST_F(Frame, LayerOneIsDrawnWholeAfterLayerZero) {
    use_camera(0);
    MODEL3D *far_first = add_model(new_square_model(1, 0), 0);
    MODEL3D *near_second = add_model(new_square_model(1, 0), 1);
    far_first->position.z = -8;
    near_second->position.z = -2;
    far_first->transparency = near_second->transparency = 1;
    gl_calls_reset();
    draw_world(world);
    // Sorted together, near to far, the layer 1 square would come first.
    const std::vector<uint32_t> expected = {index_buffer_name(far_first), index_buffer_name(near_second)};
    EXPECT_EQ(expected, drawn_index_buffers());
}

TEST_F(Frame, BaseMatrixPlacesTheModelsOfBothLayers) {
    use_camera(5);
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    add_model(new_square_model(0.25f, 0, 1, red), 0)->transparency = 1;
    MODEL3D *second = add_model(new_square_model(0.25f, 0, 1, green), 1);
    second->transparency = 1;
    second->position.x = 2;
    // Elements 12 and 13 are the x and y translation. Layer 0's square goes from (0, 0) to (-1,
    // 1), layer 1's from (2, 0) to (1, 1).
    world->base_matrix[12] = -1; // every layer moved by (-1, 1, 0)
    world->base_matrix[13] = 1;
    set_clear_color(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_world(world);
    const struct {
        const char *what;
        VEC3 point;
        uint8_t r, g, b;
    } expected[] = {
        {"layer 0 square, moved", {-1, 1, 0}, 255, 0, 0},
        {"layer 1 square, moved", {1, 1, 0}, 0, 255, 0},
        {"where layer 0's square was made", {0, 0, 0}, 0, 0, 255},
        {"where layer 1's square was placed", {2, 0, 0}, 0, 0, 255},
    };
    for (const auto &e : expected) {
        int x = 0, y = 0;
        // The pinhole must stand where use_camera(5) put the eye, or the test would read the wrong
        // pixels.
        ASSERT_TRUE(project_to_pixel(PINHOLE{{0, 0, 5}, {0, 0, 0}}, e.point.x, e.point.y, e.point.z, &x, &y)) << e.what;
        const RGBA8 pixel = read_pixel(x, y);
        EXPECT_NEAR(e.r, pixel.r, 3) << e.what;
        EXPECT_NEAR(e.g, pixel.g, 3) << e.what;
        EXPECT_NEAR(e.b, pixel.b, 3) << e.what;
    }
}

TEST_F(Frame, EmptyLayerPassEndsWithDepthTestCullingOnAndBlendingOff) {
    CAMERA3D *eye = use_camera(5);
    // Blending on, culling off and depth test off are the opposite of what is expected below, so
    // the pass has to set all three itself.
    set_blend_alpha();
    set_culling(false);
    glDisable(GL_DEPTH_TEST);
    // A copy, to compare with the matrix at the top after the pass.
    const MATRIX view = stack_top(&eye->view_stack);
    // Comes after the test's own glDisable, which would otherwise be counted with the two of the
    // layers.
    gl_calls_reset();
    draw_world(world);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(2, gl_call_count("glDisable", GL_DEPTH_TEST)); // entered once per layer
    EXPECT_EQ(0, eye->view_stack.depth);
    EXPECT_EQ(0, eye->projection_stack.depth);
    // Balanced pushes and pops aren't enough: the matrix left on top must also be unchanged.
    EXPECT_EQ(0, memcmp(view.m, stack_top(&eye->view_stack).m, sizeof view.m));
    EXPECT_EQ(0, gl_call_count("glDrawElements"));
}

TEST_F(Frame, TwoDimensionalStateMapsTheVirtualScreen) {
    CAMERA3D *eye = use_camera(5);
    // The 2D state works on the matrices of the engine's current camera.
    engine.current_camera = eye;
    enter_2d_state();
    // x: 1024 / 1024 * 2 - 1 = 1; y: 1 - 768 / 768 * 2 = -1. The view matrix does the whole
    // mapping, so the projection is the identity.
    const float corner[4] = {1024, 768, 0, 1};
    float mapped[4];
    mat_transform(stack_top(&eye->view_stack), corner, mapped);
    EXPECT_FLOAT_EQ(1, mapped[0]);
    EXPECT_FLOAT_EQ(-1, mapped[1]); // y grows downwards: the bottom right corner
    EXPECT_EQ(0, memcmp(MATRIX{}.m, stack_top(&eye->projection_stack).m, sizeof(MATRIX)));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    leave_2d_state();
    EXPECT_EQ(0, eye->view_stack.depth);
}

TEST_F(Frame, WorldTakesTheLitRoleOnlyWithCameraAndLight) {
    // The programs keep what a lit world sends them: a dark one leaves them unlit for the tests
    // that follow, which draw by emission alone.
    const float ambient[3] = {world->ambient[0], world->ambient[1], world->ambient[2]};
    world->ambient[0] = world->ambient[1] = world->ambient[2] = 0;
    LIGHT light;
    CAMERA3D before;
    engine.current_camera = &before;
    world->lights = &light;
    world->light_count = 1;
    // There is a light but no camera: the world counts as drawn, not as lit.
    draw_world(world); // no active camera: the current one stays, no lit world
    EXPECT_EQ(&before, engine.current_camera);
    EXPECT_EQ(nullptr, engine.lit_world);
    EXPECT_EQ(world, engine.drawn_world);
    light.type = LIGHT_TYPE_POINT; // black: it adds nothing to what later tests draw
    CAMERA3D *eye = use_camera(5);
    draw_world(world);
    EXPECT_EQ(eye, engine.current_camera);
    EXPECT_EQ(world, engine.lit_world);
    GLint type = -1;
    // Asks GL for the program's uniform, so the check covers what was sent, not just what the
    // engine recorded.
    glGetUniformiv(static_mesh_program->program, static_mesh_program->light_uniforms[0][LIGHT_UNIFORM_TYPE], &type);
    EXPECT_EQ(LIGHT_TYPE_POINT, type) << "the frame sends the lights, though it draws nothing";
    // The light is a local, so the world must stop pointing at it before the test returns. SetUp
    // doesn't clear the engine's lit world, hence its reset below.
    world->lights = nullptr;
    world->light_count = 0;
    engine.lit_world = nullptr;
    for (int i = 0; i < 3; i++) world->ambient[i] = ambient[i];
}

TEST_F(Frame, CaptureFrameDrawsTwiceAndRestoresWindowAndViewport) {
    CAMERA3D *eye = use_camera(5);
    // Offset and smaller than the window, so a viewport reset to the full window wouldn't pass for
    // a restored one.
    const int viewport[4] = {10, 20, 200, 100};
    memcpy(eye->viewport, viewport, sizeof viewport);
    add_model(new_square_model(1, 0))->transparency = 1;
    world->capture_requested = true;
    gl_calls_reset();
    draw_world(world);
    // The same square is drawn once into the capture and once into the window.
    EXPECT_EQ(2, gl_call_count("glDrawElements", GL_TRIANGLES));
    EXPECT_EQ(1, gl_call_count("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, world->capture_framebuffer));
    EXPECT_FALSE(world->capture_requested);
    // The cached binding and GL's own are checked separately: if they differed, a later bind could
    // be skipped wrongly.
    EXPECT_EQ(0u, render_state.bound_framebuffer);
    GLint bound = -1, gl_viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    glGetIntegerv(GL_VIEWPORT, gl_viewport);
    EXPECT_EQ(0, bound);
    EXPECT_EQ(0, memcmp(viewport, eye->viewport, sizeof viewport));
    EXPECT_EQ(0, memcmp(viewport, gl_viewport, sizeof viewport));
    // The capture's clear colour stays set after the frame, so whoever clears next has to set a
    // colour first.
    const float capture_clear[4] = {1, 0.5f, 0.25f, 0};
    EXPECT_EQ(0, memcmp(capture_clear, render_state.clear_color, sizeof capture_clear));
    // The next frame draws once.
    gl_calls_reset();
    draw_world(world);
    EXPECT_EQ(1, gl_call_count("glDrawElements", GL_TRIANGLES));
    EXPECT_EQ(0, gl_call_count("glBindFramebufferEXT"));
}

TEST_F(Frame, LoadedModelFileIsDrawn) {
    const float emission[3] = {0.8f, 0.2f, 0.1f};
    std::unique_ptr<MODEL3D> source(new_square_model(1, 0, 1, emission));
    const std::string path = std::string(BUILD_DIR) + "/frame_test_square.DAE.bin";
    ASSERT_TRUE(model_file_write(source.get(), path.c_str()));
    MODEL3D *loaded = new MODEL3D;
    model_init(loaded, world);
    ASSERT_TRUE(model_file_load(path.c_str(), loaded));
    // Loading fills the model in memory; the draw needs its buffers in GL, as new_square_model
    // arranges for the squares it builds.
    upload_model(loaded);
    add_model(loaded);

    use_camera(5);
    set_clear_color(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_world(world);
    int x = 0, y = 0;
    // A point inside the square but off its diagonal x = y, where the two triangles meet, and off
    // the outline at its edges.
    ASSERT_TRUE(project_to_pixel(PINHOLE{{0, 0, 5}, {0, 0, 0}}, 0.3f, 0.4f, 0, &x, &y));
    const RGBA8 inside = read_pixel(x, y);
    // 0.8 * 255 = 204, 0.2 * 255 = 51 and 0.1 * 255 = 25.5; the tolerance of 3 covers rounding and
    // blending.
    EXPECT_NEAR(204, inside.r, 3);
    EXPECT_NEAR(51, inside.g, 3);
    EXPECT_NEAR(25, inside.b, 3);
    const RGBA8 outside = read_pixel(4, 4);
    EXPECT_EQ(0, outside.r);
    EXPECT_EQ(255, outside.b);
}

// Each capture says in one line where it went; without a directory, that it was drawn and how to keep one.
TEST_F(Frame, CaptureIsSavedRightSideUpAsNumberedPng) {
    const std::string directory = std::string(BUILD_DIR) + "/frame_test_captures";
    mkdir(directory.c_str(), 0755);
    const std::string first = directory + "/capture-0001.png";
    remove(first.c_str());
    set_capture_directory(directory.c_str());
    use_camera(5);
    // A wide square over the upper half of the view only.
    const float emission[3] = {0, 1, 0};
    MODEL3D *upper = add_model(new_square_model(10, 0, 1, emission));
    upper->position.y = 10.5f;
    upper->transparency = 1;
    LOG_CAPTURE log;
    world->capture_requested = true;
    draw_world(world);
    set_capture_directory(nullptr);
    world->capture_requested = true;
    draw_world(world);
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_EQ("capture: saved " + first, log.lines[0]);
    EXPECT_EQ(0u, log.lines[1].find("capture: drawn into the 4096 x 4096 target, not saved (--capture-dir DIR"))
        << log.lines[1];

    IMAGE_DATA image;
    load_image(&image, first.c_str());
    ASSERT_EQ(CAPTURE_SIZE, image.width);
    ASSERT_EQ(CAPTURE_SIZE, image.height);
    auto pixel = [&](int x, int row) { return image.pixels + (size_t)row * image.row_pitch + 4 * x; };
    const uint8_t *top = pixel(CAPTURE_SIZE / 2, 200), *bottom = pixel(CAPTURE_SIZE / 2, CAPTURE_SIZE - 200);
    EXPECT_EQ(0, top[0]);
    EXPECT_EQ(255, top[1]);
    EXPECT_EQ(255, bottom[0]); // the capture's clear colour (1, 0.5, 0.25)
    EXPECT_NEAR(128, bottom[1], 1);
    EXPECT_NEAR(64, bottom[2], 1);
    EXPECT_EQ(255, bottom[3]); // saved opaque
    image_release(&image);
}

} // namespace
