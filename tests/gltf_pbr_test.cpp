// glTF materials read whole into the physically based record, and the vertex data only those
// materials use (tangents, colours): small files built here, expectations worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gltf_fixture.h"
#include "image_fixtures.h"
#include "import/gltf/gltf.h"
#include "log_capture.h"
#include "model/model.h"

namespace {

struct IMPORTED {
    MODEL3D root;
    bool ok = false;
    std::string said;
    explicit IMPORTED(const std::vector<uint8_t> &glb, bool pixels = true) {
        model_init(&root, nullptr);
        LOG_CAPTURE capture;
        GLTF_OPTIONS options;
        options.pixels = pixels;
        ok = import_gltf_memory(&root, "pbr.glb", glb.data(), glb.size(), options, nullptr);
        for (const std::string &line : capture.lines) said += line + "\n";
    }
    MESH *mesh() const {
        for (ACTOR *child = root.children; child; child = child->next)
            if (MESH *m = static_cast<MODEL3D *>(child)->mesh) return m;
        return nullptr;
    }
    const MATERIAL *material() const { return mesh() ? mesh()->submeshes->material : nullptr; }
};

// One triangle with normals and two coordinate sets, one embedded 1 x 1 image used by every
// texture, and the given material.
std::vector<uint8_t> triangle_with(const std::string &material, const std::string &extra_members = "") {
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    f.floats({0.25f, 0.5f, 1, 0, 0, 1}, "VEC2");
    f.floats({0.5f, 0.5f, 0.75f, 0.25f, 0.125f, 1}, "VEC2");
    PNG_FIXTURE png;
    png.samples = {10, 20, 30};
    const BYTES image = encode_png(png);
    const int view = f.view(image.data(), image.size());
    return f.glb("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 1, \"TEXCOORD_0\": 2, "
                 "\"TEXCOORD_1\": 3}, \"material\": 0}]}], \"nodes\": [{\"mesh\": 0}], \"images\": [{\"bufferView\": " +
                 std::to_string(view) +
                 ", \"mimeType\": \"image/png\"}], \"textures\": [{\"source\": 0}], \"materials\": [" + material + "]" +
                 extra_members);
}

void expect_floats(const float *got, std::initializer_list<float> expected, const char *what) {
    int i = 0;
    for (float e : expected) EXPECT_NEAR(got[i++], e, 1e-6f) << what << "[" << i - 1 << "]";
}

} // namespace

