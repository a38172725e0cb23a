// The glTF writer's KHR_lights_punctual: a file's lights written back read as the same engine
// fields on the same nodes, in a document the validator takes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "export/gltf/gltf_write.h"
#include "gltf_validator.h"
#include "import/gltf/gltf.h"
#include "model/model.h"

namespace {

const std::string OUT_DIR = std::string(BUILD_DIR) + "/export_lights_test";

std::unique_ptr<MODEL3D> read(const std::string &text) {
    auto root = std::make_unique<MODEL3D>();
    model_init(root.get(), nullptr);
    EXPECT_TRUE(import_gltf_memory(root.get(), "lights.gltf", (const uint8_t *)text.data(), text.size())) << text;
    return root;
}

// The document written from root to OUT_DIR/name, and read back.
std::unique_ptr<MODEL3D> written_and_read(const MODEL3D *root, const std::string &name, GLTF_WRITTEN &written) {
    std::filesystem::create_directories(OUT_DIR);
    GLTF_WRITE_OPTIONS options;
    options.container = GLTF_CONTAINER::GLTF;
    EXPECT_TRUE(gltf_write(root, OUT_DIR + "/" + name, options, &written));
    EXPECT_EQ("", validator_errors({OUT_DIR + "/" + name}));
    return read(std::string(written.json.begin(), written.json.end()));
}

const MODEL3D *child(const MODEL3D *root, int i) {
    const ACTOR *at = root->children;
    while (at && i-- > 0) at = at->next;
    return static_cast<const MODEL3D *>(at);
}

void expect_same_light(const LIGHT &a, const LIGHT &b, const std::string &what) {
    EXPECT_EQ(a.type, b.type) << what;
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(a.color[i], b.color[i]) << what << ": colour " << i;
    EXPECT_FLOAT_EQ(a.intensity, b.intensity) << what;
    EXPECT_FLOAT_EQ(a.attenuation_end, b.attenuation_end) << what;
    EXPECT_EQ(a.inverse_square, b.inverse_square) << what;
    EXPECT_FLOAT_EQ(a.hotspot_beam, b.hotspot_beam) << what;
    EXPECT_FLOAT_EQ(a.falloff, b.falloff) << what;
}

} // namespace

TEST(GltfExportLights, EachTypeReadsBackAsTheSameFieldsOnItsNode) {
    const char *lights[] = {
        R"({"type": "directional", "color": [1, 0.5, 0.25], "intensity": 3})",
        R"({"type": "point", "intensity": 40, "range": 12.5})",
        R"({"type": "spot", "color": [0.2, 0.4, 1], "intensity": 900, "spot": {"innerConeAngle": 0.3, "outerConeAngle": 0.9}})",
        R"({"type": "spot"})", // the defaults: white, 1, no end, cones 0 and pi / 4
    };
    // The last node shares the third light; the spot is turned, the point moved.
    const char *members[] = {"", R"("translation": [1, 2, 3], )", R"("rotation": [0, 0.7071068, 0, 0.7071068], )", "",
                             ""};
    const int light_of[] = {0, 1, 2, 3, 2};
    std::string list, nodes, roots;
    for (size_t i = 0; i < std::size(lights); i++) list += (i ? ", " : "") + std::string(lights[i]);
    for (size_t i = 0; i < std::size(light_of); i++) {
        const std::string comma = i ? ", " : "";
        nodes += comma + "{" + members[i] + R"("name": "n)" + std::to_string(i) +
                 R"(", "extensions": {"KHR_lights_punctual": {"light": )" + std::to_string(light_of[i]) + "}}}";
        roots += comma + std::to_string(i);
    }
    const std::string source =
        R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_lights_punctual"], "extensions": {"KHR_lights_punctual": {"lights": [)" +
        list + R"(]}}, "nodes": [)" + nodes + R"(], "scenes": [{"nodes": [)" + roots + R"(]}], "scene": 0})";
    const std::unique_ptr<MODEL3D> root = read(source);
    GLTF_WRITTEN written;
    const std::unique_ptr<MODEL3D> back = written_and_read(root.get(), "lights.gltf", written);
    const std::string json(written.json.begin(), written.json.end());
    EXPECT_NE(std::string::npos, json.find(R"("extensionsUsed":["KHR_lights_punctual"])")) << json;
    EXPECT_TRUE(written.warnings.empty()) << written.warnings[0];
    for (int i = 0; i < (int)std::size(light_of); i++) {
        const MODEL3D *from = child(root.get(), i), *to = child(back.get(), i);
        ASSERT_TRUE(from && from->light && to && to->light) << "node " << i;
        EXPECT_EQ(from->name, to->name);
        expect_same_light(from->light->shape, to->light->shape, from->name);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(from->local_matrix[k], to->local_matrix[k], 1e-6f) << from->name;
    }
    EXPECT_EQ(nullptr, child(back.get(), (int)std::size(light_of)));
    // Lights alike are one light of the document.
    size_t count = 0;
    for (size_t at = json.find(R"("type":)"); at != std::string::npos; at = json.find(R"("type":)", at + 1)) count++;
    EXPECT_EQ(std::size(lights), count) << json;
}

