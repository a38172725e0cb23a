// Shader source assembly without GL: the define block, the file cache and include resolution.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log_capture.h"
#include "render/shader_source.h"

// Every test writes its files under its own directory: the file cache keys on the path and
// keeps what it read for the whole run.
class ShaderFiles : public ::testing::Test {
protected:
    // Ends with a slash once SetUp has run, so tests append a bare file name to it.
    std::string directory;
    // Some tests count these lines from the start without clearing them. They rely on gtest
    // building a new fixture object for each test.
    LOG_CAPTURE log;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = std::string(BUILD_DIR) + "/shader_source_test";
        // mkdir creates one level at a time, so the shared parent comes before the per-test
        // directory. The results are ignored because both directories may remain from an earlier
        // run.
        mkdir(directory.c_str(), 0755);
        directory += std::string("/") + info->name() + "/";
        mkdir(directory.c_str(), 0755);
    }

    // Replaces an existing file and returns the full path even when opening fails. The check is
    // EXPECT because ASSERT needs a function returning void. A subdirectory in the name must
    // already exist.
    std::string write(const std::string &name, const std::string &text) {
        std::string path = directory + name;
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file) << path;
        if (file) {
            fwrite(text.data(), 1, text.size(), file);
            fclose(file);
        }
        return path;
    }
    // Works on a copy because resolve_includes edits its argument in place. The path gives the
    // base for relative names; no file has to exist there.
    std::string resolved(const std::string &source, const std::string &path) {
        std::string text = source;
        resolve_includes(text, path.c_str());
        return text;
    }
};

// The comparison is byte for byte, so even a change in padding or blank lines in the block fails
// here.
TEST(DefineBlock, IsExactlyTheEnginesBlock) {
    const std::string rule = "// " + std::string(96, '-') + "\n";
    const std::string expected = rule + "//                           Code injected dynamically by the engine\n" +
                                 rule +
                                 "\n"
                                 "#version 120\n"
                                 "\n"
                                 "#define _WIN32\n"
                                 "\n"
                                 "#define NUMERO_MAXIMO_INFLUENCIAS_POR_VERTICE                 4\n"
                                 "#define NUMERO_MAXIMO_JOINTS_POR_ARMATURE                     40\n"
                                 "#define ACTIVAR_DIFFUSE\n"
                                 "#define ACTIVAR_SPECULAR\n"
                                 "#define ACTIVAR_TEXTURA\n"
                                 "\n"
                                 "\n"
                                 "#define LIGHT_TYPE_NONE                                       0\n"
                                 "#define LIGHT_TYPE_DIRECTIONAL                                3\n"
                                 "#define LIGHT_TYPE_POINT                                      1\n"
                                 "#define LIGHT_TYPE_SPOT                                       2\n"
                                 "\n"
                                 "#define MAX_LIGHTS                                            5\n"
                                 "\n"
                                 "#define NUMERO_MAXIMO_TEXTURAS_POR_MATERIAL                   2\n"
                                 "#define ANIMACION_DE_TEXTURA_ACTIVA                           1\n"
                                 "\n"
                                 "\n" +
                                 rule + "//" + std::string(76, ' ') + "End of code injection\n" + rule + "\n";
    // Starting from text that is not empty shows that inject_defines appends and leaves what was
    // there.
    std::string source = "kept";
    inject_defines(source);
    EXPECT_EQ("kept" + expected, source);
}

// The injected block already carries "#version 120", and GLSL accepts that directive only once,
// ahead of all other code. A second one in a shader file would land after the defines.
TEST(ShippedShaders, HaveNoVersionLine) {
    const char *FILES[] = {
        "common.glsl",           "mesh_varyings.glsl",     "static_meshes_vs.glsl", "skinned_meshes_vs.glsl",
        "default_fs.glsl",       "sprite3d_vs.glsl",       "sprite3d_fs.glsl",      "3d_primitives_vs.glsl",
        "3d_primitives_fs.glsl", "3d_line_batches_vs.glsl"};
    for (const char *name : FILES) {
        std::string path = std::string(SOURCE_DIR) + "/shaders/" + name;
        LOADED_FILE *file = load_file_cached(path.c_str());
        ASSERT_NE(nullptr, file) << path;
        // The search is textual, so the word inside a comment fails as well. Building the string
        // from the size avoids relying on a terminating zero.
        EXPECT_EQ(std::string::npos, std::string(file->bytes, file->size).find("#version")) << path;
    }
}

