// What the physically based programs draw of a COLLADA document: vertex colours and the normal
// maps exporters write as bump extras, on a record made from the common-profile values. Small
// fixtures, expectations worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/collada/collada.h"
#include "log_capture.h"
#include "model/model.h"

namespace {

struct IMPORTED {
    MODEL3D root;
    bool ok = false;
    std::vector<std::string> said;
    IMPORTED(const std::string &text_or_file, COLLADA_CONVENTIONS conventions, bool text = false) {
        model_init(&root, nullptr);
        LOG_CAPTURE capture;
        ok = text ? import_collada_text(&root, "models/doc.dae", text_or_file, conventions)
                  : import_collada_scene(&root, (SOURCE_DIR "/tests/fixtures/" + text_or_file).c_str(), conventions);
        said = capture.lines;
    }
    std::vector<MODEL3D *> models() const {
        std::vector<MODEL3D *> all;
        for (ACTOR *child = root.children; child; child = child->next) all.push_back(static_cast<MODEL3D *>(child));
        return all;
    }
};

const VERTEX *vertices(const MESH *mesh) { return (const VERTEX *)mesh->drawable_vertices.data; }

std::vector<uint16_t> indices(const SUBMESH *submesh) {
    const uint16_t *data = (const uint16_t *)submesh->indices.data;
    return std::vector<uint16_t>(data, data + submesh->indices.count);
}

void expect_floats(const std::vector<float> &expected, const float *actual, float tolerance = 1e-6f) {
    for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

// collada-vertex-colors.dae. quad: a COLOR input with its own offset; position 0 is red in the first
// triangle and blue in the second, so it makes two vertices (5 in all). fan: colours under vertices,
// four numbers each. bare: no colours. painted: blinn, diffuse 0.8 0.6 0.4, specular 0.5,
// shininess 20, emission 0.1 0.2 0.3, A_ONE white at transparency 0.75; plain: lambert 0.5.
TEST(ColladaPhysicallyBased, VertexColoursArePerCornerAndGiveTheirMaterialARecord) {
    IMPORTED imported("collada-vertex-colors.dae", COLLADA_CONVENTIONS::SCHEMA);
    ASSERT_TRUE(imported.ok);
    EXPECT_TRUE(imported.said.empty());
    const std::vector<MODEL3D *> models = imported.models();
    ASSERT_EQ(3u, models.size());

    const MESH *quad = models[0]->mesh;
    ASSERT_EQ(5u, quad->drawable_vertices.count);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 2, 4}), indices(quad->submeshes));
    ASSERT_TRUE(quad->extras);
    EXPECT_TRUE(quad->extras->has_colors);
    EXPECT_FALSE(quad->extras->has_tangents); // no normal map
    const struct {
        float position[3];
        std::vector<float> color;
    } quad_vertices[] = {{{0, 0, 0}, {1, 0, 0, 1}},
                         {{1, 0, 0}, {0, 1, 0, 1}},
                         {{1, 1, 0}, {0, 0, 1, 1}},
                         {{0, 0, 0}, {0, 0, 1, 1}},
                         {{0, 1, 0}, {1, 0, 0, 1}}};
    ASSERT_EQ(5u, quad->extras->vertices.size());
    for (size_t v = 0; v < 5; v++) {
        SCOPED_TRACE("quad vertex " + std::to_string(v));
        expect_floats({quad_vertices[v].position[0], quad_vertices[v].position[1], quad_vertices[v].position[2]},
                      vertices(quad)[v].position);
        expect_floats(quad_vertices[v].color, quad->extras->vertices[v].color);
    }
    // (2 / (20 + 2))^(1/4) = 0.549100
    const MATERIAL *painted = quad->submeshes->material;
    ASSERT_TRUE(painted->pbr);
    const MATERIAL_PBR &pbr = *painted->pbr;
    expect_floats({0.8f, 0.6f, 0.4f, 0.75f}, pbr.base_color);
    EXPECT_EQ(ALPHA_MODE::BLEND, pbr.alpha_mode);
    EXPECT_EQ(0, pbr.metallic);
    EXPECT_NEAR(0.549100f, pbr.roughness, 1e-5f);
    expect_floats({0.5f, 0.5f, 0.5f}, pbr.specular_color);
    expect_floats({0.1f, 0.2f, 0.3f}, pbr.emissive);
    EXPECT_FALSE(pbr.base_color_map.present());
    EXPECT_FALSE(pbr.normal_map.present());
    // The Blinn-Phong fields stay as they were read.
    expect_floats({0.8f, 0.6f, 0.4f, 1}, painted->diffuse);
    EXPECT_FLOAT_EQ(0.75f, painted->transparency);

    const MESH *fan = models[1]->mesh;
    ASSERT_EQ(3u, fan->drawable_vertices.count);
    ASSERT_TRUE(fan->extras);
    const std::vector<float> fan_colors[] = {{1, 1, 1, 0.5f}, {0.5f, 0.25f, 0, 1}, {0, 0, 0, 0}};
    for (size_t v = 0; v < 3; v++) expect_floats(fan_colors[v], fan->extras->vertices[v].color);
    const MATERIAL_PBR *lambert = fan->submeshes->material->pbr.get();
    ASSERT_TRUE(lambert);
    expect_floats({0.5f, 0.5f, 0.5f, 1}, lambert->base_color);
    EXPECT_EQ(ALPHA_MODE::OPAQUE, lambert->alpha_mode);
    EXPECT_EQ(1, lambert->roughness);                  // no shininess
    expect_floats({0, 0, 0}, lambert->specular_color); // lambert: no highlight

    const MESH *bare = models[2]->mesh;
    EXPECT_FALSE(bare->extras);
    EXPECT_FALSE(bare->submeshes->material->pbr); // the same material without colours: Blinn-Phong
}