// Fields glTF does not allow (a colour past 1, cones outside 0 <= inner < outer <= pi / 2) are
// brought inside, keeping the light the colour sheds; a light glTF has no type for is left out.
TEST(GltfExportLights, FieldsOutsideTheExtensionsBoundsAreBroughtInside) {
    const struct {
        const char *what;
        int type;
        float color[3], intensity, hotspot_beam, falloff;
        float read_color[3], read_intensity, read_hotspot_beam, read_falloff;
    } cases[] = {
        {"a colour past 1 gives its excess to the intensity",
         LIGHT_TYPE_POINT,
         {4, 2, 1},
         3,
         0,
         0,
         {1, 0.5f, 0.25f},
         12,
         0,
         0},
        {"a whole cone past a half turn is a half turn",
         LIGHT_TYPE_SPOT,
         {1, 1, 1},
         1,
         100,
         270,
         {1, 1, 1},
         1,
         100,
         180},
        {"an inner cone as wide as the outer is just narrower",
         LIGHT_TYPE_SPOT,
         {1, 1, 1},
         1,
         60,
         60,
         {1, 1, 1},
         1,
         60,
         60},
    };
    for (const auto &c : cases) {
        MODEL3D root;
        model_init(&root, nullptr);
        // The root carries the light: it becomes a node of its own.
        root.light = new MODEL_LIGHT;
        LIGHT &shape = root.light->shape;
        shape.type = c.type;
        std::copy_n(c.color, 3, shape.color);
        shape.color[3] = 1;
        shape.intensity = c.intensity;
        shape.inverse_square = true;
        shape.hotspot_beam = c.hotspot_beam;
        shape.falloff = c.falloff;
        GLTF_WRITTEN written;
        const std::unique_ptr<MODEL3D> back = written_and_read(&root, "bounds.gltf", written);
        const MODEL3D *node = child(back.get(), 0);
        ASSERT_TRUE(node && node->light) << c.what;
        const LIGHT &read = node->light->shape;
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(c.read_color[i], read.color[i]) << c.what;
        EXPECT_FLOAT_EQ(c.read_intensity, read.intensity) << c.what;
        EXPECT_NEAR(c.read_hotspot_beam, read.hotspot_beam, 1e-4f) << c.what;
        EXPECT_NEAR(c.read_falloff, read.falloff, 1e-4f) << c.what;
    }
    MODEL3D root;
    model_init(&root, nullptr);
    root.light = new MODEL_LIGHT; // LIGHT_TYPE_NONE
    GLTF_WRITTEN written;
    const std::unique_ptr<MODEL3D> back = written_and_read(&root, "none.gltf", written);
    ASSERT_EQ(1u, written.warnings.size());
    EXPECT_NE(std::string::npos, written.warnings[0].find("left out")) << written.warnings[0];
    const std::string json(written.json.begin(), written.json.end());
    EXPECT_EQ(std::string::npos, json.find("KHR_lights_punctual")) << json;
}
