#include <gtest/gtest.h>

#include <memory>

#include "matrix_compare.h"
#include "model/model.h"
#include "model/skeleton.h"
#include "render/render_world.h"

namespace {

// The pose is computed on a matrix stack of its own: these tests need no GL and no renderer.
struct Playback : ::testing::Test {};

MATRIX translation(float x, float y, float z) {
    MATRIX m;
    mat_translate(m, x, y, z);
    return m;
}

// A skeleton whose joint 0 is the root and every other joint a child of it. Keyframe k moves
// joint i by (k, i, 0), so a joint's pose tells which keyframe was applied.
std::unique_ptr<MODEL3D> rigged_model(int32_t keyframes, uint32_t joints, bool with_player = true) {
    auto model = std::make_unique<MODEL3D>();
    model_init(model.get(), nullptr);
    model->skeleton = new SKELETON;
    skeleton_init(model->skeleton, joints);
    JOINT *root = new JOINT;
    skeleton_add_root(model->skeleton)->joint = root;
    for (uint32_t i = 0; i < joints; i++) {
        JOINT *joint = i == 0 ? root : joint_add_child(root);
        model->skeleton->joints[i] = joint;
        joint->index = (int32_t)i;
        joint->animated = true;
        joint->rest_matrix = translation(0, 0, 100 + (float)i);
    }
    if (with_player) {
        model->player = new ANIMATION_PLAYER;
        player_alloc_keyframes(model->player, keyframes, (int32_t)joints);
        for (int32_t k = 0; k < keyframes; k++)
            for (uint32_t i = 0; i < joints; i++)
                model->player->keyframes[k].matrices[i] = translation((float)k, (float)i, 0);
    }
    return model;
}

// The keyframe whose matrix the root joint took; -1 for its rest matrix.
int shown(const MODEL3D &model) {
    const MATRIX &pose = model.skeleton->joints[0]->pose_matrix;
    return pose[14] != 0 ? -1 : (int)pose[12];
}

void run(MODEL3D *model, int steps) {
    for (int i = 0; i < steps; i++) model_step(model);
}

} // namespace

TEST_F(Playback, FiveKeyframesAtRateOne) {
    struct {
        int steps;
        int keyframe;
        bool wrapped;
    } cases[] = {
        {1, 0, false}, {60, 0, false}, {61, 1, false}, {121, 2, false}, {240, 3, false}, {241, 0, true},
    };
    for (const auto &c : cases) {
        auto model = rigged_model(5, 2);
        run(model.get(), c.steps);
        EXPECT_EQ(shown(*model), c.keyframe) << c.steps << " steps";
        EXPECT_EQ(model->player->wrapped, c.wrapped) << c.steps << " steps";
        EXPECT_EQ(model->player->state, 1);
    }
    auto model = rigged_model(5, 2);
    run(model.get(), 60);
    EXPECT_LT(model->player->time, 0.25f);
    EXPECT_NEAR(model->player->time, 0.2499999f, 1e-7f);

    // The last keyframe would need a time of exactly 1; forward play never shows it before the wrap.
    auto forward = rigged_model(5, 2);
    for (int step = 1; step <= 241; step++) {
        model_step(forward.get());
        ASSERT_NE(shown(*forward), 4) << "step " << step;
        ASSERT_EQ(forward->player->wrapped, step == 241) << "step " << step;
    }
}

TEST_F(Playback, BackwardsWrapsOnTheFirstStep) {
    auto model = rigged_model(5, 2);
    model->player->rate = -1;
    run(model.get(), 1);
    EXPECT_FLOAT_EQ(model->player->time, 0.9958333f);
    EXPECT_TRUE(model->player->wrapped);
    EXPECT_EQ(shown(*model), 3);
}

TEST_F(Playback, HigherRatesStillPickAKeyframeInsideTheTable) {
    struct {
        float rate;
        int keyframe;
    } cases[] = {{-1000, 0}, {1000, 4}};
    for (const auto &c : cases) {
        auto model = rigged_model(5, 2);
        model->player->rate = c.rate;
        run(model.get(), 1);
        EXPECT_EQ(shown(*model), c.keyframe) << "rate " << c.rate;
    }
}

TEST_F(Playback, PoseIsComputedOnceThenOnlyWhenTheKeyframeChanges) {
    auto model = rigged_model(5, 2);
    model->player->step = 0;
    run(model.get(), 1);
    EXPECT_EQ(shown(*model), 0); // the first step after loading always poses
    EXPECT_EQ(model->last_keyframe, &model->player->keyframes[0]);

    model->skeleton->joints[0]->pose_matrix[12] = 42; // a recomputation would overwrite this
    run(model.get(), 10);
    EXPECT_EQ(model->skeleton->joints[0]->pose_matrix[12], 42);
    EXPECT_EQ(model->player->time, 0);
    EXPECT_FALSE(model->player->wrapped);
    EXPECT_EQ(engine.matrix_stack.depth, 0);
}

