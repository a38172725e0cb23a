// KHR_lights_punctual: a file's lights read onto their nodes in the engine's LIGHT fields, and as
// lights of the world they follow their nodes, share its slots and leave with their tree.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "gltf_fixture.h"
#include "gltf_validator.h"
#include "import/gltf/gltf.h"
#include "log_capture.h"
#include "model/model.h"
#include "render/node_lights.h"
#include "render/render_world.h"
#include "scene/scene.h"

namespace {

// One node per light, each a root of the scene, carrying light i; node_members adds to node i.
std::string lights_document(const std::vector<std::string> &lights, const std::vector<std::string> &node_members = {}) {
    std::string list, nodes, roots;
    for (size_t i = 0; i < lights.size(); i++) {
        const std::string comma = i ? ", " : "";
        list += comma + lights[i];
        nodes += comma + "{" + (i < node_members.size() ? node_members[i] : "") +
                 "\"extensions\": {\"KHR_lights_punctual\": {\"light\": " + std::to_string(i) + "}}}";
        roots += comma + std::to_string(i);
    }
    return "\"extensionsUsed\": [\"KHR_lights_punctual\"], \"extensions\": {\"KHR_lights_punctual\": {\"lights\": [" +
           list + "]}}, \"nodes\": [" + nodes + "], \"scenes\": [{\"nodes\": [" + roots + "]}], \"scene\": 0";
}

struct IMPORTED {
    std::unique_ptr<MODEL3D> root = std::make_unique<MODEL3D>();
    bool ok = false;
    std::string said;
    explicit IMPORTED(const std::string &text) {
        model_init(root.get(), nullptr);
        LOG_CAPTURE capture;
        ok = import_gltf_memory(root.get(), "lights.gltf", (const uint8_t *)text.data(), text.size());
        for (const std::string &line : capture.lines) said += line + "\n";
    }
    MODEL3D *node(int i) const {
        ACTOR *child = root->children;
        while (child && i-- > 0) child = child->next;
        return static_cast<MODEL3D *>(child);
    }
};

std::string saved(const std::string &name, const std::string &text) {
    const std::string path = std::string(BUILD_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST(GltfLights, EachTypeBecomesTheEnginesLightFields) {
    const struct {
        const char *what;
        std::string light;
        int type;
        float color[3], intensity, attenuation_end, hotspot_beam, falloff;
        bool inverse_square;
    } cases[] = {
        {"directional: colour and intensity kept apart, no reach, no falloff",
         "{\"type\": \"directional\", \"color\": [1, 0.5, 0.25], \"intensity\": 3, \"name\": \"sun\"}",
         LIGHT_TYPE_DIRECTIONAL,
         {1, 0.5f, 0.25f},
         3,
         0,
         0,
         0,
         false},
        {"point with its defaults: white, 1, no end, the inverse square",
         "{\"type\": \"point\"}",
         LIGHT_TYPE_POINT,
         {1, 1, 1},
         1,
         0,
         0,
         0,
         true},
        {"point: range ends it",
         "{\"type\": \"point\", \"range\": 12.5, \"intensity\": 40}",
         LIGHT_TYPE_POINT,
         {1, 1, 1},
         40,
         12.5f,
         0,
         0,
         true},
        // Half-angles in radians become whole cones in degrees: 0.25 rad = 28.6479 degrees across.
        {"spot: cones",
         "{\"type\": \"spot\", \"range\": 4, \"spot\": {\"innerConeAngle\": 0.25, \"outerConeAngle\": 0.5}}",
         LIGHT_TYPE_SPOT,
         {1, 1, 1},
         1,
         4,
         28.64789f,
         57.29578f,
         true},
        {"spot: the default cones, 0 and pi/4",
         "{\"type\": \"spot\", \"spot\": {}}",
         LIGHT_TYPE_SPOT,
         {1, 1, 1},
         1,
         0,
         0,
         90,
         true},
    };
    std::vector<std::string> lights;
    for (const auto &c : cases) lights.push_back(c.light);
    const std::string text = "{\"asset\": {\"version\": \"2.0\"}, " + lights_document(lights) + "}";
    EXPECT_EQ("", validator_errors({saved("gltf_lights_test.gltf", text)}));
    IMPORTED in(text);
    ASSERT_TRUE(in.ok) << in.said;
    EXPECT_EQ(in.said.find("light"), std::string::npos) << in.said;
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        const MODEL3D *node = in.node(int(i));
        ASSERT_TRUE(node && node->light);
        const LIGHT &l = node->light->shape;
        EXPECT_EQ(c.type, l.type);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(c.color[k], l.color[k]);
        EXPECT_FLOAT_EQ(c.intensity, l.intensity);
        EXPECT_FLOAT_EQ(c.attenuation_end, l.attenuation_end);
        EXPECT_NEAR(c.hotspot_beam, l.hotspot_beam, 1e-4f);
        EXPECT_NEAR(c.falloff, l.falloff, 1e-4f);
        EXPECT_EQ(c.inverse_square, l.inverse_square);
        EXPECT_EQ(nullptr, node->light->placed);
    }
}

TEST(GltfLights, AMissingLightIsRefusedAndAnUnknownTypeLeftOut) {
    const std::string missing = "{\"asset\": {\"version\": \"2.0\"}, \"extensions\": {\"KHR_lights_punctual\": "
                                "{\"lights\": [{\"type\": \"point\"}]}}, \"nodes\": [{\"extensions\": "
                                "{\"KHR_lights_punctual\": {\"light\": 1}}}]}";
    IMPORTED refused(missing);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.said.find("node 0: light 1 does not exist"), std::string::npos) << refused.said;

    IMPORTED unknown("{\"asset\": {\"version\": \"2.0\"}, " +
                     lights_document({"{\"type\": \"area\"}", "{\"type\": \"point\"}"}) + "}");
    ASSERT_TRUE(unknown.ok) << unknown.said;
    EXPECT_EQ(nullptr, unknown.node(0)->light);
    ASSERT_NE(nullptr, unknown.node(1)->light);
    EXPECT_NE(unknown.said.find("other than directional, point or spot are left out"), std::string::npos)
        << unknown.said;
}

class NodeLights : public GL_TEST {};

TEST_F(NodeLights, FollowTheirNodesShareTheSlotsAndLeaveWithTheTree) {
    RENDER_WORLD *world = render_world_new();
    LIGHT *by_hand = add_light(world); // slot 0, as the viewer's headlight
    by_hand->type = LIGHT_TYPE_POINT;

    // Six spots: four fit beside the light placed by hand. The second is turned a quarter about
    // +y (it shines down -x) and moved; the first sits under a parent moved along +y.
    const float s = float(M_SQRT1_2);
    std::vector<std::string> lights(6, "{\"type\": \"spot\"}"), members(6);
    members[1] =
        "\"translation\": [1, 2, 3], \"rotation\": [0, " + std::to_string(s) + ", 0, " + std::to_string(s) + "], ";
    IMPORTED in("{\"asset\": {\"version\": \"2.0\"}, " + lights_document(lights, members) + "}");
    ASSERT_TRUE(in.ok) << in.said;
    MODEL3D *first = in.node(0), *turned = in.node(1), *past = in.node(4);
    LOG_CAPTURE capture;
    MODEL3D *parent = model_new(world);
    parent->position = {0, 5, 0};
    MODEL3D *tree = world_add_model(world, std::move(in.root), parent);
    EXPECT_EQ(5, world->light_count);
    ASSERT_EQ(1u, capture.lines.size());
    EXPECT_NE(capture.lines[0].find("2 of the model's lights left out"), std::string::npos) << capture.lines[0];

    LIGHT *light = turned->light->placed;
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(LIGHT_TYPE_SPOT, light->type);
    EXPECT_EQ(2, light->id);
    EXPECT_EQ(nullptr, past->light->placed);
    auto expect_at = [&](VEC3 position, VEC3 direction, const char *what) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(position.x, light->position.x, 1e-5f);
        EXPECT_NEAR(position.y, light->position.y, 1e-5f);
        EXPECT_NEAR(position.z, light->position.z, 1e-5f);
        EXPECT_NEAR(direction.x, light->target.x - light->position.x, 1e-5f);
        EXPECT_NEAR(direction.y, light->target.y - light->position.y, 1e-5f);
        EXPECT_NEAR(direction.z, light->target.z - light->position.z, 1e-5f);
    };
    expect_at({1, 7, 3}, {-1, 0, 0}, "placed as it enters");
    parent->position = {0, 0, -2};
    turned->position = {0, 1, 0}; // the ACTOR transform comes before the node's own matrix
    place_node_lights(world);
    expect_at({1, 3, 1}, {-1, 0, 0}, "moved with its parent and its own transform");
    EXPECT_FALSE(light->hidden);
    world->node_lights_on = false;
    place_node_lights(world);
    EXPECT_TRUE(light->hidden);
    EXPECT_FALSE(by_hand->hidden);
    world->node_lights_on = true;
    first->hidden = true;
    place_node_lights(world);
    EXPECT_TRUE(first->light->placed->hidden);
    EXPECT_FALSE(light->hidden);

    // Unloading one node frees its slot for the next light; unloading the tree leaves the light by hand.
    ASSERT_TRUE(model_unload(world, turned));
    EXPECT_EQ(4, world->light_count);
    EXPECT_EQ(2, add_light(world)->id);
    ASSERT_TRUE(model_unload(world, tree));
    EXPECT_EQ(2, world->light_count);
    EXPECT_EQ(0, world->node_light_count);
    EXPECT_EQ(by_hand, world->lights);
    render_world_destroy(world);
}