// The engine's conventions read what the engine always read: no colours, no records.
TEST(ColladaPhysicallyBased, EngineConventionsLeaveColoursAndBumpsUnread) {
    for (const char *file : {"collada-vertex-colors.dae", "collada-normal-maps.dae"}) {
        SCOPED_TRACE(file);
        IMPORTED imported(file, COLLADA_CONVENTIONS::ENGINE);
        ASSERT_TRUE(imported.ok);
        for (const MODEL3D *model : imported.models()) {
            ASSERT_TRUE(model->mesh);
            EXPECT_FALSE(model->mesh->extras);
            for (const SUBMESH *s = model->mesh->submeshes; s; s = s->next) EXPECT_FALSE(s->material->pbr);
        }
    }
}

// collada-normal-maps.dae: the same unit square (u along +x, v along +y, facing +z) under five
// materials. Its tangent is +x everywhere, and the bitangent cross(n, t) * w = +y runs up the
// image with v, so w = +1.
TEST(ColladaPhysicallyBased, BumpExtrasOfTheExportersBecomeNormalMaps) {
    IMPORTED imported("collada-normal-maps.dae", COLLADA_CONVENTIONS::SCHEMA);
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(1u, imported.said.size());
    EXPECT_NE(std::string::npos, imported.said[0].find("material \"height\": its bump map is a height field"))
        << imported.said[0];
    const std::string normals = SOURCE_DIR "/tests/fixtures/collada-tilted-normals.png";
    const std::string wood = SOURCE_DIR "/tests/fixtures/collada-wood.png";
    const struct {
        const char *name;
        bool normal_map;
        bool base_color_map;
    } cases[] = {
        {"max", true, true},       // OpenCOLLADA3dsMax extra of the technique, bumptype NORMALMAP, diffuse texture
        {"fcollada", true, false}, // FCOLLADA extra of the effect, no bumptype
        {"maya", true, false},     // OpenCOLLADAMaya, bump_interp 1 in the texture's extra
        {"height", false, false},  // bumptype HEIGHTFIELD
        {"plain", false, false},   // no bump
    };
    const std::vector<MODEL3D *> models = imported.models();
    ASSERT_EQ(5u, models.size());
    for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE(cases[i].name);
        const MESH *mesh = models[i]->mesh;
        const MATERIAL *material = mesh->submeshes->material;
        if (!cases[i].normal_map) {
            EXPECT_FALSE(material->pbr);
            EXPECT_FALSE(mesh->extras);
            EXPECT_EQ(0, material->texture_count);
            continue;
        }
        ASSERT_TRUE(material->pbr);
        const MATERIAL_PBR &pbr = *material->pbr;
        ASSERT_EQ(3, material->texture_count);
        EXPECT_EQ(2, pbr.normal_map.texture);
        EXPECT_EQ(0, pbr.normal_map.texcoord);
        EXPECT_EQ(normals, material->textures[2]->full_path);
        EXPECT_EQ(nullptr, material->textures[1]);
        EXPECT_FALSE(material->has_alpha);
        EXPECT_EQ(cases[i].base_color_map, pbr.base_color_map.present());
        if (cases[i].base_color_map) {
            EXPECT_EQ(0, pbr.base_color_map.texture);
            EXPECT_EQ(wood, material->textures[0]->full_path);
            expect_floats({1, 1, 1, 1}, pbr.base_color); // the texture stands for the diffuse colour
        } else {
            EXPECT_EQ(nullptr, material->textures[0]);
            expect_floats({0.7f, 0.7f, 0.7f, 1}, pbr.base_color);
        }
        EXPECT_NEAR(0.442850f, pbr.roughness, 1e-5f); // (2 / 52)^(1/4)
        expect_floats({1, 1, 1}, pbr.specular_color);
        ASSERT_TRUE(mesh->extras);
        EXPECT_TRUE(mesh->extras->has_tangents);
        EXPECT_FALSE(mesh->extras->has_colors);
        ASSERT_EQ(4u, mesh->extras->vertices.size());
        for (const VERTEX_EXTRA &extra : mesh->extras->vertices) {
            expect_floats({1, 0, 0, 1}, extra.tangent, 1e-5f);
            expect_floats({1, 1, 1, 1}, extra.color);
        }
    }
}