TEST(GltfPbrMaterials, FactorsAndExtensions) {
    const struct {
        const char *what;
        std::string material;
        float base[4], metallic, roughness, emissive[3], strength, emission[3];
        float specular, specular_color[3], ior, clearcoat, clearcoat_roughness;
        bool unlit;
        ALPHA_MODE mode;
        float diffuse[4]; // the Blinn-Phong colour, as before
    } cases[] = {
        {"glTF's defaults",
         "{}",
         {1, 1, 1, 1},
         1,
         1,
         {0, 0, 0},
         1,
         {0, 0, 0},
         1,
         {1, 1, 1},
         1.5f,
         0,
         0,
         false,
         ALPHA_MODE::OPAQUE,
         {1, 1, 1, 1}},
        {"metallic-roughness with an emissive strength",
         "{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.5, 0.25, 1, 0.75], \"metallicFactor\": 0.3, "
         "\"roughnessFactor\": 0.7}, \"emissiveFactor\": [1, 0.5, 0], \"alphaMode\": \"BLEND\", "
         "\"extensions\": {\"KHR_materials_emissive_strength\": {\"emissiveStrength\": 4}}}",
         {0.5f, 0.25f, 1, 0.75f},
         0.3f,
         0.7f,
         {1, 0.5f, 0},
         4,
         {4, 2, 0},
         1,
         {1, 1, 1},
         1.5f,
         0,
         0,
         false,
         ALPHA_MODE::BLEND,
         {0.5f, 0.25f, 1, 0.75f}},
        {"specular, ior, clearcoat and unlit",
         "{\"extensions\": {\"KHR_materials_specular\": {\"specularFactor\": 0.5, \"specularColorFactor\": [1, 0.5, "
         "0.25]}, \"KHR_materials_ior\": {\"ior\": 1.33}, \"KHR_materials_clearcoat\": {\"clearcoatFactor\": 0.9, "
         "\"clearcoatRoughnessFactor\": 0.2}, \"KHR_materials_unlit\": {}}}",
         {1, 1, 1, 1},
         1,
         1,
         {0, 0, 0},
         1,
         {0, 0, 0},
         0.5f,
         {1, 0.5f, 0.25f},
         1.33f,
         0.9f,
         0.2f,
         true,
         ALPHA_MODE::OPAQUE,
         {1, 1, 1, 1}},
        // A dielectric whose reflectance at normal incidence is the specular colour: F0 of ior 1.5
        // is 0.04, so the colour that KHR_materials_specular multiplies it by is specular / 0.04.
        {"specular-glossiness alone",
         "{\"extensions\": {\"KHR_materials_pbrSpecularGlossiness\": {\"diffuseFactor\": [0.2, 0.4, 0.6, 1], "
         "\"specularFactor\": [0.02, 0.04, 0.08], \"glossinessFactor\": 0.75}}}",
         {0.2f, 0.4f, 0.6f, 1},
         0,
         0.25f,
         {0, 0, 0},
         1,
         {0, 0, 0},
         1,
         {0.5f, 1, 2},
         1.5f,
         0,
         0,
         false,
         ALPHA_MODE::OPAQUE,
         {0.2f, 0.4f, 0.6f, 1}},
        {"specular-glossiness beside metallic-roughness: the latter",
         "{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.1, 0.2, 0.3, 1], \"metallicFactor\": 0.5}, "
         "\"extensions\": {\"KHR_materials_pbrSpecularGlossiness\": {\"diffuseFactor\": [0.9, 0.9, 0.9, 1]}}}",
         {0.1f, 0.2f, 0.3f, 1},
         0.5f,
         1,
         {0, 0, 0},
         1,
         {0, 0, 0},
         1,
         {1, 1, 1},
         1.5f,
         0,
         0,
         false,
         ALPHA_MODE::OPAQUE,
         {0.1f, 0.2f, 0.3f, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IMPORTED in(triangle_with(c.material));
        ASSERT_TRUE(in.ok) << in.said;
        const MATERIAL *m = in.material();
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->pbr, nullptr);
        const MATERIAL_PBR &p = *m->pbr;
        expect_floats(p.base_color, {c.base[0], c.base[1], c.base[2], c.base[3]}, "base colour");
        EXPECT_FLOAT_EQ(p.metallic, c.metallic);
        EXPECT_FLOAT_EQ(p.roughness, c.roughness);
        expect_floats(p.emissive, {c.emissive[0], c.emissive[1], c.emissive[2]}, "emissive");
        EXPECT_FLOAT_EQ(p.emissive_strength, c.strength);
        expect_floats(m->emission, {c.emission[0], c.emission[1], c.emission[2]}, "emission");
        EXPECT_FLOAT_EQ(p.specular, c.specular);
        expect_floats(p.specular_color, {c.specular_color[0], c.specular_color[1], c.specular_color[2]}, "specular");
        EXPECT_FLOAT_EQ(p.ior, c.ior);
        EXPECT_FLOAT_EQ(p.clearcoat, c.clearcoat);
        EXPECT_FLOAT_EQ(p.clearcoat_roughness, c.clearcoat_roughness);
        EXPECT_EQ(p.unlit, c.unlit);
        EXPECT_EQ(p.alpha_mode, c.mode);
        expect_floats(m->diffuse, {c.diffuse[0], c.diffuse[1], c.diffuse[2], c.diffuse[3]}, "diffuse");
        EXPECT_EQ(m->texture_count, 0);
    }
}

TEST(GltfPbrMaterials, EveryMapWithItsOwnSetAndStrength) {
    IMPORTED in(triangle_with(
        "{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}, \"metallicRoughnessTexture\": {\"index\": "
        "0, "
        "\"texCoord\": 1}}, \"normalTexture\": {\"index\": 0, \"scale\": 0.5}, \"occlusionTexture\": {\"index\": 0, "
        "\"strength\": 0.3}, \"emissiveTexture\": {\"index\": 0, \"texCoord\": 1}, \"extensions\": "
        "{\"KHR_materials_specular\": {\"specularTexture\": {\"index\": 0}, \"specularColorTexture\": {\"index\": 0}}, "
        "\"KHR_materials_clearcoat\": {\"clearcoatTexture\": {\"index\": 0}, \"clearcoatRoughnessTexture\": "
        "{\"index\": "
        "0}, \"clearcoatNormalTexture\": {\"index\": 0, \"scale\": 2}}}}"));
    ASSERT_TRUE(in.ok) << in.said;
    const MATERIAL *m = in.material();
    const MATERIAL_PBR &p = *m->pbr;
    // Units 0 and 1 are the Blinn-Phong programs'; the maps follow in the record's order from 2 on.
    const struct {
        const char *what;
        const MATERIAL_MAP &map;
        int texture, texcoord;
    } maps[] = {
        {"base colour", p.base_color_map, 0, 0},
        {"emissive", p.emissive_map, 2, 1},
        {"metallic-roughness", p.metallic_roughness_map, 3, 1},
        {"normal", p.normal_map, 4, 0},
        {"occlusion", p.occlusion_map, 5, 0},
        {"specular", p.specular_map, 6, 0},
        {"specular colour", p.specular_color_map, 7, 0},
        {"clearcoat", p.clearcoat_map, 8, 0},
        {"clearcoat roughness", p.clearcoat_roughness_map, 9, 0},
        {"clearcoat normal", p.clearcoat_normal_map, 10, 0},
    };
    ASSERT_EQ(m->texture_count, 11);
    EXPECT_EQ(m->textures[1], nullptr);
    for (const auto &c : maps) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.map.texture, c.texture);
        EXPECT_EQ(c.map.texcoord, c.texcoord);
        ASSERT_NE(m->textures[c.texture], nullptr);
        EXPECT_EQ(m->textures[c.texture]->image.width, 1);
    }
    EXPECT_FLOAT_EQ(p.normal_scale, 0.5f);
    EXPECT_FLOAT_EQ(p.occlusion_strength, 0.3f);
    EXPECT_FLOAT_EQ(p.clearcoat_normal_scale, 2);
    EXPECT_EQ(in.said.find("textures are not drawn"), std::string::npos) << in.said;
}

