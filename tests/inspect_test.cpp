#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "run_command.h"

namespace {

const std::string INSPECT = std::string(BUILD_DIR) + "/inspect";

// Reals whose shortest exact decimal forms differ from their 6-digit ones.
const float AWKWARD[16] = {
    0.1f, 1 / 3.0f, 1e-7f, -123456.789f, 3.4e38f, 1e-40f, 2.5f, -0.0f, 16777217.0f, 0.3f, 7e-3f, 1, 0, 0, 0, 1};

// A skinned node whose one vertex sits at (0.5, 0, 0) on joint 0; keyframe k moves the joint by
// (k, 0, 0). Five keyframes.
std::string write_animated_file(const std::string &name) {
    MODEL3D root;
    model_init(&root, nullptr);
    memcpy(root.local_matrix.m, AWKWARD, sizeof AWKWARD);
    root.mesh = new MESH;
    root.mesh->skinned = true;
    // Both buffers get the same vertex, so with no steps taken the printed position is still the
    // bind position, x = 0.5.
    for (VERTEXBUFFER *buffer : {&root.mesh->bind_vertices, &root.mesh->drawable_vertices}) {
        buffer_fill_cpu(buffer, 1, BUFFER_USAGE_STATIC);
        VERTEX &v = buffer->data[0];
        v.position[0] = 0.5f, v.position[3] = 1;
        v.normal[2] = 1;
        v.joint_weights[0] = 1;
        // Only slot 0, which carries the full weight of 1, refers to a joint; the other three get
        // -1.
        v.joint_indices[1] = v.joint_indices[2] = v.joint_indices[3] = -1;
    }
    SUBMESH *part = mesh_add_submesh(root.mesh);
    submesh_set_material(part, new MATERIAL);
    buffer_fill_cpu(&part->indices, 3, BUFFER_USAGE_STATIC);
    root.skeleton = new SKELETON;
    skeleton_init(root.skeleton, 1);
    root.skeleton->joints[0] = new JOINT;
    root.skeleton->joints[0]->index = 0;
    root.skeleton->joints[0]->animated = true;
    skeleton_add_root(root.skeleton)->joint = root.skeleton->joints[0];
    root.player = new ANIMATION_PLAYER;
    player_alloc_keyframes(root.player, 5, 1);
    for (int k = 0; k < 5; k++) mat_translate(root.player->keyframes[k].matrices[0], (float)k, 0, 0);
    const std::string path = std::string(BUILD_DIR) + "/" + name;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function returning a string. After a failed write the path is still returned.
    EXPECT_TRUE(model_file_write(&root, path.c_str()));
    return path;
}

// A plain substring search, so the expected texts must match the program's spacing and number
// format exactly.
bool has(const std::string &json, const std::string &text) { return json.find(text) != std::string::npos; }

TEST(Inspect, StepsAnimateAndSkinBeforePrinting) {
    const std::string path = write_animated_file("inspect_animated.DAE.bin");
    struct {
        int steps;
        const char *shown;
        const char *position;
    } cases[] = {
        {0, "\"keyframe_shown\": -1", "\"p\": [0.5, 0, 0, 1]"},
        {60, "\"keyframe_shown\": 0", "\"p\": [0.5, 0, 0, 1]"},
        {61, "\"keyframe_shown\": 1", "\"p\": [1.5, 0, 0, 1]"},
    };
    // Keyframe k adds k to the bind x, so 61 steps show keyframe 1 at 0.5 + 1 = 1.5. Positions
    // after 0 and 60 steps are equal; only keyframe_shown, -1 against 0, tells them apart.
    for (const auto &c : cases) {
        const COMMAND_RUN run =
            run_command(INSPECT + " model " + path + " --vertices --steps " + std::to_string(c.steps));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_TRUE(has(run.out, "\"ok\": true"));
        EXPECT_TRUE(has(run.out, c.shown)) << c.steps << " steps";
        EXPECT_TRUE(has(run.out, c.position)) << c.steps << " steps";
        EXPECT_TRUE(has(run.out, "\"indices\": [0, 0, 0]"));
    }
    const COMMAND_RUN brief = run_command(INSPECT + " model " + path);
    ASSERT_EQ(0, brief.status);
    EXPECT_FALSE(has(brief.out, "\"vertices\""));
    EXPECT_FALSE(has(brief.out, "\"indices\""));
    EXPECT_TRUE(has(brief.out, "\"vertex_count\": 1"));
}

TEST(Inspect, RealsReadBackToTheSameSinglePrecisionValue) {
    const std::string path = write_animated_file("inspect_reals.DAE.bin");
    const COMMAND_RUN run = run_command(INSPECT + " model " + path);
    ASSERT_EQ(0, run.status);
    const std::string key = "\"local_matrix\": [";
    const size_t at = run.out.find(key);
    ASSERT_NE(std::string::npos, at);
    // The pointer reads run.out's own storage, so run.out must not change during the loop.
    const char *cursor = run.out.c_str() + at + key.size();
    for (int i = 0; i < 16; i++) {
        char *end = nullptr;
        const float value = strtof(cursor, &end);
        // strtof leaves end at the start when it finds no number, which would otherwise pass as a
        // value of 0.
        ASSERT_NE(cursor, end) << "element " << i;
        // Comparing bytes also checks the sign of -0.0, which == would treat as equal to 0.
        EXPECT_EQ(0, memcmp(&AWKWARD[i], &value, sizeof value))
            << "element " << i << ": " << std::string(cursor, (size_t)(end - cursor));
        cursor = end + 1; // past the comma
    }
}

TEST(Inspect, RefusedFileSaysWhyAndExitsWithOne) {
    const std::string path = std::string(BUILD_DIR) + "/inspect_refused.DAE.bin";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(path) << "20120329 and then far too little";
    const COMMAND_RUN run = run_command(INSPECT + " model " + path);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(has(run.out, "\"ok\": false"));
    EXPECT_TRUE(has(run.out, "\"error\": \"model file: " + path + ": ")) << run.out;
    EXPECT_TRUE(has(run.out, "\"mesh\": null"));
    EXPECT_TRUE(has(run.out, "\"children\": []"));
}

TEST(Inspect, ReaderIsChosenByTheEndingInAnyCase) {
    const std::string path = write_animated_file("inspect_upper.DAE.BIN");
    EXPECT_EQ(0, run_command(INSPECT + " model " + path).status);
    // A binary model file named as a COLLADA document goes to the COLLADA reader, which refuses it.
    const std::string misnamed = std::string(BUILD_DIR) + "/inspect_misnamed.Dae";
    std::ifstream source(path, std::ios::binary);
    std::ofstream(misnamed, std::ios::binary) << source.rdbuf();
    const COMMAND_RUN run = run_command(INSPECT + " model " + misnamed);
    EXPECT_EQ(1, run.status);
    // The binary reader's errors start with this prefix, as the refused file's test expects, so
    // its absence shows that another reader reported the failure.
    EXPECT_FALSE(has(run.out, "\"error\": \"model file:")) << run.out;
}

// The conventions auto chose are said; asked for by name, they are not.
TEST(Inspect, SaysTheConventionsAutoChose) {
    const std::string fixture = std::string(SOURCE_DIR) + "/tests/fixtures/collada-animated-node.dae";
    COMMAND_RUN run = run_command(INSPECT + " model '" + fixture + "'");
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(has(run.out, "\"ok\": true,\n  \"conventions\": \"schema\",")) << run.out.substr(0, 200);
    run = run_command(INSPECT + " model '" + std::string(SOURCE_DIR) + "/data/teapot.DAE'");
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(has(run.out, "\"conventions\": \"engine\"")) << run.out.substr(0, 200);
    run = run_command(INSPECT + " model '" + fixture + "' --conventions schema");
    EXPECT_FALSE(has(run.out, "\"conventions\"")) << run.out.substr(0, 200);
    EXPECT_FALSE(
        has(run_command(INSPECT + " model " + write_animated_file("inspect_auto.bin")).out, "\"conventions\""));
}

TEST(Inspect, CommandLineMistakesExitWithTwo) {
    struct {
        const char *arguments;
        int status;
    } cases[] = {
        {"", 2},
        {"model", 2},
        {"modle x.bin", 2},
        {"model x.bin --steps", 2},
        {"model x.bin --steps -1", 2},
        {"model x.bin --steps 3x", 2},
        {"model x.bin --bogus", 2},
        {"model x.bin y.bin", 2},
        {"--help", 0},
        {"model x.bin --help", 0},
    };
    for (const auto &c : cases) {
        const COMMAND_RUN run = run_command(INSPECT + " " + c.arguments);
        EXPECT_EQ(c.status, run.status) << c.arguments;
        EXPECT_EQ(c.status == 0, has(run.out, "keyframe_shown")) << c.arguments; // help on stdout only
    }
    // A file where the command goes: the line says how to read it.
    const COMMAND_RUN run = run_command(INSPECT + " tank.bin");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("inspect: unknown command \"tank.bin\"; a file is read with: inspect model tank.bin\n", run.err);
}

} // namespace
