// make-demo-data: every file the demo reads is written, the same bytes on every run, and each one
// reads back through the engine's own readers as what it is meant to be: skinned, animated models
// whose animation does what their names say, billboard images with transparent backgrounds, wave
// files, the font and the teapot document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "demo_directory.h"
#include "gpu/texture.h"
#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skinning.h"
#include "platform/image/image.h"
#include "platform/wave.h"
#include "render/render_world.h"

namespace fs = std::filesystem;

namespace {

// The generator's output in a fresh directory, made once for the test program.
const std::string &generated_once() {
    static DEMO_DIRECTORY output(BUILD_DIR, SOURCE_DIR);
    EXPECT_EQ("", output.error);
    return output.path;
}

std::map<std::string, std::string> read_tree(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), dir).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// A model file decoded (no GL) into a root, with the player ready to step.
struct LOADED_MODEL {
    MODEL3D root;
    MODEL_FILE_READER reader;
    bool ok = false;
    explicit LOADED_MODEL(const std::string &path) {
        ok = open_model_file(path.c_str(), &reader) && decode_model_file(&reader, &root);
    }
    MODEL3D *skinned() { // the one node that carries the skin
        for (ACTOR *child = root.children; child; child = child->next) {
            MODEL3D *m = static_cast<MODEL3D *>(child);
            if (m->mesh && m->mesh->skinned) return m;
        }
        return nullptr;
    }
    void steps(int count) {
        for (int i = 0; i < count; i++) model_step(&root);
    }
};

// The drawable (skinned) vertices in the figure's own frame: the bind shape matrix of these
// models only turns the figure to face the camera, so undoing it gives x = left, -y = front, z = up.
std::vector<VEC3> figure_positions(MODEL3D *model) {
    MATRIX unturn;
    EXPECT_TRUE(mat_invert(model->skeleton->bind_shape_matrix, unturn));
    std::vector<VEC3> out;
    const VERTEXBUFFER &vertices = model->mesh->drawable_vertices;
    for (uint32_t i = 0; i < vertices.count; i++) {
        float p[4];
        mat_transform(unturn, vertices.data[i].position, p);
        out.push_back(VEC3{p[0], p[1], p[2]});
    }
    return out;
}

float extent(const std::vector<VEC3> &points, float VEC3::*axis, const std::function<bool(const VEC3 &)> &keep) {
    float low = 1e9f, high = -1e9f;
    for (const VEC3 &p : points)
        if (keep(p)) {
            low = std::min(low, p.*axis);
            high = std::max(high, p.*axis);
        }
    return high - low;
}

} // namespace

TEST(DemoData, WritesEveryFileTheDemoReadsWithTheSameBytesOnEveryRun) {
    const std::string &first = generated_once();
    DEMO_DIRECTORY second(BUILD_DIR, SOURCE_DIR);
    ASSERT_EQ("", second.error);
    const auto a = read_tree(first), b = read_tree(second.path);
    std::vector<std::string> needed = {"sfx.wav",         "data/export.wav",    "data/arial.ttf",
                                       "data/teapot.DAE", "data/billboard.png", "data/billboard2.png"};
    needed.insert(needed.end(), std::begin(DEMO_MODEL_FILES), std::end(DEMO_MODEL_FILES));
    for (const std::string &name : needed) EXPECT_TRUE(a.count(name)) << name << " was not written";
    ASSERT_EQ(a.size(), b.size());
    for (const auto &file : a) {
        ASSERT_TRUE(b.count(file.first)) << file.first;
        EXPECT_TRUE(file.second == b.at(file.first)) << file.first << " differs between two runs";
    }
}