TEST_F(ShaderFiles, CacheReadsEachPathOnceAndRefusesMissingFiles) {
    std::string path = write("a.glsl", "abc");
    // Set before the first load because it goes into the capacity: 3 bytes of "abc" plus 1 extra
    // give the 4 expected below.
    file_cache.extra_bytes = 1;
    LOADED_FILE *first = load_file_cached(path.c_str());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(3, first->size);
    EXPECT_EQ(4, first->capacity);
    EXPECT_EQ(1, first->use_count);
    // The disk now holds 15 bytes, yet the next load must return the same entry with its old 3
    // bytes and an unchanged use count.
    write("a.glsl", "changed on disk");
    EXPECT_EQ(first, load_file_cached(path.c_str()));
    EXPECT_EQ(1, first->use_count);
    EXPECT_EQ("abc", std::string(first->bytes, first->size));
    EXPECT_EQ(nullptr, load_file_cached((directory + "missing.glsl").c_str()));
}

TEST_F(ShaderFiles, IncludeResolution) {
    write("common.glsl", "COMMON\n#include \"nested.glsl\"\n");
    write("nested.glsl", "NESTED");
    mkdir((directory + "sub").c_str(), 0755);
    // There is no sub/nested.glsl, so this include can only succeed if the lookup starts from the
    // directory of top.glsl.
    write("sub/inner.glsl", "INNER #include \"nested.glsl\"");
    // Never written to disk: resolve_includes receives the source text directly and needs only
    // this path.
    const std::string top = directory + "top.glsl";
    const struct {
        const char *source;
        const char *expected;
    } CASES[] = {
        {"a #include \"common.glsl\" b", "a COMMON\nNESTED\n b"},
        {"#include <nested.glsl>", "NESTED"},
        {"#include     \"nested.glsl\"", "NESTED"},
        // Nested includes resolve against the top-level file's directory, not their own.
        {"#include \"sub/inner.glsl\"", "INNER NESTED"},
        // Directives inside comments are resolved too: the search is textual.
        {"// #include \"nested.glsl\"", "// NESTED"},
        // Each failure stops resolution and leaves that directive and all later ones.
        {"#include common.glsl #include \"nested.glsl\"", "#include common.glsl #include \"nested.glsl\""},
        {"#include \"nested.glsl\" #include\t\"nested.glsl\"", "NESTED #include\t\"nested.glsl\""},
        {"#include \"nested.glsl", "#include \"nested.glsl"},
        {"#include <nested.glsl\"", "#include <nested.glsl\""},
        {"#include   ", "#include   "},
        {"#include \"absent.glsl\" #include \"nested.glsl\"", "#include \"absent.glsl\" #include \"nested.glsl\""},
    };
    for (const auto &c : CASES) EXPECT_EQ(c.expected, resolved(c.source, top)) << c.source;
    // The row with the absent file has to stay last in the table, since the check below reads the
    // final log line.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(std::string::npos, log.lines.back().find("absent.glsl")) << log.lines.back();
}

TEST_F(ShaderFiles, PathWithoutDirectoryResolvesAgainstTheWorkingDirectory) {
    // ctest runs from the repository root, where shaders/ lives.
    std::string text = "#include \"shaders/mesh_varyings.glsl\"";
    // With no slash in the path, the include must resolve to the same file as the "./" path loaded
    // next.
    resolve_includes(text, "top.glsl");
    LOADED_FILE *file = load_file_cached("./shaders/mesh_varyings.glsl");
    ASSERT_NE(nullptr, file);
    // Equality holds only while the shipped file has no include directive of its own, since that
    // would be expanded in the text.
    EXPECT_EQ(std::string(file->bytes, file->size), text);
}

