// A first run as a new user makes it, on a machine with no display and no sound card: every
// command ends, says what it did or why not in its first line, and the installed programs run
// from any directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "demo_directory.h"
#include "platform/image/image.h"
#include "platform/window.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

const std::string BUILD = BUILD_DIR;
const std::string FIXTURES = std::string(SOURCE_DIR) + "/tests/fixtures";
// No display, and no audio driver named: the programs choose as they would on a bare server.
const std::string BARE = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_AUDIODRIVER ";

struct SCRATCH {
    std::string path;
    SCRATCH() {
        std::string pattern = (fs::temp_directory_path() / "first_run_XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~SCRATCH() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(FirstRun, EveryCommandEndsAndItsFirstLineSaysWhatHappened) {
    SCRATCH dir;
    ASSERT_FALSE(dir.path.empty());
    {
        std::ofstream png(dir.path + "/picture.DAE.bin", std::ios::binary);
        png << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << std::string(64, '\0');
    }
    const std::string box = "'" + FIXTURES + "/collada-no-effects.dae'";
    // A program far from any shaders/ (the search looks here, above the program and in share/engine).
    fs::create_directory(dir.path + "/bin");
    fs::copy_file(BUILD + "/view", dir.path + "/bin/view");
    const struct {
        std::string command; // run in the scratch directory
        int status;
        bool on_stdout;    // where the first line is looked for
        std::string first; // the line's beginning; the scratch directory is written as @
    } cases[] = {
        {BUILD + "/view", 2, false, "usage: view [options] FILE..."},
        {BUILD + "/view --headless " + box, 0, true, "view: wrote @/view.png"},
        {BUILD + "/view --headless no-such.dae", 1, false,
         "collada: @/no-such.dae: cannot be read (No such file or directory)"},
        {BUILD + "/view --headless picture.DAE.bin", 1, false,
         "model file: @/picture.DAE.bin: is a PNG image, not a model file"},
        {BUILD + "/bake picture.DAE.bin out.bin", 1, false,
         "collada: picture.DAE.bin: is a PNG image, not a COLLADA document"},
        {BUILD + "/inspect model picture.DAE.bin", 1, false,
         "model file: picture.DAE.bin: is a PNG image, not a model file"},
        {BUILD + "/demo --bogus", 2, false, "demo: unknown option '--bogus' (see --help)"},
        {BUILD + "/examples/orbit", 2, false, "orbit: FILE expected (see --help)"},
        {BUILD + "/examples/orbit --frames 0 " + box, 2, false,
         "orbit: --frames expects a positive whole number, not '0' (see --help)"},
        {"bin/view --headless " + box, 1, false,
         "view: cannot read shaders/static_meshes_vs.glsl in @, @ or @/share/engine (the installed share/engine"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const COMMAND_RUN r = run_command("cd '" + dir.path + "' && " + BARE + c.command);
        EXPECT_EQ(c.status, r.status) << r.err;
        std::string expected = c.first;
        for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + dir.path.size()))
            expected.replace(at, 1, dir.path);
        EXPECT_EQ(expected, first_line(c.on_stdout ? r.out : r.err).substr(0, expected.size()));
        if (c.status == 1) {
            EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << "one line says why";
        }
    }
    IMAGE_DATA thumbnail;
    load_image(&thumbnail, (dir.path + "/view.png").c_str());
    EXPECT_EQ(HEADLESS_WIDTH, thumbnail.width);
    image_release(&thumbnail);
}

// How many distinct colours a picture has: a scene, not a blank or white rectangle.
size_t colours_in(const std::string &png) {
    IMAGE_DATA image;
    load_image(&image, png.c_str());
    std::set<uint32_t> colours;
    for (int32_t i = 0; i < image.width * image.height; i++) {
        uint32_t pixel = 0;
        memcpy(&pixel, image.pixels + 4 * size_t(i), 4);
        colours.insert(pixel);
    }
    image_release(&image);
    return colours.size();
}

// Without an audio device the sound library's own complaints stay quiet: one line says sound is off.
TEST(FirstRun, NoSoundCardIsOneLine) {
    DEMO_DIRECTORY run(BUILD_DIR, SOURCE_DIR);
    ASSERT_EQ("", run.error);
    const COMMAND_RUN r =
        run_command("cd '" + run.path + "' && " + BARE + BUILD + "/demo --headless --fixed-time --frames 2");
    EXPECT_EQ(0, r.status) << r.err;
    if (!r.err.empty()) {
        EXPECT_EQ(0u, r.err.find("sound: off, nothing will be heard (")) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
}

// The Exec line of an installed freedesktop entry with its field codes filled in.
std::string exec_line(const std::string &entry_path, const std::vector<std::pair<std::string, std::string>> &codes) {
    std::ifstream entry(entry_path);
    std::string line;
    while (std::getline(entry, line) && line.rfind("Exec=", 0) != 0) {}
    std::string command = line.substr(line.rfind("Exec=", 0) == 0 ? 5 : line.size());
    for (const auto &[code, value] : codes)
        if (size_t at = command.find(code); at != std::string::npos) command.replace(at, code.size(), value);
    return command;
}

TEST(FirstRun, TheInstalledProgramsRunFromAnyDirectoryAndMakeThumbnails) {
    SCRATCH dir;
    const std::string box = "'" + FIXTURES + "/collada-no-effects.dae'";
    ASSERT_FALSE(dir.path.empty());
    const std::string prefix = dir.path + "/P";
    COMMAND_RUN r = run_command("cmake --install '" + BUILD + "' --prefix '" + prefix + "' >/dev/null");
    ASSERT_EQ(0, r.status) << r.err;
    for (const char *file : {"data/teapot.DAE", "data/arial.ttf", "sfx.wav", "shaders"})
        EXPECT_TRUE(fs::exists(prefix + "/share/engine/" + file)) << file;
    // Everything installed beside other packages' files carries the engine's name; no private header goes.
    std::vector<std::string> programs, libraries;
    for (const auto &entry : fs::directory_iterator(prefix + "/bin")) programs.push_back(entry.path().filename());
    for (const auto &entry : fs::directory_iterator(prefix + "/lib"))
        if (entry.path().extension() == ".a") libraries.push_back(entry.path().filename());
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ((std::vector<std::string>{"engine-bake", "engine-demo", "engine-inspect", "engine-make-demo-data",
                                        "engine-view"}),
              programs);
    EXPECT_GE(libraries.size(), 10u);
    for (const std::string &library : libraries) EXPECT_EQ(0u, library.find("libengine_")) << library;
    EXPECT_TRUE(fs::exists(prefix + "/include/engine/engine.h"));
    for (const auto &entry : fs::recursive_directory_iterator(prefix + "/include"))
        EXPECT_EQ(std::string::npos, entry.path().string().find("_local.h")) << entry.path();
    EXPECT_TRUE(fs::exists(prefix + "/share/doc/engine/LICENSE"));
    fs::create_directory(dir.path + "/elsewhere");
    r = run_command("cd '" + dir.path + "/elsewhere' && " + BARE + prefix +
                    "/bin/engine-demo --headless --fixed-time --frames 30 --size 160x90 --screenshot shot.png");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("cannot")) << r.err;
    EXPECT_GT(colours_in(dir.path + "/elsewhere/shot.png"), 100u);

    // A file manager runs the thumbnailer entry with the side, the output and the input filled in.
    const std::string model = "'" + prefix + "/share/engine/data/PruebaAnimacion - TuboCuadrado.DAE.bin'";
    const std::string thumbnail = exec_line(prefix + "/share/thumbnailers/engine-view.thumbnailer",
                                            {{"%s", "48"}, {"%o", "thumb.png"}, {"%i", model}});
    ASSERT_EQ(0u, thumbnail.find(prefix + "/bin/engine-view ")) << thumbnail;
    r = run_command("cd '" + dir.path + "/elsewhere' && " + BARE + thumbnail);
    EXPECT_EQ(0, r.status) << r.err;
    IMAGE_DATA picture;
    load_image(&picture, (dir.path + "/elsewhere/thumb.png").c_str());
    EXPECT_EQ(48, picture.width);
    EXPECT_EQ(48, picture.height);
    image_release(&picture);
    EXPECT_TRUE(fs::exists(prefix + "/share/applications/engine-view.desktop"));
    EXPECT_TRUE(fs::exists(prefix + "/share/mime/packages/engine-model.xml"));

    // The installed bake decodes a Draco-compressed mesh with the installed decoder module.
    r = run_command("cd '" + dir.path + "/elsewhere' && " + BARE + prefix + "/bin/engine-bake '" + FIXTURES +
                    "/gltf-draco.glb' draco.bin");
    EXPECT_EQ(0, r.status) << r.err;
    std::error_code missing;
    EXPECT_GT(fs::file_size(dir.path + "/elsewhere/draco.bin", missing), 100u) << r.err;

    // Another project finds the installed package, links the engine and reads a model with it.
    const std::string project = dir.path + "/project";
    fs::create_directory(project);
    std::ofstream(project + "/CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.16)\n"
           "project(mygame CXX)\n"
           "set(CMAKE_CXX_STANDARD 17)\n"
           "find_package(engine REQUIRED)\n"
           "add_executable(mygame main.cpp)\n"
           "target_link_libraries(mygame PRIVATE engine::engine)\n"
           "file(WRITE ${CMAKE_BINARY_DIR}/shader_dir.txt ${ENGINE_SHADER_DIR})\n";
    std::ofstream(project + "/main.cpp") << "#include \"import/model_loaders.h\"\n"
                                            "int main(int, char **argv) {\n"
                                            "    return model_loader_for(argv[1])->load(argv[1], {}).tree ? 0 : 1;\n"
                                            "}\n";
    r = run_command("cd '" + project + "' && cmake -S . -B b -DCMAKE_PREFIX_PATH='" + prefix +
                    "' -DCMAKE_CXX_COMPILER='" ENGINE_CXX "' -DCMAKE_EXE_LINKER_FLAGS='" ENGINE_LINK_FLAGS
                    "' >/dev/null && cmake --build b >/dev/null && b/mygame '" +
                    FIXTURES + "/collada-no-effects.dae'");
    EXPECT_EQ(0, r.status) << r.err;
    std::ifstream shader_dir(project + "/b/shader_dir.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shader_dir), {}), prefix + "/share/engine/shaders");

    // The examples build on the installed package alone and run from anywhere, finding their shaders
    // in the package they were built against.
    const std::string examples = dir.path + "/examples";
    fs::copy(std::string(SOURCE_DIR) + "/examples", examples);
    r = run_command("cmake -S '" + examples + "' -B '" + examples + "/b' -DCMAKE_PREFIX_PATH='" + prefix +
                    "' -DCMAKE_CXX_COMPILER='" ENGINE_CXX "' -DCMAKE_EXE_LINKER_FLAGS='" ENGINE_LINK_FLAGS
                    "' >/dev/null && cmake --build '" +
                    examples + "/b' >/dev/null");
    ASSERT_EQ(0, r.status) << r.err;
    const std::string run_in_elsewhere = "cd '" + dir.path + "/elsewhere' && " + BARE + examples + "/b/";
    for (const std::string &run :
         {"orbit --frames 5 --size 96x72 " + box, std::string("game --frames 5 --size 96x72")}) {
        r = run_command(run_in_elsewhere + run);
        EXPECT_EQ(0, r.status) << run << ": " << r.err;
    }
    r = run_command(run_in_elsewhere + "thumbnail " + box + " thumbnail.png --size 96x72");
    EXPECT_EQ(0, r.status) << r.err;
    IMAGE_DATA thumbnail_image;
    load_image(&thumbnail_image, (dir.path + "/elsewhere/thumbnail.png").c_str());
    ASSERT_EQ(96 * 72, thumbnail_image.width * thumbnail_image.height);
    int drawn = 0; // pixels other than the background in the corner
    for (int32_t i = 0; i < 96 * 72; i++)
        drawn += memcmp(thumbnail_image.pixels + 4 * i, thumbnail_image.pixels, 4) != 0;
    image_release(&thumbnail_image);
    EXPECT_GT(drawn, 96 * 72 / 50) << "the triangle covers part of the picture";
}

} // namespace