TEST(DemoData, ModelsAreSkinnedAnimatedAndTexturedFromTheirFolder) {
    const std::string &dir = generated_once();
    for (const char *name : DEMO_MODEL_FILES) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        LOADED_MODEL model(path);
        ASSERT_TRUE(model.ok);
        MODEL3D *skin = model.skinned();
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(skin->skeleton, nullptr);
        ASSERT_NE(skin->player, nullptr);
        EXPECT_GE(skin->player->keyframe_count, 2);
        EXPECT_GE(skin->skeleton->joint_count, 2u);
        EXPECT_LE(skin->skeleton->joint_count, (uint32_t)MAX_JOINTS);
        EXPECT_EQ(skin->player->joint_count, (int32_t)skin->skeleton->joint_count);
        const VERTEXBUFFER &bind = skin->mesh->bind_vertices;
        ASSERT_GT(bind.count, 0u);
        EXPECT_LE(bind.count, 65536u);
        // The heaviest four influences carry (nearly) all the weight: faint fifth ones are dropped.
        for (uint32_t v = 0; v < bind.count; v++) {
            const float *w = bind.data[v].joint_weights;
            const float sum = w[0] + w[1] + w[2] + w[3];
            ASSERT_GT(sum, 0.99f) << "vertex " << v;
            ASSERT_LT(sum, 1.001f) << "vertex " << v;
            ASSERT_LT(bind.data[v].joint_indices[0], (float)skin->skeleton->joint_count);
        }
        // Every texture is named relative to the model's folder and lies there.
        ASSERT_FALSE(model.reader.texture_refs.empty());
        for (const MODEL_FILE_TEXTURE_REF &ref : model.reader.texture_refs) {
            EXPECT_EQ(ref.kind, (uint32_t)TEXTURE_PATH_RELATIVE) << ref.name;
            EXPECT_TRUE(fs::exists(fs::path(path).parent_path() / ref.name)) << ref.name;
        }
        // The animation moves the mesh.
        model.steps(1);
        const std::vector<VEC3> start = figure_positions(skin);
        model.steps(60);
        const std::vector<VEC3> later = figure_positions(skin);
        float moved = 0;
        for (size_t i = 0; i < start.size(); i++)
            moved = std::max(
                moved,
                std::sqrt(vec3_dot(VEC3{later[i].x - start[i].x, later[i].y - start[i].y, later[i].z - start[i].z},
                                   VEC3{later[i].x - start[i].x, later[i].y - start[i].y, later[i].z - start[i].z})));
        EXPECT_GT(moved, 3.0f) << "centimetres moved by the most-moved vertex over a quarter loop";
    }
}