// A tool that draws nothing would decode a map inside the file only to write it out again: left
// out, said once with its count. The base colour is kept, as the Blinn-Phong drawing needs it.
TEST(GltfPbrMaterials, ToolsLeaveOutMapsInsideTheFile) {
    IMPORTED in(triangle_with("{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}, "
                              "\"metallicRoughnessTexture\": {\"index\": 0}}, \"normalTexture\": {\"index\": 0}}"),
                false);
    ASSERT_TRUE(in.ok) << in.said;
    const MATERIAL *m = in.material();
    EXPECT_EQ(m->texture_count, 1);
    EXPECT_EQ(m->pbr->base_color_map.texture, 0);
    EXPECT_FALSE(m->pbr->normal_map.present());
    EXPECT_FALSE(m->pbr->metallic_roughness_map.present());
    EXPECT_NE(in.said.find("left out by a tool that draws nothing (2 times)"), std::string::npos) << in.said;
}

// Each map's transform is kept for the coordinates as the mesh stores them: uv0 already holds the
// base colour texture's set under its transform. Whatever the base does, a map's transform applied
// to the stored coordinates must give the map's own transform of the coordinates as written.
TEST(GltfPbrMaterials, TransformsHoldForTheStoredCoordinates) {
    const std::string none;
    auto transform = [](const char *t) {
        return std::string(", \"extensions\": {\"KHR_texture_transform\": ") + t + "}";
    };
    const struct {
        const char *what;
        std::string base, occlusion; // the texture infos' members after the index
        int occlusion_set;
        bool exact;
    } cases[] = {
        {"both untransformed", "", "", 0, true},
        {"the same transform", transform("{\"offset\": [0.5, 0], \"scale\": [2, 2]}"),
         transform("{\"offset\": [0.5, 0], \"scale\": [2, 2]}"), 0, true},
        {"only the map transformed", "", transform("{\"offset\": [0.1, 0.2], \"rotation\": 0.5, \"scale\": [2, 3]}"), 0,
         true},
        {"only the base transformed", transform("{\"offset\": [0.25, -1], \"scale\": [2, 4]}"), "", 0, true},
        {"both, the base not rotated", transform("{\"offset\": [0.25, -1], \"scale\": [2, 4]}"),
         transform("{\"offset\": [0.1, 0.2], \"rotation\": 0.5, \"scale\": [3, 1]}"), 0, true},
        {"both rotated, scaled alike", transform("{\"offset\": [0.3, 0], \"rotation\": 1.0, \"scale\": [2, 2]}"),
         transform("{\"offset\": [0.1, 0.2], \"rotation\": 0.5, \"scale\": [3, 3]}"), 0, true},
        {"the map on the second set", transform("{\"offset\": [0.3, 0], \"rotation\": 1.0, \"scale\": [2, 2]}"),
         ", \"texCoord\": 1" + transform("{\"rotation\": 0.25}"), 1, true},
        {"the set chosen by the transform", "", transform("{\"texCoord\": 1, \"offset\": [0.5, 0.5]}"), 1, true},
        {"rotated base, unlike scales: the nearest", transform("{\"rotation\": 1.0, \"scale\": [2, 1]}"),
         transform("{\"scale\": [1, 3]}"), 0, false},
    };
    // glTF's transform of (u, v): scale, then rotate (u' = cos u + sin v, v' = -sin u + cos v), then offset.
    struct TRS {
        float offset[2], rotation, scale[2];
        void apply(const float in[2], float out[2]) const {
            const float u = in[0] * scale[0], v = in[1] * scale[1];
            out[0] = std::cos(rotation) * u + std::sin(rotation) * v + offset[0];
            out[1] = -std::sin(rotation) * u + std::cos(rotation) * v + offset[1];
        }
    };
    auto parse = [](const std::string &members) {
        TRS t{{0, 0}, 0, {1, 1}};
        auto number_after = [&](const char *key, int nth, float fallback) {
            const size_t at = members.find(key);
            if (at == std::string::npos) return fallback;
            size_t p = members.find_first_of("-0123456789", at + strlen(key));
            for (int i = 0; i < nth; i++) p = members.find_first_of("-0123456789", members.find_first_of(",]", p));
            return std::stof(members.substr(p));
        };
        t.offset[0] = number_after("\"offset\"", 0, 0);
        t.offset[1] = number_after("\"offset\"", 1, 0);
        t.rotation = number_after("\"rotation\"", 0, 0);
        t.scale[0] = number_after("\"scale\"", 0, 1);
        t.scale[1] = number_after("\"scale\"", 1, 1);
        return t;
    };
    const float written[2][3][2] = {{{0.25f, 0.5f}, {1, 0}, {0, 1}}, {{0.5f, 0.5f}, {0.75f, 0.25f}, {0.125f, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IMPORTED in(triangle_with("{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0" + c.base +
                                      "}}, \"occlusionTexture\": {\"index\": 0" + c.occlusion + "}}",
                                  ", \"extensionsUsed\": [\"KHR_texture_transform\"]"));
        ASSERT_TRUE(in.ok) << in.said;
        EXPECT_EQ(in.said.find("drawn with the nearest") == std::string::npos, c.exact) << in.said;
        if (!c.exact) continue;
        const MATERIAL_MAP &map = in.material()->pbr->occlusion_map;
        const TRS stored_map{{map.offset[0], map.offset[1]}, map.rotation, {map.scale[0], map.scale[1]}};
        const TRS wanted = parse(c.occlusion);
        const VERTEX *vertices = in.mesh()->drawable_vertices.data;
        for (int v = 0; v < 3; v++) {
            float expected[2], got[2];
            wanted.apply(written[c.occlusion_set][v], expected);
            stored_map.apply(map.texcoord == 0 ? vertices[v].uv0 : vertices[v].uv1, got);
            EXPECT_NEAR(got[0], expected[0], 1e-5f) << v;
            EXPECT_NEAR(got[1], expected[1], 1e-5f) << v;
        }
    }
}

TEST(GltfPbrMaterials, ABlendedMaterialWithoutAlphaIsNamed) {
    IMPORTED in(triangle_with("{\"name\": \"glass\", \"alphaMode\": \"BLEND\", \"pbrMetallicRoughness\": "
                              "{\"baseColorFactor\": [1, 1, 1, 0]}}"));
    ASSERT_TRUE(in.ok);
    EXPECT_NE(in.said.find("material 0 \"glass\": baseColorFactor alpha 0 under BLEND draws nothing"),
              std::string::npos)
        << in.said;
    IMPORTED opaque(
        triangle_with("{\"name\": \"glass\", \"pbrMetallicRoughness\": {\"baseColorFactor\": [1, 1, 1, 0]}}"));
    EXPECT_EQ(opaque.said.find("draws nothing"), std::string::npos) << opaque.said;
}

namespace {

constexpr int UBYTE = 5121, USHORT = 5123;

// A unit quad in the xy plane facing +z, two triangles of vertices 0 1 2, 0 2 3.
struct QUAD {
    std::vector<float> positions = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    std::vector<float> uvs = {0, 0, 1, 0, 1, 1, 0, 1};  // glTF's v runs down the image
    std::vector<uint16_t> indices = {0, 2, 1, 0, 3, 2}; // none: the vertices in triangle order
    bool normals = true;
    std::string attributes; // more members of "attributes", made with the fixture
    std::string material = "{\"normalTexture\": {\"index\": 0}}";
    std::string node = "{\"mesh\": 0}";
};

std::vector<uint8_t> quad_file(GLTF_FIXTURE &f, const QUAD &q) {
    const int position = f.floats(q.positions, "VEC3");
    std::vector<float> normals;
    for (size_t v = 0; v < q.positions.size() / 3; v++) normals.insert(normals.end(), {0, 0, 1});
    const int normal = f.floats(normals, "VEC3");
    const int uv = f.floats(q.uvs, "VEC2");
    const std::string indices = q.indices.empty() ? "" : ", \"indices\": " + std::to_string(f.indices(q.indices));
    PNG_FIXTURE png;
    png.samples = {128, 128, 255};
    const BYTES image = encode_png(png);
    const int view = f.view(image.data(), image.size());
    return f.glb("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(position) +
                 (q.normals ? ", \"NORMAL\": " + std::to_string(normal) : std::string()) + ", \"TEXCOORD_0\": " +
                 std::to_string(uv) + q.attributes + "}" + indices + ", \"material\": 0}]}], \"nodes\": [" + q.node +
                 "], \"images\": [{\"bufferView\": " + std::to_string(view) +
                 ", \"mimeType\": \"image/png\"}], \"textures\": [{\"source\": 0}], "
                 "\"materials\": [" +
                 q.material + "]");
}

} // namespace

TEST(GltfPbrVertexExtras, TangentsMadeOrRead) {
    // The tangent is the direction of +u across the normal; w makes cross(normal, tangent) * w
    // point up the image (against +v), as glTF's normal maps have +Y.
    struct CASE {
        const char *what;
        QUAD quad;
        float tangent[4];
    };
    std::vector<CASE> cases;
    cases.push_back({"u right, v down: the usual mapping", QUAD{}, {1, 0, 0, 1}});
    {
        QUAD q;
        q.uvs = {1, 0, 0, 0, 0, 1, 1, 1};
        cases.push_back({"the image mirrored in u", q, {-1, 0, 0, -1}});
    }
    {
        QUAD q; // mirrored in x, the winding reversed to keep facing +z; the image as it was
        q.positions = {0, 1, 0, -1, 1, 0, -1, 0, 0, 0, 0, 0};
        q.indices = {0, 1, 2, 0, 2, 3};
        cases.push_back({"the geometry mirrored", q, {-1, 0, 0, -1}});
    }
    {
        QUAD q; // u = y, v = x: turned a quarter, not mirrored
        q.uvs = {1, 0, 1, 1, 0, 1, 0, 0};
        cases.push_back({"the image turned", q, {0, 1, 0, 1}});
    }
    {
        QUAD q;
        q.node = "{\"mesh\": 0, \"scale\": [-1, 1, 1]}";
        cases.push_back({"a node that mirrors: the mesh's own tangents (the drawing flips w)", q, {1, 0, 0, 1}});
    }
    {
        QUAD q;
        q.material = "{\"normalTexture\": {\"index\": 0, \"texCoord\": 1}}";
        q.attributes = ", \"TEXCOORD_1\": 100"; // replaced below by a real accessor
        cases.push_back({"the normal map's own set", q, {0, -1, 0, -1}});
    }
    {
        QUAD q;
        q.attributes = ", \"TANGENT\": 100";
        cases.push_back({"the file's tangents", q, {0, 0.6f, 0.8f, -1}});
    }
    {
        QUAD q;
        q.normals = false;
        q.attributes = ", \"TANGENT\": 100";
        cases.push_back({"the file's tangents without normals: ignored, made", q, {1, 0, 0, 1}});
    }
    for (CASE &c : cases) {
        SCOPED_TRACE(c.what);
        GLTF_FIXTURE f;
        const size_t marker = c.quad.attributes.find("100");
        if (marker != std::string::npos) {
            const bool tangent = c.quad.attributes.find("TANGENT") != std::string::npos;
            const int accessor =
                tangent ? f.floats({0, 0.6f, 0.8f, -1, 0, 0.6f, 0.8f, -1, 0, 0.6f, 0.8f, -1, 0, 0.6f, 0.8f, -1}, "VEC4")
                        // u = 1 - y, v = x: turned and mirrored
                        : f.floats({0, 0, 0, 1, 1, 1, 1, 0}, "VEC2");
            c.quad.attributes.replace(marker, 3, std::to_string(accessor));
        }
        IMPORTED in(quad_file(f, c.quad));
        ASSERT_TRUE(in.ok) << in.said;
        const MESH *mesh = in.mesh();
        ASSERT_NE(mesh->extras, nullptr);
        EXPECT_TRUE(mesh->extras->has_tangents);
        EXPECT_FALSE(mesh->extras->has_colors);
        ASSERT_EQ(mesh->extras->vertices.size(), mesh->drawable_vertices.count);
        for (const VERTEX_EXTRA &v : mesh->extras->vertices) {
            for (int k = 0; k < 4; k++) EXPECT_NEAR(v.tangent[k], c.tangent[k], 1e-5f) << k;
            for (int k = 0; k < 4; k++) EXPECT_EQ(v.color[k], 1);
        }
    }
}

// MikkTSpace treats vertices alike in position, normal and coordinates as one: the same faces with
// and without shared vertices get the same tangents (here two faces of unlike mappings meet).
TEST(GltfPbrVertexExtras, TangentsAlikeWithOrWithoutSharedVertices) {
    QUAD shared;
    shared.uvs[7] = 0.8f; // vertex 3 at (0, 0.8): the second face's u runs another way
    QUAD unshared = shared;
    unshared.positions.clear();
    unshared.uvs.clear();
    for (uint16_t i : shared.indices) {
        unshared.positions.insert(unshared.positions.end(), &shared.positions[i * 3], &shared.positions[i * 3 + 3]);
        unshared.uvs.insert(unshared.uvs.end(), &shared.uvs[i * 2], &shared.uvs[i * 2 + 2]);
    }
    unshared.indices.clear();
    GLTF_FIXTURE f1, f2;
    IMPORTED a(quad_file(f1, shared)), b(quad_file(f2, unshared));
    ASSERT_TRUE(a.ok && b.ok) << a.said << b.said;
    const MESH *ma = a.mesh(), *mb = b.mesh();
    ASSERT_EQ(mb->drawable_vertices.count, 6u);
    for (uint32_t i = 0; i < 6; i++) {
        const uint32_t v = shared.indices[i];
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(mb->extras->vertices[i].tangent[k], ma->extras->vertices[v].tangent[k], 1e-6f) << i << " " << k;
    }
    // The shared corners 0 and 2 take both faces' directions: neither face's alone.
    EXPECT_GT(std::fabs(ma->extras->vertices[0].tangent[1]), 1e-3f);
    EXPECT_LT(std::fabs(ma->extras->vertices[1].tangent[1]), 1e-6f);
}

TEST(GltfPbrVertexExtras, ColoursOfEveryType) {
    const struct {
        const char *what;
        int type; // 0: float
        const char *kind;
        std::vector<uint16_t> stored; // per vertex, the same for each
        float expected[4];
    } cases[] = {
        {"float RGB", 0, "VEC3", {}, {0.5f, 0.25f, 1, 1}},
        {"normalized bytes RGBA", UBYTE, "VEC4", {255, 51, 0, 102}, {1, 0.2f, 0, 0.4f}},
        {"normalized shorts RGBA", USHORT, "VEC4", {65535, 0, 13107, 65535}, {1, 0, 0.2f, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GLTF_FIXTURE f;
        int accessor = 0;
        if (c.type == 0) {
            accessor = f.floats({0.5f, 0.25f, 1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 1}, c.kind);
        } else {
            std::vector<uint8_t> bytes;
            for (int v = 0; v < 4; v++)
                for (uint16_t s : c.stored) {
                    if (c.type == UBYTE)
                        bytes.push_back((uint8_t)s);
                    else
                        bytes.insert(bytes.end(), {(uint8_t)(s & 255), (uint8_t)(s >> 8)});
                }
            accessor = f.accessor(f.view(bytes.data(), bytes.size()), c.type, 4, c.kind, true);
        }
        QUAD q;
        q.material = "{}";
        q.attributes = ", \"COLOR_0\": " + std::to_string(accessor);
        IMPORTED in(quad_file(f, q));
        ASSERT_TRUE(in.ok) << in.said;
        const MESH *mesh = in.mesh();
        ASSERT_NE(mesh->extras, nullptr);
        EXPECT_FALSE(mesh->extras->has_tangents);
        EXPECT_TRUE(mesh->extras->has_colors);
        for (const VERTEX_EXTRA &v : mesh->extras->vertices)
            for (int k = 0; k < 4; k++) EXPECT_NEAR(v.color[k], c.expected[k], 1e-6f) << k;
    }
}

TEST(GltfPbrVertexExtras, ColoursFollowVerticesSplitForMadeNormals) {
    // Two faces at a right angle meeting along the edge of vertices 0 and 2, no normals given, so
    // those vertices are split for the faces' own normals; each copy keeps its vertex's colour.
    GLTF_FIXTURE f;
    QUAD q;
    q.positions = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0.5f, 0.5f, 1};
    q.normals = false;
    q.material = "{}";
    const std::vector<float> colors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
    q.attributes = ", \"COLOR_0\": " + std::to_string(f.floats(colors, "VEC3"));
    IMPORTED in(quad_file(f, q));
    ASSERT_TRUE(in.ok) << in.said;
    const MESH *mesh = in.mesh();
    ASSERT_NE(mesh->extras, nullptr);
    ASSERT_EQ(mesh->extras->vertices.size(), mesh->drawable_vertices.count);
    for (uint32_t i = 0; i < mesh->drawable_vertices.count; i++) {
        const float *p = mesh->drawable_vertices.data[i].position;
        int source = -1;
        for (int v = 0; v < 4; v++)
            if (p[0] == q.positions[v * 3] && p[1] == q.positions[v * 3 + 1] && p[2] == q.positions[v * 3 + 2])
                source = v;
        ASSERT_GE(source, 0);
        for (int k = 0; k < 3; k++) EXPECT_EQ(mesh->extras->vertices[i].color[k], colors[source * 3 + k]) << i;
    }
    EXPECT_EQ(mesh->drawable_vertices.count, 6u);
}

TEST(GltfPbrVertexExtras, NoneWhereNothingNeedsThem) {
    GLTF_FIXTURE f;
    QUAD q;
    q.material = "{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}}";
    IMPORTED in(quad_file(f, q));
    ASSERT_TRUE(in.ok) << in.said;
    EXPECT_EQ(in.mesh()->extras, nullptr);
}
