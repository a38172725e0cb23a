// The loaders behind the tools: each load has a context of its own, so a file gives the same tree,
// warnings and clips whatever was loaded before it, and loads on several threads at once give
// what they give one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "gltf_fixture.h"
#include "import/model_loaders.h"
#include "model/model.h"
#include "platform/log.h"

namespace {

namespace fs = std::filesystem;

// What a load gave, as text: every node's matrix, mesh (positions and index lists), skeleton and
// keyframes, then the refusal, the warnings and the clips.
void write_tree(std::ostream &out, const MODEL3D *model, int depth) {
    // The indent grows by one space a level, so trees with the same nodes nested differently give
    // different text.
    out << std::string(size_t(depth), ' ') << "node";
    for (int i = 0; i < 16; i++) out << ' ' << model->local_matrix[i];
    if (const MESH *mesh = model->mesh) {
        out << "\n mesh " << mesh->drawable_vertices.count << ':';
        for (uint32_t v = 0; v < mesh->drawable_vertices.count; v++)
            for (float p : mesh->drawable_vertices.data[v].position) out << ' ' << p;
        // Submeshes are written in list order, so a load that reorders them gives different text.
        for (const SUBMESH *s = mesh->submeshes; s; s = s->next) {
            out << "\n submesh";
            for (uint32_t i = 0; i < s->indices.count; i++) out << ' ' << s->indices.data[i];
        }
    }
    if (model->skeleton) out << "\n joints " << model->skeleton->joint_count;
    if (const ANIMATION_PLAYER *player = model->player) {
        out << "\n keyframes " << player->keyframe_count << " step " << player->step;
        // The matrices are written but not the frame numbers; keyframe_count and step stand for
        // the timing.
        for (int32_t k = 0; k < player->keyframe_count; k++)
            for (int32_t j = 0; j < player->keyframes[k].joint_count; j++)
                for (int i = 0; i < 16; i++) out << ' ' << player->keyframes[k].matrices[j][i];
    }
    out << '\n';
    // The list links ACTORs, and the cast relies on each child being a MODEL3D.
    for (const ACTOR *child = model->children; child; child = child->next)
        write_tree(out, static_cast<const MODEL3D *>(child), depth + 1);
}

std::string outcome(const LOAD_RESULT &result) {
    std::ostringstream out;
    out.precision(9);
    if (result.tree) write_tree(out, result.tree.get(), 0);
    out << "refusal " << result.report.refusal << '\n';
    for (const std::string &warning : import_warning_lines(result.report)) out << "warning " << warning << '\n';
    for (const IMPORT_CLIP &clip : result.report.clips) out << "clip " << clip.name << ' ' << clip.duration << '\n';
    return out.str();
}

// The options belong to the case, since the same path read under other conventions may give
// another outcome.
struct FILE_CASE {
    std::string path;
    LOAD_OPTIONS options;
};

// The path alone picks the loader, and the answer is used unchecked, so a case must have a path
// that gets a loader even when the load is to be refused.
LOAD_RESULT load(const FILE_CASE &file) {
    return model_loader_for(file.path.c_str())->load(file.path.c_str(), file.options);
}

// One triangle under one node moved by (1, 2, 3). Only the axis text varies, so a difference
// between two outcomes comes from the axis.
std::string one_node_document(const char *up_axis) {
    return std::string("<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                       "version=\"1.4.1\"><asset><up_axis>") +
           up_axis +
           "</up_axis></asset><library_geometries><geometry id=\"g\"><mesh><source id=\"g-POSITION\">"
           "<float_array id=\"a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array></source><vertices id=\"v\">"
           "<input semantic=\"POSITION\" source=\"#g-POSITION\"/></vertices><triangles count=\"1\">"
           "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>"
           "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\">"
           "<translate>1 2 3</translate><instance_geometry url=\"#g\"/></node></visual_scene>"
           "</library_visual_scenes></COLLADA>";
}

// Files of every kind and outcome: Z-up and Y-up documents, clips and none, warnings and none,
// refusals of each loader.
std::vector<FILE_CASE> mixed_files() {
    const fs::path dir = fs::temp_directory_path() / ("loaders_test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto write = [&](const char *name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int times = f.floats({0, 2}, "SCALAR"), moves = f.floats({0, 0, 0, 3, 0, 0}, "VEC3");
    const std::string mesh = "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}]";
    const std::string animation = "{\"name\": \"slide\", \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, "
                                  "\"path\": \"translation\"}}], \"samplers\": [{\"input\": " +
                                  std::to_string(times) + ", \"output\": " + std::to_string(moves) + "}]}";
    const std::string fixtures = SOURCE_DIR "/tests/fixtures/";
    LOAD_OPTIONS engine, schema;
    schema.conventions = COLLADA_CONVENTIONS::SCHEMA;
    return {
        {write("z-up.dae", one_node_document("Z_UP")), engine},
        {write("y-up.dae", one_node_document("Y_UP")), engine},
        {fixtures + "collada-clips.dae", schema},
        {fixtures + "collada-short-key-times.dae", engine},
        {fixtures + "collada-rotate-inches.dae", schema},
        {fixtures + "collada-placed-skeleton.dae", schema},
        {fixtures + "collada-polygon-holes.dae", schema},
        {write("animated.gltf",
               f.gltf_data_uri(mesh + ", \"nodes\": [{\"mesh\": 0}], \"animations\": [" + animation + "]")),
         engine},
        {write("camera.gltf", f.gltf_data_uri(mesh + ", \"nodes\": [{\"mesh\": 0, \"camera\": 0}]")), engine},
        {write("broken.dae", "<COLLADA><asset>"), engine},
        {write("broken.gltf", "{\"asset\": {\"version\": \"1.0\"}}"), engine},
        {fixtures + "collada-wood.png.bin", engine}, // no such file
        {write("picture.bin", std::string("\x89PNG\r\n\x1a\n", 8)), engine},
        {fixtures + "collada-strips-fans-lines.dae", engine},
    };
}

// The lines the loads log, dropped (from any thread) while it lives.
struct QUIET_LOG {
    QUIET_LOG() {
        log_set_hook([](const std::string &) {});
    }
    // The hook is cleared, not set back to an earlier one, so two of these must not overlap.
    ~QUIET_LOG() { log_set_hook(nullptr); }
};

// The outcomes keep the order of the files, so one index serves both lists.
std::vector<std::string> alone(const std::vector<FILE_CASE> &files) {
    std::vector<std::string> outcomes;
    for (const FILE_CASE &file : files) outcomes.push_back(outcome(load(file)));
    return outcomes;
}

} // namespace

TEST(Loaders, AFileGivesTheSameWhateverWasLoadedBefore) {
    const std::vector<FILE_CASE> files = mixed_files();
    QUIET_LOG quiet;
    const std::vector<std::string> expected = alone(files);
    EXPECT_NE(expected[0], expected[1]); // the up axis shows
    // These three checks make sure the list still holds clips and warnings; without them, equal
    // texts would say nothing about either leaking between loads.
    EXPECT_NE(std::string::npos, expected[2].find("clip ")) << expected[2];
    EXPECT_NE(std::string::npos, expected[3].find("warning ")) << expected[3];
    EXPECT_NE(std::string::npos, expected[7].find("clip slide 2")) << expected[7];
    // With 13 files this makes 169 ordered pairs, among them each file after itself.
    for (size_t before = 0; before < files.size(); before++)
        for (size_t after = 0; after < files.size(); after++) {
            load(files[before]);
            EXPECT_EQ(expected[after], outcome(load(files[after])))
                << files[before].path << " then " << files[after].path;
        }
}

TEST(Loaders, LoadsOnSeveralThreadsGiveWhatTheyGiveOneAfterAnother) {
    const std::vector<FILE_CASE> files = mixed_files();
    QUIET_LOG quiet;
    const std::vector<std::string> expected = alone(files);
    constexpr size_t THREADS = 4, ROUNDS = 3;
    // Sized before the threads start, so no element moves and each thread appends to its own list
    // without a lock.
    std::vector<std::vector<std::string>> got(THREADS);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it while the threads run;
    // the files are shared and only read.
    for (size_t t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere in the list, so different files are read at the same time.
            for (size_t i = 0; i < ROUNDS * files.size(); i++)
                got[t].push_back(outcome(load(files[(t * 3 + i) % files.size()])));
        });
    // After the joins nothing writes to the lists, and no load outlives the quiet log.
    for (std::thread &thread : threads) thread.join();
    // The index repeats the thread's own formula: load 10 of thread 2 is file (6 + 10) % 13 = 3.
    for (size_t t = 0; t < THREADS; t++)
        for (size_t i = 0; i < got[t].size(); i++)
            EXPECT_EQ(expected[(t * 3 + i) % files.size()], got[t][i]) << "thread " << t << ", load " << i;
}