TEST_F(ShaderFiles, OverlongIncludeNameStops) {
    // The limit is inclusive: a name of exactly MAX_INCLUDE_NAME characters is still accepted, and
    // one more is refused.
    std::string fits(MAX_INCLUDE_NAME, 'x');
    std::string too_long(MAX_INCLUDE_NAME + 1, 'x');
    for (const std::string &name : {fits, too_long}) {
        std::string source = "#include \"" + name + "\"";
        // Both names leave the source unchanged, so the result cannot tell them apart; the log
        // checks after the loop do.
        EXPECT_EQ(source, resolved(source, directory + "top.glsl"));
    }
    // The name that fits was looked up (and is missing); the one that is too long never was.
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find("cannot read include")) << log.lines[0];
}

TEST_F(ShaderFiles, IncludeCyclesStopWithAWarning) {
    // Expanded once from the top level, giving "S " and then its own directive, which stays as
    // text because self.glsl is still being expanded.
    write("self.glsl", "S #include \"self.glsl\"");
    write("ping.glsl", "PING #include \"pong.glsl\"");
    // From ping.glsl the text grows to "PING PONG " and then meets ping.glsl again, two levels
    // down, so a check against the direct parent alone would miss it.
    write("pong.glsl", "PONG #include \"ping.glsl\"");
    write("twice.glsl", "T #include \"nested.glsl\" #include \"nested.glsl\"");
    write("nested.glsl", "N");
    const struct {
        const char *source;
        const char *expected;
        bool warns;
    } CASES[] = {
        {"#include \"self.glsl\"", "S #include \"self.glsl\"", true},
        {"#include \"ping.glsl\"", "PING PONG #include \"ping.glsl\"", true},
        // The same file twice side by side is no cycle.
        {"#include \"twice.glsl\" #include \"twice.glsl\"", "T N N T N N", false},
    };
    for (const auto &c : CASES) {
        // Cleared for each row so that the count below covers that row only: exactly one line for
        // a cycle, none otherwise.
        log.lines.clear();
        EXPECT_EQ(c.expected, resolved(c.source, directory + "top.glsl")) << c.source;
        EXPECT_EQ(c.warns ? 1u : 0u, log.lines.size()) << c.source;
    }
    // A file that includes the top-level file is a cycle too.
    std::string top = write("top.glsl", "TOP #include \"back.glsl\"");
    write("back.glsl", "BACK #include \"top.glsl\"");
    std::string source;
    ASSERT_TRUE(assemble_shader_source(source, top.c_str()));
    // Uses find because the define block precedes the shader text. The directive naming top.glsl
    // remains unexpanded.
    EXPECT_NE(std::string::npos, source.find("TOP BACK #include \"top.glsl\""));
}

TEST_F(ShaderFiles, IncludesThatMultiplyAreCappedInSize) {
    // Each level includes the next twice: 2^30 copies if nothing stopped it.
    for (int level = 0; level < 30; level++) {
        std::string next = "level" + std::to_string(level + 1) + ".glsl";
        // Every level adds 64 characters of its own besides doubling the next, so the text grows
        // before level30.glsl is ever reached.
        write("level" + std::to_string(level) + ".glsl",
              std::string(64, 'x') + "#include \"" + next + "\"#include \"" + next + "\"");
    }
    write("level30.glsl", "end");
    std::string text = resolved("#include \"level0.glsl\"", directory + "top.glsl");
    // Reaching this line at all shows that expansion stopped early; the cap itself is an allowed
    // size.
    EXPECT_LE(text.size(), MAX_SHADER_SOURCE);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(std::string::npos, log.lines.back().find("longer than")) << log.lines.back();
}

TEST_F(ShaderFiles, AssemblyPutsTheBlockFirstAndStopsAtAZeroByte) {
    // The explicit length of 19 covers 14 characters of code, the zero byte and 4 of junk. Without
    // it the string would end at the zero and the test would prove nothing.
    std::string path = write("stage.glsl", std::string("void main() {}\0junk", 19));
    std::string source;
    ASSERT_TRUE(assemble_shader_source(source, path.c_str()));
    // Built from an empty string, since inject_defines appends, to get the block alone for
    // comparison.
    std::string block;
    inject_defines(block);
    EXPECT_EQ(block + "void main() {}", source);

    // The source still holds the previous result here, so the empty string expected next shows
    // that a failed assembly clears its output.
    EXPECT_FALSE(assemble_shader_source(source, (directory + "missing.glsl").c_str()));
    EXPECT_EQ("", source);
    // One line in total also means that the successful assembly above logged nothing.
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find("missing.glsl"));
}