// Each model does what its name says: measured on the skinned mesh at the start of the loop and at
// the step where the motion peaks (a loop is 240 steps).
TEST(DemoData, ModelsDoWhatTheirNamesSay) {
    const std::string &dir = generated_once();
    const auto belly = [](const VEC3 &p) { return p.z > 92 && p.z < 104 && std::fabs(p.x) < 6; };
    const auto hem = [](const VEC3 &p) { return p.z > 45 && p.z < 58; };
    const auto whole = [](const VEC3 &) { return true; };
    struct {
        const char *file;
        int peak_step;
        // measure(start, now): vertices at the start of the loop and now
        std::function<float(const std::vector<VEC3> &, const std::vector<VEC3> &)> measure;
        float low, high; // bounds of measure(start, peak) / measure(start, start)
    } cases[] = {
        // The belly's front-to-back depth shrinks.
        {DEMO_MODEL_FILES[0], 120,
         [&](const std::vector<VEC3> &, const std::vector<VEC3> &p) { return extent(p, &VEC3::y, belly); }, 0.5f, 0.9f},
        // The figure gets taller as its head swells.
        {DEMO_MODEL_FILES[1], 120,
         [&](const std::vector<VEC3> &, const std::vector<VEC3> &p) { return extent(p, &VEC3::z, whole); }, 1.1f, 1.4f},
        // The skirt's hem widens.
        {DEMO_MODEL_FILES[2], 60,
         [&](const std::vector<VEC3> &, const std::vector<VEC3> &p) { return extent(p, &VEC3::x, hem); }, 1.2f, 2.5f},
        // The tube's top swings away from the axis it stands on: 10 cm plus its distance from it.
        {DEMO_MODEL_FILES[3], 60,
         [&](const std::vector<VEC3> &start, const std::vector<VEC3> &p) {
             float x = 0, y = 0, n = 0;
             for (size_t i = 0; i < p.size(); i++)
                 if (start[i].z > 140) x += p[i].x, y += p[i].y, n++;
             return n ? 10 + std::sqrt(x * x + y * y) / n : 0;
         },
         5.0f, 20.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        LOADED_MODEL model(dir + "/" + c.file);
        ASSERT_TRUE(model.ok);
        MODEL3D *skin = model.skinned();
        ASSERT_NE(skin, nullptr);
        model.steps(1);
        const std::vector<VEC3> first = figure_positions(skin);
        model.steps(c.peak_step - 1);
        const float start = c.measure(first, first), peak = c.measure(first, figure_positions(skin));
        ASSERT_GT(start, 0);
        EXPECT_GT(peak / start, c.low);
        EXPECT_LT(peak / start, c.high);
    }
}

TEST(DemoData, ManyJointsMoveOnlyInX) {
    LOADED_MODEL model(generated_once() + "/" + DEMO_MODEL_FILES[4]);
    ASSERT_TRUE(model.ok);
    MODEL3D *skin = model.skinned();
    ASSERT_NE(skin, nullptr);
    EXPECT_GE(skin->skeleton->joint_count, 30u);
    const ANIMATION_PLAYER *player = skin->player;
    ASSERT_NE(player, nullptr);
    int animated = 0;
    bool x_moves = false;
    for (uint32_t j = 0; j < skin->skeleton->joint_count; j++) {
        if (!skin->skeleton->joints[j]->animated) continue;
        animated++;
        const MATRIX &first = player->keyframes[0].matrices[j];
        for (int k = 1; k < player->keyframe_count; k++) {
            const MATRIX &m = player->keyframes[k].matrices[j];
            for (int i = 0; i < 16; i++) {
                if (i == 12) continue;
                ASSERT_EQ(m[i], first[i]) << "joint " << j << " key " << k << " element " << i;
            }
            x_moves |= m[12] != first[12];
        }
    }
    EXPECT_GE(animated, 30);
    EXPECT_TRUE(x_moves);
}

TEST(DemoData, ImagesSoundsFontAndTeapotReadBack) {
    const std::string &dir = generated_once();
    for (const char *name : {"/data/billboard.png", "/data/billboard2.png"}) {
        SCOPED_TRACE(name);
        IMAGE_DATA image;
        load_image(&image, (dir + name).c_str());
        ASSERT_TRUE(image.pixels);
        ASSERT_EQ(image.width, 256);
        ASSERT_EQ(image.height, 512);
        auto alpha = [&](int x, int y) { return image.pixels[(y * image.width + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(255, 0), 0);
        EXPECT_EQ(alpha(0, 511), 0);
        EXPECT_EQ(alpha(255, 511), 0);
        // The quad spans y = -12 to 22 around its centre at y = 5: row 331 is the grid's plane.
        EXPECT_EQ(alpha(128, 326), 255) << "the trunk reaches the ground";
        EXPECT_EQ(alpha(128, 340), 0) << "nothing below the ground";
        image_release(&image);
    }
    for (const char *name : {"/sfx.wav", "/data/export.wav"}) {
        SCOPED_TRACE(name);
        SOUND_EFFECT sound;
        ASSERT_TRUE(load_wave((dir + name).c_str(), &sound));
        EXPECT_EQ(sound.format.format_tag, 1);
        EXPECT_EQ(sound.format.bits_per_sample, 16);
        EXPECT_GT(sound.data.size(), 1000u);
    }
    // The loop joins without a click: the step from its last sample to its first is no larger
    // than the steps within it.
    SOUND_EFFECT loop;
    ASSERT_TRUE(load_wave((dir + "/data/export.wav").c_str(), &loop));
    EXPECT_GE(loop.data.size() / loop.format.average_bytes_per_second, 4u);
    const size_t frames = loop.data.size() / loop.format.block_align;
    auto sample = [&](size_t frame) {
        const uint8_t *p = &loop.data[frame * loop.format.block_align];
        return (int)(int16_t)(p[0] | p[1] << 8);
    };
    int largest_step = 0;
    for (size_t i = 1; i < frames; i++) largest_step = std::max(largest_step, std::abs(sample(i) - sample(i - 1)));
    EXPECT_LE(std::abs(sample(0) - sample(frames - 1)), largest_step);

    std::ifstream font(dir + "/data/arial.ttf", std::ios::binary);
    char magic[4] = {};
    font.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), std::string("\0\1\0\0", 4)) << "a TrueType font";

    MODEL3D root;
    ASSERT_TRUE(import_collada_scene(&root, (dir + "/data/teapot.DAE").c_str()));
    ASSERT_EQ(root.child_count, 1);
    MODEL3D *teapot = static_cast<MODEL3D *>(root.children);
    ASSERT_NE(teapot->mesh, nullptr);
    EXPECT_FALSE(teapot->mesh->skinned);
    EXPECT_GT(teapot->mesh->drawable_vertices.count, 1000u);
    const MATERIAL *material = teapot->mesh->submeshes->material;
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->texture_count, 1);
    EXPECT_EQ(material->textures[0]->image.width, 256);
    EXPECT_GT(material->emission[0], 0.1f) << "an emissive material";
    // Stood up from Z-up and at the demo's scale of 0.1, the pot is about 10 to 16 units high.
    float low = 1e9f, high = -1e9f;
    const VERTEXBUFFER &vertices = teapot->mesh->drawable_vertices;
    for (uint32_t i = 0; i < vertices.count; i++) {
        float p[4];
        mat_transform(teapot->local_matrix, vertices.data[i].position, p);
        low = std::min(low, p[1] * 0.1f);
        high = std::max(high, p[1] * 0.1f);
    }
    EXPECT_NEAR(low, 0, 0.01f);
    EXPECT_GT(high, 10);
    EXPECT_LT(high, 16);
}