// Every loader reports in one vocabulary: a refusal is the one line logged, and warnings of one
// kind (one message format) are one line with their count, whichever elements they name.
TEST(Loaders, EveryLoaderReportsAsItLogs) {
    const fs::path dir = fs::temp_directory_path() / ("loaders_report-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto write = [&](const char *name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    GLTF_FIXTURE f;
    const std::string no_positions = "\"meshes\": [{\"primitives\": [{\"attributes\": {}}]}, {\"primitives\": "
                                     "[{\"attributes\": {}}]}], \"nodes\": [{\"mesh\": 0}, {\"mesh\": 1}]";
    struct CASE {
        std::string path;
        const char *subsystem;
        bool refused;
        std::vector<std::string> warnings;
    };
    const CASE cases[] = {
        {write("two-kinds.gltf", f.gltf_data_uri(no_positions)),
         "gltf",
         false,
         {"mesh 0 primitive 0 has no POSITION, skipped (2 times)"}},
        {write("refused.gltf", "{\"asset\": {\"version\": \"1.0\"}}"), "gltf", true, {}},
        {write("refused.dae", "<COLLADA><asset>"), "collada", true, {}},
        {write("picture.bin", std::string("\x89PNG\r\n\x1a\n", 8)), "model file", true, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> logged;
        log_set_hook([&](const std::string &line) { logged.push_back(line); });
        const LOAD_RESULT result = model_loader_for(c.path.c_str())->load(c.path.c_str(), LOAD_OPTIONS{});
        log_set_hook(nullptr);
        EXPECT_EQ(c.refused, result.tree == nullptr);
        std::vector<std::string> expected_log;
        if (c.refused) {
            EXPECT_EQ(0u, result.report.refusal.find(std::string(c.subsystem) + ": " + c.path + ": "))
                << result.report.refusal;
            expected_log.push_back(result.report.refusal);
            EXPECT_TRUE(result.report.warnings.empty());
        }
        EXPECT_EQ(c.warnings, import_warning_lines(result.report));
        for (const std::string &line : c.warnings) expected_log.push_back(c.subsystem + (": " + c.path) + ": " + line);
        EXPECT_EQ(expected_log, logged);
    }
    fs::remove_all(dir);
}

// Every loader refuses a clip past the one that plays none, naming the range it offers; a COLLADA
// document lists clips only under schema conventions, and without any --clip means nothing to it.
TEST(Loaders, AClipTheFileDoesNotOfferIsRefusedNamingTheRange) {
    const std::vector<FILE_CASE> files = mixed_files();
    const struct {
        size_t file;
        int clip;
        const char *refusal; // ending; empty: loaded
    } cases[] = {
        {2, 1, ""},
        {2, 2, ""},
        {2, 3, ": clip 3 asked for, but the file offers 2 (0 to 1; 2 plays none)"},
        {7, 1, ""},
        {7, 99, ": clip 99 asked for, but the file offers 1 (0 to 0; 1 plays none)"},
        {8, 1, ": clip 1 asked for, but the file offers none"},
        {0, 5, ""},
    };
    for (const auto &c : cases) {
        FILE_CASE file = files[c.file];
        file.options.clip = c.clip;
        std::vector<std::string> logged;
        log_set_hook([&logged](const std::string &line) { logged.push_back(line); });
        const LOAD_RESULT result = load(file);
        log_set_hook(nullptr);
        const std::string refusal = c.refusal;
        SCOPED_TRACE(file.path + " --clip " + std::to_string(c.clip));
        EXPECT_EQ(refusal.empty(), result.tree != nullptr);
        if (refusal.empty()) continue;
        const std::string expected = (c.file == 2 ? "collada: " : "gltf: ") + file.path + refusal;
        EXPECT_EQ(expected, result.report.refusal);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(expected, logged.back());
    }
}