TEST_F(Playback, RestMatricesWhenNothingDrivesTheJoints) {
    // No player at all (a file without animation section), and a player whose joints are not animated.
    auto without_player = rigged_model(0, 2, false);
    run(without_player.get(), 1);
    EXPECT_EQ(without_player->last_keyframe, nullptr);
    EXPECT_EQ(shown(*without_player), -1);
    without_player->skeleton->joints[0]->pose_matrix[14] = 0; // a recomputation would overwrite this
    run(without_player.get(), 1);
    EXPECT_EQ(without_player->skeleton->joints[0]->pose_matrix[14], 0);

    auto not_animated = rigged_model(5, 2);
    for (uint32_t i = 0; i < 2; i++) not_animated->skeleton->joints[i]->animated = false;
    run(not_animated.get(), 1);
    EXPECT_EQ(shown(*not_animated), -1);
    const MATRIX &child = not_animated->skeleton->joints[1]->pose_matrix;
    EXPECT_EQ(child[14], 201); // rest matrices composed from the root down: 100 + 101

    auto empty_player = rigged_model(0, 2);
    run(empty_player.get(), 1);
    EXPECT_EQ(empty_player->last_keyframe, nullptr);
    EXPECT_EQ(shown(*empty_player), -1);
}

TEST_F(Playback, JointIndexSelectsItsKeyframeMatrix) {
    auto model = rigged_model(5, 8);
    run(model.get(), 61);
    // Joint 7 is a child of the root: T(1, 0, 0) * T(1, 7, 0).
    const MATRIX &pose = model->skeleton->joints[7]->pose_matrix;
    EXPECT_EQ(pose[12], 2);
    EXPECT_EQ(pose[13], 7);

    // An index the keyframe has no matrix for falls back to the rest matrix instead of reading past it.
    auto stray = rigged_model(5, 2);
    stray->skeleton->joints[1]->index = 9;
    run(stray.get(), 1);
    EXPECT_EQ(stray->skeleton->joints[1]->pose_matrix[14], 101);
}

TEST_F(Playback, StepsTheWholeTreeAndAnimatedTextures) {
    auto root = rigged_model(5, 2);
    MODEL3D *child = model_add_child(root.get());
    child->player = new ANIMATION_PLAYER;
    child->mesh = new MESH;
    MATERIAL *material = new MATERIAL;
    material->texture_animation = new ANIMATION_PLAYER;
    submesh_set_material(mesh_add_submesh(child->mesh), material);

    run(root.get(), 3);
    EXPECT_FLOAT_EQ(child->player->time, 3.0f / 240);
    EXPECT_FLOAT_EQ(material->texture_animation->time, 3.0f / 240);
    EXPECT_FLOAT_EQ(material->texture_offset0[0], 0.003f);
    EXPECT_FLOAT_EQ(material->texture_offset0[1], 0.003f);
    EXPECT_EQ(material->texture_offset1[0], 0);
}

TEST(Skeleton, BuildersAppendAtTheTail) {
    SKELETON skeleton;
    skeleton_init(&skeleton, 3);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(skeleton.joints[i], nullptr);
    ROOT_LINK *first = skeleton_add_root(&skeleton);
    ROOT_LINK *second = skeleton_add_root(&skeleton);
    EXPECT_EQ(skeleton.roots, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(skeleton.root_count, 2);
    EXPECT_EQ(second->joint, nullptr);

    JOINT *parent = new JOINT;
    skeleton.joints[0] = parent;
    JOINT *a = joint_add_child(parent);
    JOINT *b = joint_add_child(parent);
    skeleton.joints[1] = a;
    skeleton.joints[2] = b;
    EXPECT_EQ(parent->first_child, a);
    EXPECT_EQ(a->next_sibling, b);
    EXPECT_EQ(parent->child_count, 2);
    EXPECT_EQ(b->parent, parent);
    EXPECT_EQ(b->index, -1);
    EXPECT_FALSE(b->animated);

    ANIMATION_PLAYER player;
    EXPECT_FLOAT_EQ(player.step, 1.0f / 240);
    player_alloc_keyframes(&player, 2, 3);
    EXPECT_EQ(player.keyframe_count, 2);
    EXPECT_EQ(player.joint_count, 3);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(player.keyframes[k].joint_count, 3);
        for (int j = 0; j < 3; j++) expect_matrix_near(MATRIX{}, player.keyframes[k].matrices[j]);
    }
}
