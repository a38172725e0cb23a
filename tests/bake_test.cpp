// bake end to end: the same document gives the same bytes, and the dependency file names the
// document and the textures the import read, escaped as make reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "demo_directory.h"
#include "run_command.h"

namespace {

const std::string BAKE = std::string(BUILD_DIR) + "/bake";

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Bake, SameBytesEveryRunAndADependencyRuleForMake) {
    DEMO_DIRECTORY run(BUILD_DIR, SOURCE_DIR);
    ASSERT_EQ("", run.error);
    const std::string bake = "cd '" + run.path + "' && " + BAKE;
    const std::string document = "'data/PruebaAnimacion - TuboCuadrado.DAE'";
    COMMAND_RUN r = run_command(bake + " --depfile first.d " + document + " 'first $#.bin'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    r = run_command(bake + " " + document + " second.bin --depfile=second.d");
    ASSERT_EQ(0, r.status) << r.err;
    const std::string first = read_bytes(run.path + "/first $#.bin");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == read_bytes(run.path + "/second.bin"));
    EXPECT_EQ("first\\ $$\\#.bin: data/PruebaAnimacion\\ -\\ TuboCuadrado.DAE data/figuras.png\n",
              read_bytes(run.path + "/first.d"));

    // A texture that is not there was not read: the rule leaves it out.
    std::filesystem::remove(run.path + "/data/figuras.png");
    r = run_command(bake + " --depfile third.d " + document + " third.bin");
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("third.bin: data/PruebaAnimacion\\ -\\ TuboCuadrado.DAE\n", read_bytes(run.path + "/third.d"));

    // A refused document writes neither file.
    std::ofstream(run.path + "/broken.dae") << "<COLLADA";
    r = run_command(bake + " --depfile broken.d broken.dae broken.bin");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("broken.dae")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(run.path + "/broken.d"));
    EXPECT_FALSE(std::filesystem::exists(run.path + "/broken.bin"));
}

TEST(Bake, AnimatedNodesAreWrittenInTheirFirstPoseWithAWarning) {
    const std::string fixture = std::string(SOURCE_DIR) + "/tests/fixtures/collada-animated-node.dae";
    const std::string out = std::string(BUILD_DIR) + "/bake_animated_node.bin";
    COMMAND_RUN r = run_command(BAKE + " --conventions schema '" + fixture + "' '" + out + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("bake: " + fixture +
                  ": 1 animated node(s) written in their first pose: a model file does not store node animation\n",
              r.err);
    r = run_command(std::string(BUILD_DIR) + "/inspect model '" + out + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\"local_matrix\": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1]"))
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("\"player\": {")) << r.out;
    // Under the engine's conventions nothing is animated: no warning.
    r = run_command(BAKE + " --conventions engine '" + fixture + "' '" + out + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    // A skin under an animated group plays from its joints' keys: nothing is lost, no warning.
    r = run_command(BAKE + " --conventions schema '" + SOURCE_DIR +
                    "/tests/fixtures/collada-skin-under-animated-group.dae' '" + out + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
}

TEST(Bake, CommandLineMistakesExitWithTwo) {
    for (const char *arguments : {"", "in.dae", "a b c", "--depfile", "--depfile= in.dae out.bin", "--bogus a b"}) {
        const COMMAND_RUN r = run_command(BAKE + " " + arguments);
        EXPECT_EQ(2, r.status) << arguments;
        EXPECT_EQ(0u, r.err.find("bake: ")) << arguments << ": " << r.err;
        EXPECT_EQ(r.err.size() - 14, r.err.find(" (see --help)\n")) << arguments << ": " << r.err; // one line
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << arguments << ": " << r.err;
    }
    EXPECT_NE(std::string::npos, run_command(BAKE + " in.gltf").err.find(".glb) and OUT (a model file .bin, or .glb"));
    EXPECT_EQ(0, run_command(BAKE + " --help").status);
}

} // namespace