// A colour source of stride 4 whose array ends three numbers into its last element: that element
// is RGB with alpha 1. A colour index past the source leaves its corner white and its face drawn.
TEST(ColladaPhysicallyBased, ColoursAreReadWithinTheirSource) {
    const auto document = [](const std::string &p) {
        return "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
               "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_geometries><geometry id=\"g\">"
               "<mesh><source id=\"pos\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
               "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common></source>"
               "<source id=\"col\"><float_array id=\"ca\" count=\"11\">1 0 0 0.5 0 1 0 0.25 0 0 1</float_array>"
               "<technique_common><accessor source=\"#ca\" count=\"3\" stride=\"4\"/></technique_common></source>"
               "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices><triangles count=\"1\">"
               "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"COLOR\" source=\"#col\" "
               "offset=\"1\"/><p>" +
               p +
               "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene "
               "id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\"/></node></visual_scene>"
               "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
    };
    IMPORTED read(document("0 0 1 1 2 2"), COLLADA_CONVENTIONS::SCHEMA, true);
    ASSERT_TRUE(read.ok);
    const MESH *mesh = read.models()[0]->mesh;
    ASSERT_TRUE(mesh->extras);
    ASSERT_EQ(3u, mesh->extras->vertices.size());
    const std::vector<float> colors[] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 1}};
    for (size_t v = 0; v < 3; v++) expect_floats(colors[v], mesh->extras->vertices[v].color);

    IMPORTED past(document("0 0 1 1 2 3"), COLLADA_CONVENTIONS::SCHEMA, true);
    ASSERT_TRUE(past.ok);
    ASSERT_EQ(1u, past.said.size());
    EXPECT_NE(std::string::npos, past.said[0].find("uses COLOR 3 of 3, drawn white")) << past.said[0];
    const MESH *kept = past.models()[0]->mesh;
    ASSERT_EQ(3u, kept->submeshes->indices.count);
    ASSERT_TRUE(kept->extras);
    expect_floats({1, 1, 1, 1}, kept->extras->vertices[2].color);
}

// More vertices than 16-bit indices address: the mesh is cut into parts and each vertex keeps its
// colour. Every corner has its own position and colour, and the colour repeats the position's numbers.
TEST(ColladaPhysicallyBased, ColoursFollowTheirVerticesIntoTheCutParts) {
    const size_t corners = 3 * 21846; // 65 538 vertices
    std::string numbers, p;
    for (size_t k = 0; k < corners; k++) {
        numbers +=
            std::to_string(k % 100) + " " + std::to_string(k / 100 % 100) + " " + std::to_string(k / 10000) + " ";
        p += std::to_string(k) + " " + std::to_string(k) + " ";
    }
    const std::string count = std::to_string(corners), array_count = std::to_string(3 * corners);
    const auto source = [&](const std::string &id) {
        return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + array_count + "\">" + numbers +
               "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" + count +
               "\" stride=\"3\"/></technique_common></source>";
    };
    const std::string text =
        "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<asset><up_axis>Y_UP</up_axis></asset><library_geometries><geometry id=\"g\"><mesh>" +
        source("pos") + source("col") +
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices><triangles count=\"" +
        std::to_string(corners / 3) +
        "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"COLOR\" source=\"#col\" "
        "offset=\"1\"/><p>" +
        p +
        "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\">"
        "<node id=\"n\"><instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
    IMPORTED imported(text, COLLADA_CONVENTIONS::SCHEMA, true);
    ASSERT_TRUE(imported.ok);
    const std::vector<MODEL3D *> models = imported.models();
    ASSERT_EQ(1u, models.size());
    size_t parts = 0, total = 0;
    for (ACTOR *child = models[0]->children; child; child = child->next, parts++) {
        const MESH *mesh = static_cast<MODEL3D *>(child)->mesh;
        ASSERT_TRUE(mesh && mesh->extras);
        ASSERT_EQ(mesh->drawable_vertices.count, mesh->extras->vertices.size());
        for (size_t v = 0; v < mesh->extras->vertices.size(); v++) {
            const float *position = vertices(mesh)[v].position, *color = mesh->extras->vertices[v].color;
            ASSERT_TRUE(position[0] == color[0] && position[1] == color[1] && position[2] == color[2] && color[3] == 1)
                << "part " << parts << " vertex " << v;
        }
        total += mesh->extras->vertices.size();
    }
    EXPECT_EQ(2u, parts);
    EXPECT_EQ(corners, total);
}

} // namespace
