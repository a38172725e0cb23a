// COLLADA import: small documents written here, imported without GL unless a test says otherwise.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "gl_fixture.h"
#include "image_fixtures.h"
#include "matrix_compare.h"
#include "gpu/pools.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "import/collada/collada.h"
#include "import/collada/collada_local.h"
#include "model/model.h"
#include "platform/image/png_write.h"
#include "platform/log.h"
#include "run_command.h"
#include "render/model_upload.h"
#include "render/render_world.h"

namespace {

// ---------------------------------------------------------------- documents

int token_count(const std::string &numbers) {
    std::istringstream stream(numbers);
    int count = 0;
    for (std::string token; stream >> token;) count++;
    return count;
}

// A source with one float_array; count -1 counts the numbers given.
std::string source(const std::string &id, const std::string &numbers, int stride = 3, int count = -1) {
    const int n = count < 0 ? token_count(numbers) : count;
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(n) + "\">" +
           numbers + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(n / stride) + "\" stride=\"" + std::to_string(stride) + "\"/></technique_common></source>";
}

std::string name_source(const std::string &id, const std::string &names, const char *param = "JOINT", int count = -1) {
    const int n = count < 0 ? token_count(names) : count;
    return "<source id=\"" + id + "\"><Name_array id=\"" + id + "-array\" count=\"" + std::to_string(n) + "\">" +
           names + "</Name_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(n) + "\"><param name=\"" + param +
           "\" type=\"name\"/></accessor></technique_common></source>";
}

std::string weight_source(const std::string &id, const std::string &numbers, const char *param, int stride = 1) {
    const int n = token_count(numbers);
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(n) + "\">" +
           numbers + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(n / stride) + "\" stride=\"" + std::to_string(stride) + "\"><param name=\"" + param +
           "\" type=\"float\"/></accessor></technique_common></source>";
}

std::string triangles(const std::string &p, int count, const std::string &material = "",
                      const std::string &inputs = "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>") {
    return "<triangles count=\"" + std::to_string(count) + "\"" +
           (material.empty() ? "" : " material=\"" + material + "\"") + ">" + inputs + "<p>" + p + "</p></triangles>";
}

std::string geometry(const std::string &id, const std::string &mesh_content) {
    return "<geometry id=\"" + id + "\"><mesh>" + mesh_content + "</mesh></geometry>";
}

const char *const VERTICES = "<vertices id=\"verts\"><input semantic=\"POSITION\" source=\"#g-POSITION\"/></vertices>";

// The unit triangle (0,0,0) (1,0,0) (0,1,0) with normals +Z and map1 coordinates.
std::string triangle_geometry(const std::string &id = "g", const std::string &material = "") {
    return geometry(id, source("g-POSITION", "0 0 0  1 0 0  0 1 0") + source("g-Normal0", "0 0 1  0 0 1  0 0 1") +
                            source("g-map1", "0 0 0  1 0 0  0.25 0.75 0") + VERTICES + triangles("0 1 2", 1, material));
}

std::string node(const std::string &id, const std::string &content, const std::string &attributes = "") {
    return "<node id=\"" + id + "\" sid=\"" + id + "\"" + attributes + ">" + content + "</node>";
}

std::string instance_geometry(const std::string &url = "#g", const std::string &bind = "") {
    return "<instance_geometry url=\"" + url + "\">" + bind + "</instance_geometry>";
}

std::string bind_material(const std::string &symbol, const std::string &target) {
    return "<bind_material><technique_common><instance_material symbol=\"" + symbol + "\" target=\"#" + target +
           "\"/></technique_common></bind_material>";
}

struct DOCUMENT {
    std::string up = "Y_UP"; // empty: no up_axis at all
    std::string images, effects, materials, geometries, controllers, animations, nodes;
    bool without_visual_scene = false;

    std::string text() const {
        std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
                        "<asset>";
        if (!up.empty()) t += "<up_axis>" + up + "</up_axis>";
        t += "</asset>";
        if (!images.empty()) t += "<library_images>" + images + "</library_images>";
        t += "<library_effects>" + effects + "</library_effects>";
        t += "<library_materials>" + materials + "</library_materials>";
        t += "<library_geometries>" + geometries + "</library_geometries>";
        if (!controllers.empty()) t += "<library_controllers>" + controllers + "</library_controllers>";
        if (!animations.empty()) t += "<library_animations>" + animations + "</library_animations>";
        t += "<library_visual_scenes>";
        if (!without_visual_scene) t += "<visual_scene id=\"scene\">" + nodes + "</visual_scene>";
        t += "</library_visual_scenes></COLLADA>";
        return t;
    }
};

// A document with one top-level node holding the triangle.
DOCUMENT triangle_document(const std::string &node_content = "") {
    DOCUMENT doc;
    doc.geometries = triangle_geometry();
    doc.nodes = node("n", node_content + instance_geometry());
    return doc;
}

// ---------------------------------------------------------------- importing

const char *const DOCUMENT_PATH = "models/doc.dae";

struct IMPORTED {
    std::unique_ptr<MODEL3D> root;
    bool ok = false;
    std::vector<std::string> log; // lines of the collada subsystem
    IMPORT_REPORT report;

    MODEL3D *child(int i) const { return nth(root.get(), i); }
    static MODEL3D *nth(MODEL3D *parent, int i) {
        ACTOR *a = parent->children;
        while (a && i-- > 0) a = a->next;
        return static_cast<MODEL3D *>(a);
    }
};

IMPORTED import_text(const std::string &text, COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE) {
    IMPORTED result;
    result.root = std::make_unique<MODEL3D>();
    model_init(result.root.get(), nullptr);
    log_set_hook([&](const std::string &line) {
        if (line.rfind("collada:", 0) == 0) result.log.push_back(line);
    });
    result.ok = import_collada_text(result.root.get(), DOCUMENT_PATH, text, conventions, 0, &result.report);
    log_set_hook(nullptr);
    return result;
}

IMPORTED import_document(const DOCUMENT &doc, COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE) {
    return import_text(doc.text(), conventions);
}

// Imported matrices are products of decomposed transforms: a few units in the last place apart.
void expect_matrix(const MATRIX &expected, const MATRIX &actual, float tolerance = 1e-5f) {
    expect_matrix_near(expected, actual, tolerance);
}

// Expected matrices are written out as their rows read on paper, not built with the matrix
// operations the importer uses. The engine turns clockwise seen from the tip of the axis: a
// quarter turn about z takes (1, 0, 0) to (0, -1, 0).
MATRIX from_rows(const float (&rows)[16]) {
    MATRIX m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[4 * c + r] = rows[4 * r + c];
    return m;
}

MATRIX translation(float x, float y, float z) { return from_rows({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}); }

VEC3 transform_point(const MATRIX &m, float x, float y, float z) {
    const float in[4] = {x, y, z, 1};
    float out[4];
    mat_transform(m, in, out);
    return VEC3{out[0], out[1], out[2]};
}

void expect_point(const VEC3 &expected, const VEC3 &actual) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}

// root written as a model file and read back into loaded, as bake and the engine's loader do.
bool bake_and_load(const MODEL3D *root, MODEL3D *loaded) {
    std::vector<uint8_t> bytes;
    MODEL_FILE_READER reader;
    model_init(loaded, nullptr);
    const bool ok = model_file_encode(root, "models/doc.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &bytes) &&
                    open_model_buffer(bytes.data(), bytes.size(), "models/doc.DAE.bin", &reader) &&
                    decode_model_file(&reader, loaded);
    close_model_file(&reader);
    return ok;
}

std::vector<uint16_t> indices_of(const SUBMESH *submesh) {
    return std::vector<uint16_t>(submesh->indices.data, submesh->indices.data + submesh->indices.count);
}

// ---------------------------------------------------------------- document and nodes

TEST(ColladaDocument, RefusedDocumentsSayWhyAndAttachNothing) {
    DOCUMENT no_up = triangle_document();
    no_up.up = "";
    DOCUMENT x_up = triangle_document();
    x_up.up = "X_UP";
    DOCUMENT no_scene = triangle_document();
    no_scene.without_visual_scene = true;
    std::string no_geometries = triangle_document().text();
    no_geometries.replace(no_geometries.find("<library_geometries>"), 20, "<library_nothing>");
    no_geometries.replace(no_geometries.find("</library_geometries>"), 21, "</library_nothing>");
    std::string deep = "<COLLADA>"; // nodes nest to any depth, other elements not
    for (int i = 0; i < 1000; i++) deep += "<extra><technique>";
    for (int i = 0; i < 1000; i++) deep += "</technique></extra>";
    deep += "</COLLADA>";
    struct CASE {
        std::string text;
        const char *reason;
    } cases[] = {
        {no_up.text(), "no up_axis"},
        {x_up.text(), "X_UP"},
        {no_scene.text(), "no visual_scene"},
        {no_geometries, "no library_geometries"},
        {"<COLLADA><asset>", "cannot be parsed"},
        {"", "cannot be parsed"},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "is a PNG image, not a COLLADA document"},
        {std::string("\xff\xd8\xff\xe0", 4), "is a JPEG image, not a COLLADA document"},
        {"glTF\x02\0\0\0", "is a binary glTF file, not a COLLADA document"},
        {"{\"asset\":{\"version\":\"2.0\"}}", "is a JSON document, not a COLLADA document"},
        {"20120329\0\0\0\0", "is a binary model file, not a COLLADA document"},
        {"<svg/>", "is an XML document whose root is <svg>, not a COLLADA document"},
        {"<!DOCTYPE x [<!ENTITY a \"<node/>\">]><COLLADA/>", "document type declaration"},
        {deep, "nested deeper"},
        // Malformed XML after an element no COLLADA document holds, and a value element holding
        // one of its own name.
        {"<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\"><asset>"
         "<up_axis>Y_UP</up_axis></asset><library_geometries><geometry id=\"g\"><mesh><source id=\"s\">"
         "<technique_common><controller/><x cou></technique_common></source></mesh></geometry>"
         "</library_geometries></COLLADA>",
         "cannot be parsed"},
        {triangle_document("<translate>1 2 3<translate/></translate>").text(), "a translate element holds another"},
    };
    for (const CASE &c : cases) {
        IMPORTED imported = import_text(c.text);
        EXPECT_FALSE(imported.ok) << c.reason;
        EXPECT_EQ(0, imported.root->child_count) << c.reason;
        EXPECT_EQ(nullptr, imported.root->children) << c.reason;
        ASSERT_EQ(1u, imported.log.size()) << c.reason;
        EXPECT_NE(std::string::npos, imported.log[0].find(DOCUMENT_PATH)) << imported.log[0];
        EXPECT_NE(std::string::npos, imported.log[0].find(c.reason)) << imported.log[0];
        EXPECT_EQ(imported.report.refusal, imported.log[0]); // the report says what the log says
        EXPECT_TRUE(imported.report.warnings.empty());
    }
}

TEST(ColladaDocument, MissingFileIsRefused) {
    MODEL3D root;
    model_init(&root, nullptr);
    std::vector<std::string> log;
    log_set_hook([&](const std::string &line) { log.push_back(line); });
    EXPECT_FALSE(import_collada_scene(&root, "no/such/document.dae"));
    log_set_hook(nullptr);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("collada: no/such/document.dae: cannot be read (No such file or directory)", log[0]);
}

// Auto conventions: the engine's for its own writer's documents only. The documents have no
// up_axis, which the engine's conventions refuse and the schema's read as Y_UP.
TEST(ColladaDocument, AutoConventionsFollowTheAuthoringTool) {
    const std::string ours =
        std::string("<contributor><authoring_tool>") + ENGINE_AUTHORING_TOOL + "</authoring_tool></contributor>";
    struct CASE {
        std::string contributors;
        COLLADA_CONVENTIONS chosen;
    } cases[] = {
        {ours, COLLADA_CONVENTIONS::ENGINE},
        {std::string("<contributor><authoring_tool>\n  ") + ENGINE_AUTHORING_TOOL + " </authoring_tool></contributor>",
         COLLADA_CONVENTIONS::ENGINE},
        {"<contributor><authoring_tool>Blender 2.79.0 commit date:2018-03-22</authoring_tool></contributor>",
         COLLADA_CONVENTIONS::SCHEMA},
        {std::string("<contributor><authoring_tool>") + ENGINE_AUTHORING_TOOL + " 2</authoring_tool></contributor>",
         COLLADA_CONVENTIONS::SCHEMA},
        {"<contributor><author>someone</author></contributor>", COLLADA_CONVENTIONS::SCHEMA},
        {"", COLLADA_CONVENTIONS::SCHEMA},
        // Saved again by another tool after the engine's writer.
        {ours + "<contributor><authoring_tool>OpenCOLLADA for 3ds Max</authoring_tool></contributor>",
         COLLADA_CONVENTIONS::SCHEMA},
    };
    const std::string path = std::string(BUILD_DIR) + "/collada_auto_conventions.dae";
    for (const CASE &c : cases) {
        DOCUMENT doc = triangle_document();
        doc.up = "";
        std::string text = doc.text();
        text.replace(text.find("<asset>"), 7, "<asset>" + c.contributors);
        std::ofstream(path) << text;
        MODEL3D root;
        model_init(&root, nullptr);
        log_set_hook([](const std::string &) {});
        IMPORT_REPORT report; // an engine document without up_axis is refused, and still says which were chosen
        EXPECT_EQ(c.chosen == COLLADA_CONVENTIONS::SCHEMA,
                  import_collada_scene(&root, path.c_str(), COLLADA_CONVENTIONS::AUTO, 0, &report))
            << c.contributors;
        EXPECT_STREQ(conventions_name(c.chosen), report.conventions.c_str()) << c.contributors;
        MODEL3D asked;
        model_init(&asked, nullptr);
        import_collada_scene(&asked, path.c_str(), COLLADA_CONVENTIONS::ENGINE, 0, &report);
        EXPECT_EQ("engine", report.conventions) << c.contributors;
        log_set_hook(nullptr);
    }
    COLLADA_CONVENTIONS parsed = COLLADA_CONVENTIONS::ENGINE;
    EXPECT_TRUE(parse_conventions("auto", &parsed));
    EXPECT_EQ(COLLADA_CONVENTIONS::AUTO, parsed);
    EXPECT_FALSE(parse_conventions("Auto", &parsed));
}

TEST(ColladaNodes, ZUpTopLevelTranslateBecomesYUp) {
    DOCUMENT doc;
    doc.up = "Z_UP";
    doc.geometries = triangle_geometry();
    doc.nodes = node("top", "<translate>1 2 3</translate>" + instance_geometry() +
                                node("nested", "<translate>1 2 3</translate>" + instance_geometry()));
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    const MATRIX &top = imported.child(0)->local_matrix;
    expect_point({1, 3, -2}, transform_point(top, 0, 0, 0));
    expect_point({1, 4, -2}, transform_point(top, 0, 0, 1)); // the document's +Z is the engine's +Y
    expect_matrix(translation(1, 2, 3), IMPORTED::nth(imported.child(0), 0)->local_matrix);
}

TEST(ColladaNodes, TransformElementsComposeInDocumentOrderAndMatrixWins) {
    // Scaled by 2, then a quarter turn about z, then moved by 5 along x: (1, 0, 0) lands on (5, -2, 0).
    const MATRIX expected = from_rows({0, 2, 0, 5, -2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    IMPORTED composed =
        import_document(triangle_document("<translate>5 0 0</translate><rotate>0 0 1 90</rotate><scale>2 2 2</scale>"));
    ASSERT_TRUE(composed.ok);
    expect_matrix(expected, composed.child(0)->local_matrix);
    expect_point({5, -2, 0}, transform_point(composed.child(0)->local_matrix, 1, 0, 0));
    expect_matrix(from_rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                  import_document(triangle_document("<rotate>0 0 1 90</rotate>")).child(0)->local_matrix);

    // Text rows are matrix rows; translate, rotate and scale beside a matrix are ignored.
    IMPORTED with_matrix = import_document(triangle_document(
        "<translate>9 9 9</translate><matrix>1 0 0 7  0 1 0 8  0 0 1 9  0 0 0 1</matrix><scale>3 3 3</scale>"));
    expect_matrix(translation(7, 8, 9), with_matrix.child(0)->local_matrix);
}

TEST(ColladaNodes, ZUpTopLevelMatrixGetsTheUpRotationAfterIt) {
    DOCUMENT doc = triangle_document("<matrix>1 0 0 1  0 1 0 2  0 0 1 3  0 0 0 1</matrix>");
    doc.up = "Z_UP";
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    expect_point({1, 3, -2}, transform_point(imported.child(0)->local_matrix, 0, 0, 0));
}

TEST(ColladaNodes, WalkSkipsNodesWithoutInstancesAndKeepsGroupingNodes) {
    DOCUMENT doc;
    // An empty primitive (count 0, as exporters write) beside a real one leaves the geometry whole.
    doc.geometries = triangle_geometry() + geometry("empty", source("e-POSITION", "0 0 0") + triangles("", 0)) +
                     geometry("padded", VERTICES + triangles("", 0) + triangles("0 1 2", 1));
    doc.nodes = node("nothing", "<translate>1 1 1</translate>") +
                node("group", node("a", instance_geometry()) + node("b", instance_geometry())) +
                node("unimportable", instance_geometry("#empty")) + node("padded", instance_geometry("#padded")) +
                node("joint", "<translate>4 0 0</translate>" + node("below", instance_geometry()), " type=\"JOINT\"");
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(3, imported.root->child_count);
    MODEL3D *group = imported.child(0);
    EXPECT_EQ(nullptr, group->mesh);
    ASSERT_EQ(2, group->child_count);
    EXPECT_NE(nullptr, IMPORTED::nth(group, 0)->mesh);
    EXPECT_NE(nullptr, IMPORTED::nth(group, 1)->mesh);
    const MESH *padded = imported.child(1)->mesh;
    ASSERT_NE(nullptr, padded);
    EXPECT_EQ(3u, padded->drawable_vertices.count);
    MODEL3D *joint = imported.child(2); // a model, but empty: joints belong to skeletons
    EXPECT_EQ(nullptr, joint->mesh);
    EXPECT_EQ(0, joint->child_count);
    expect_matrix(MATRIX{}, joint->local_matrix);
}

// Far deeper than any matrix stack: the engine's conventions keep every level; the schema's fold
// the chain of empty nodes into the one that holds the geometry.
TEST(ColladaNodes, TenThousandLevelsDeep) {
    constexpr int LEVELS = 10000;
    DOCUMENT doc;
    doc.geometries = triangle_geometry();
    std::string open, close;
    for (int i = 0; i < LEVELS - 1; i++) {
        open += "<node id=\"n" + std::to_string(i) + "\"><translate>1 0 0</translate>";
        close += "</node>";
    }
    doc.nodes = open + node("leaf", "<translate>1 0 0</translate>" + instance_geometry()) + close;
    for (const bool schema : {false, true}) {
        SCOPED_TRACE(schema ? "schema" : "engine");
        IMPORTED imported = import_document(doc, schema ? COLLADA_CONVENTIONS::SCHEMA : COLLADA_CONVENTIONS::ENGINE);
        ASSERT_TRUE(imported.ok) << (imported.log.empty() ? "" : imported.log[0]);
        int depth = 0;
        MATRIX world;
        const MODEL3D *model = imported.root.get();
        for (; model->children; depth++) {
            model = model->children;
            ASSERT_EQ(nullptr, model->next);
            mat_multiply(world, model->local_matrix);
        }
        EXPECT_EQ(schema ? 1 : LEVELS, depth);
        EXPECT_NE(nullptr, model->mesh);
        EXPECT_FLOAT_EQ(LEVELS, world[12]);
    }
}

// ---------------------------------------------------------------- geometry

TEST(ColladaGeometry, SourcesAreFoundByTheKeywordsOfTheirIds) {
    struct CASE {
        const char *texcoord_id;
        std::string numbers; // one vertex's worth, for all three vertices
        int stride;
        bool read;
    } cases[] = {
        {"g-map1", "0.25 0.75 9", 3, true},
        {"g-UV0", "0.25 0.75", 2, true},
        {"g-map1-texbinormals", "0.25 0.75 9", 3, false},
        {"g-map1-tangents", "0.25 0.75 9", 3, false},
        {"g-textangents", "0.25 0.75", 2, false},
    };
    for (const CASE &c : cases) {
        DOCUMENT doc;
        doc.geometries =
            geometry("g", source("g-POSITION", "0 0 0  1 0 0  0 1 0") + source("g-Normal0", "0 0 1  0 0 1  0 0 1") +
                              source(c.texcoord_id, c.numbers + " " + c.numbers + " " + c.numbers, c.stride) +
                              VERTICES + triangles("0 1 2", 1));
        doc.nodes = node("n", instance_geometry());
        IMPORTED imported = import_document(doc);
        ASSERT_TRUE(imported.ok) << c.texcoord_id;
        const VERTEXBUFFER &vertices = imported.child(0)->mesh->drawable_vertices;
        ASSERT_EQ(3u, vertices.count);
        for (uint32_t v = 0; v < 3; v++) {
            const VERTEX &vertex = vertices.data[v];
            EXPECT_EQ(1.0f, vertex.position[3]);
            EXPECT_EQ(1.0f, vertex.normal[2]) << c.texcoord_id; // a binormal id holding "normal" is no normal
            EXPECT_EQ(c.read ? 0.25f : 0.0f, vertex.uv0[0]) << c.texcoord_id << " vertex " << v;
            EXPECT_EQ(c.read ? 0.25f : 0.0f, vertex.uv0[1]) << c.texcoord_id << " vertex " << v; // 1 - v
            EXPECT_EQ(vertex.uv0[0], vertex.uv1[0]);
            EXPECT_EQ(vertex.uv0[1], vertex.uv1[1]);
        }
    }
}

TEST(ColladaGeometry, PositionCountDropsARemainderAndTwoTrianglesElementsShareTheVertices) {
    DOCUMENT doc;
    doc.geometries = geometry("g", source("g-POSITION", "0 0 0  1 0 0  0 1 0  1 1 0  7 7", 3) + VERTICES +
                                       triangles("0 1 2", 1) + triangles("2 1 3", 1, "second"));
    doc.nodes = node("n", instance_geometry());
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    MESH *mesh = imported.child(0)->mesh;
    EXPECT_FALSE(mesh->skinned);
    EXPECT_EQ(4u, mesh->drawable_vertices.count); // 14 numbers: 4 whole vertices
    EXPECT_EQ(1.0f, mesh->drawable_vertices.data[3].position[0]);
    ASSERT_EQ(2, mesh->submesh_count);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), indices_of(mesh->submeshes));
    EXPECT_EQ((std::vector<uint16_t>{2, 1, 3}), indices_of(mesh->submeshes->next));
    EXPECT_EQ(-1, mesh->drawable_vertices.slot); // no GL without being asked
}

// Blender writes one index per input, ids without keywords and polylists.
TEST(ColladaGeometry, SeveralOffsetsSplitVerticesPerDistinctIndexTuple) {
    const std::string inputs = "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                               "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>"
                               "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"2\" set=\"0\"/>";
    DOCUMENT doc;
    doc.geometries =
        geometry("g", source("g-p", "0 0 0  1 0 0  0 1 0  1 1 0") + source("g-n", "0 0 1  0 0 -1") +
                          source("g-t", "0 0  1 1", 2) +
                          "<vertices id=\"verts\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>" +
                          // two triangles on a quad sharing positions 1 and 2; the second uses normal 1 at position 2
                          triangles("0 0 0  1 0 1  2 0 0   2 1 0  1 0 1  3 0 1", 2, "", inputs));
    doc.nodes = node("n", instance_geometry());
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok) << (imported.log.empty() ? "" : imported.log[0]);
    MESH *mesh = imported.child(0)->mesh;
    ASSERT_EQ(5u, mesh->drawable_vertices.count); // tuples (0,0,0) (1,0,1) (2,0,0) (2,1,0) (3,0,1)
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 1, 4}), indices_of(mesh->submeshes));
    const VERTEX *v = mesh->drawable_vertices.data;
    EXPECT_EQ(0.0f, v[2].position[0]);
    EXPECT_EQ(1.0f, v[2].position[1]);
    EXPECT_EQ(1.0f, v[2].normal[2]);
    EXPECT_EQ(-1.0f, v[3].normal[2]);
    EXPECT_EQ(1.0f, v[1].uv0[0]);
    EXPECT_EQ(0.0f, v[1].uv0[1]);
    EXPECT_EQ(1.0f, v[4].position[0]);
    EXPECT_EQ(1.0f, v[4].position[1]);
}

TEST(ColladaGeometry, SourcesWithoutKeywordsAreFoundByInputSemantics) {
    DOCUMENT doc;
    doc.geometries =
        geometry("g", source("g-p", "0 0 0  1 0 0  0 1 0") + source("g-n", "0 1 0  0 1 0  0 1 0") +
                          source("g-t", "0.5 0.5 0  0.5 0.5 0  0.5 0.5 0", 3) +
                          "<vertices id=\"verts\"><input semantic=\"POSITION\" source=\"#g-p\"/>"
                          "<input semantic=\"NORMAL\" source=\"#g-n\"/></vertices>" +
                          triangles("0 1 2", 1, "",
                                    "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                                    "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"0\" set=\"0\"/>"));
    doc.nodes = node("n", instance_geometry());
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    const VERTEXBUFFER &vertices = imported.child(0)->mesh->drawable_vertices;
    ASSERT_EQ(3u, vertices.count);
    EXPECT_EQ(1.0f, vertices.data[1].position[0]);
    EXPECT_EQ(1.0f, vertices.data[2].normal[1]);
    EXPECT_EQ(0.5f, vertices.data[2].uv0[0]); // stride 3 from the accessor
    EXPECT_EQ(0.5f, vertices.data[2].uv1[1]);
}

TEST(ColladaGeometry, PolylistsAndPolygonsBecomeFansInTheirOwnSubmeshes) {
    DOCUMENT doc;
    // With normals given: the two faces turn opposite ways, and made normals would part their vertices.
    doc.geometries =
        geometry("g", source("g-POSITION", "0 0 0  1 0 0  1 1 0  0 1 0  2 2 0") +
                          source("g-Normal0", "0 0 1  0 0 1  0 0 1  0 0 1  0 0 1") +
                          "<vertices id=\"verts\"><input semantic=\"POSITION\" source=\"#g-POSITION\"/>"
                          "<input semantic=\"NORMAL\" source=\"#g-Normal0\"/></vertices>" +
                          "<polylist count=\"3\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                          "<vcount>4 2 3</vcount><p>0 1 2 3  4 0  4 3 2</p></polylist>" +
                          "<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                          "<p>4 3 2 1 0</p></polygons>");
    doc.nodes = node("n", instance_geometry());
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok) << (imported.log.empty() ? "" : imported.log[0]);
    MESH *mesh = imported.child(0)->mesh;
    ASSERT_EQ(2, mesh->submesh_count);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 3, 2}), indices_of(mesh->submeshes));
    EXPECT_EQ((std::vector<uint16_t>{4, 3, 2, 4, 2, 1, 4, 1, 0}), indices_of(mesh->submeshes->next));
}

// A fault stays with its element: the rest of the document imports, and one warning says what was
// passed over.
TEST(ColladaGeometry, FaultyGeometryIsReadAsFarAsItGoesWithAWarning) {
    std::string many;
    for (int i = 0; i < 65537; i++) many += "0 0 0 ";
    struct CASE {
        std::string mesh;
        const char *warning;
        uint32_t vertices;
        int submeshes;
        int first_indices; // index count of the first submesh
    } cases[] = {
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0") + VERTICES + triangles("0 1 3", 1),
         "triangles uses vertex 3 of 3, skipped", 3, 0, 0},
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0") + VERTICES + triangles("0 1 2 0 1", 2), "needs more indices", 3, 1,
         3},
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0", 3, 4000000) + VERTICES + triangles("0 1 2", 1),
         "has count 4000000", 3, 1, 3},
        {source("g-POSITION", many) + VERTICES + triangles("0 1 2", 1), "split into meshes of at most 65536", 3, 1, 3},
        {VERTICES + triangles("0 1 2", 1), "no position source", 0, 0, 0},
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0") + source("g-t", "0 0", 2) + VERTICES +
             triangles("0 0 1 1 2 0", 1, "",
                       "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                       "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"1\"/>"),
         "uses TEXCOORD 1 of 1", 0, 0, 0},
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0") + VERTICES +
             "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
             "<vcount>3</vcount><p>0 1 2</p></polylist>",
         "exceeds its vcount", 3, 1, 3},
        {source("g-POSITION", "0 0 0  1 0 0  0 1 0") + VERTICES +
             "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
             "<vcount>3 4</vcount><p>0 1 2 0 1</p></polylist>",
         "1 polygons are read", 3, 1, 3},
    };
    for (const CASE &c : cases) {
        DOCUMENT doc;
        doc.geometries =
            geometry("g", c.mesh) +
            geometry("sound",
                     source("s-POSITION", "0 0 0  1 0 0  0 1 0") +
                         "<vertices id=\"s-verts\"><input semantic=\"POSITION\" "
                         "source=\"#s-POSITION\"/></vertices>" +
                         triangles("0 1 2", 1, "", "<input semantic=\"VERTEX\" source=\"#s-verts\" offset=\"0\"/>"));
        doc.nodes = node("n", instance_geometry()) + node("other", instance_geometry("#sound"));
        IMPORTED imported = import_document(doc);
        EXPECT_TRUE(imported.ok) << c.warning;
        ASSERT_EQ(2, imported.root->child_count) << c.warning;
        ASSERT_EQ(1u, imported.log.size()) << c.warning << ": " << imported.log.back();
        EXPECT_NE(std::string::npos, imported.log[0].find(DOCUMENT_PATH)) << imported.log[0];
        EXPECT_NE(std::string::npos, imported.log[0].find(c.warning)) << imported.log[0];
        ASSERT_EQ(1u, imported.report.warnings.size());
        EXPECT_EQ(1u, imported.report.warnings[0].count) << c.warning;
        const MESH *mesh = imported.child(0)->mesh;
        ASSERT_NE(nullptr, mesh) << c.warning;
        EXPECT_EQ(c.vertices, mesh->drawable_vertices.count) << c.warning;
        ASSERT_EQ(c.submeshes, mesh->submesh_count) << c.warning;
        if (c.submeshes) {
            EXPECT_EQ(c.first_indices, (int)mesh->submeshes->indices.count) << c.warning;
        }
        EXPECT_EQ(3u, imported.child(1)->mesh->drawable_vertices.count) << c.warning;
    }
}

TEST(ColladaGeometry, WarningsOfOneKindAreOneLineNamingTheFirstFewElements) {
    // Six geometries whose position arrays all miscount: one line, the count, four names and the rest.
    DOCUMENT doc;
    for (int i = 0; i < 6; i++) {
        const std::string id = "g" + std::to_string(i);
        doc.geometries +=
            geometry(id, source(id + "-POSITION", "0 0 0  1 0 0  0 1 0", 3, 12) + "<vertices id=\"" + id +
                             "-verts\"><input semantic=\"POSITION\" source=\"#" + id + "-POSITION\"/></vertices>" +
                             triangles("0 1 2", 1, "",
                                       "<input semantic=\"VERTEX\" source=\"#" + id + "-verts\" offset=\"0\"/>"));
        doc.nodes += node("n" + std::to_string(i), instance_geometry("#" + id));
    }
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(1u, imported.log.size());
    EXPECT_NE(std::string::npos, imported.log[0].find("float_array \"g0-POSITION-array\" has count 12 but holds 9"))
        << imported.log[0];
    EXPECT_NE(std::string::npos, imported.log[0].find("(6 times, naming \"g0-POSITION-array\", \"g1-POSITION-array\", "
                                                      "\"g2-POSITION-array\", \"g3-POSITION-array\" and 2 more)"))
        << imported.log[0];
    ASSERT_EQ(1u, imported.report.warnings.size());
    EXPECT_EQ(6u, imported.report.warnings[0].count);
}

TEST(ColladaGeometry, AnInstanceWhoseUrlResolvesToNothingLeavesNoModel) {
    DOCUMENT doc = triangle_document();
    doc.nodes = node("n", instance_geometry("#missing"));
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(0, imported.root->child_count);
}

TEST(ColladaGeometry, MeshesBeyondSixteenBitIndicesAreCutIntoSiblingModels) {
    std::string positions, indices;
    for (int i = 0; i < 70000; i++) positions += std::to_string(i) + " 0 0 ";
    for (int i = 0; i + 2 < 70000; i += 3)
        indices += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " ";
    DOCUMENT doc;
    doc.geometries = geometry("g", source("g-POSITION", positions) + VERTICES + triangles(indices, 23333));
    doc.nodes = node("n", "<translate>0 5 0</translate>" + instance_geometry());
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    MODEL3D *model = imported.child(0);
    EXPECT_EQ(nullptr, model->mesh);
    EXPECT_EQ(5.0f, model->local_matrix[13]);
    ASSERT_EQ(2, model->child_count);
    const MESH *first = IMPORTED::nth(model, 0)->mesh, *second = IMPORTED::nth(model, 1)->mesh;
    EXPECT_EQ(65535u, first->drawable_vertices.count); // whole triangles only
    EXPECT_EQ(69999u - 65535u, second->drawable_vertices.count);
    EXPECT_EQ(65535u, first->submeshes->indices.count);
    EXPECT_EQ(3u * 23333 - 65535u, second->submeshes->indices.count);
    EXPECT_EQ(65535.0f, second->drawable_vertices.data[second->submeshes->indices.data[0]].position[0]);
    EXPECT_EQ(69998.0f,
              second->drawable_vertices.data[second->submeshes->indices.data[second->submeshes->indices.count - 1]]
                  .position[0]);
}

TEST(ColladaGeometry, LinesAndLineStripsBecomeLineSubmeshes) {
    const std::string square = source("g-POSITION", "0 0 0  1 0 0  1 1 0  0 1 0") + VERTICES;
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>";
    struct CASE {
        std::string element;
        std::vector<uint16_t> indices; // of the one submesh, as drawn: two per segment
    } cases[] = {
        {"<lines count=\"2\">" + vertex + "<p>0 1 2 3</p></lines>", {0, 1, 2, 3}},
        {"<lines count=\"1\">" + vertex + "<p>0 1 2 3</p></lines>", {0, 1}}, // count rules over p
        {"<linestrips count=\"2\">" + vertex + "<p>0 1 2</p><p>3 0</p></linestrips>", {0, 1, 1, 2, 3, 0}},
        {"<linestrips count=\"1\">" + vertex + "<p>2</p></linestrips>", {}}, // one corner: no segment
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.element);
        DOCUMENT doc;
        doc.geometries = geometry("g", square + c.element);
        doc.nodes = node("n", instance_geometry());
        IMPORTED imported = import_document(doc);
        ASSERT_TRUE(imported.ok);
        ASSERT_EQ(1, imported.root->child_count);
        const MESH *mesh = imported.child(0)->mesh;
        ASSERT_NE(nullptr, mesh);
        ASSERT_NE(nullptr, mesh->submeshes);
        EXPECT_EQ(PRIMITIVE_KIND::LINES, mesh->submeshes->kind);
        EXPECT_EQ(c.indices, std::vector<uint16_t>(mesh->submeshes->indices.data,
                                                   mesh->submeshes->indices.data + mesh->submeshes->indices.count));
    }
}

TEST(ColladaGeometry, ANodeOfLinesAloneKeepsItsChildren) {
    DOCUMENT doc = triangle_document();
    doc.geometries += geometry("lines", source("l-POSITION", "0 0 0  0 2 0") +
                                            "<vertices id=\"lverts\"><input semantic=\"POSITION\" "
                                            "source=\"#l-POSITION\"/></vertices><lines count=\"1\"><input "
                                            "semantic=\"VERTEX\" source=\"#lverts\" offset=\"0\"/><p>0 1</p></lines>");
    doc.nodes = node("outline", instance_geometry("#lines") + node("inner", instance_geometry()));
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    EXPECT_TRUE(imported.log.empty()) << imported.log[0];
    ASSERT_EQ(1, imported.root->child_count);
    const MODEL3D *outline = imported.child(0);
    ASSERT_NE(nullptr, outline->mesh);
    EXPECT_EQ(PRIMITIVE_KIND::LINES, outline->mesh->submeshes->kind);
    ASSERT_EQ(2u, outline->mesh->drawable_vertices.count);
    EXPECT_EQ(2.0f, outline->mesh->drawable_vertices.data[1].position[1]);
    ASSERT_EQ(1, outline->child_count);
    const MODEL3D *inner = IMPORTED::nth(const_cast<MODEL3D *>(outline), 0);
    ASSERT_NE(nullptr, inner->mesh);
    EXPECT_EQ(PRIMITIVE_KIND::TRIANGLES, inner->mesh->submeshes->kind);
    EXPECT_EQ(3u, inner->mesh->submeshes->indices.count);
}

// A node whose geometry holds nothing to draw (an empty triangles element): the engine's
// conventions skip the nodes above it with their subtrees, as the engine's own documents never have
// one; the schema's keep them, and the child with a triangle below, saying so once.
TEST(ColladaGeometry, ANodeOfAnEmptyGeometryKeepsItsChildrenUnderTheSchema) {
    DOCUMENT doc = triangle_document();
    doc.geometries += geometry("empty", "<triangles count=\"0\"><input semantic=\"VERTEX\" source=\"#verts\" "
                                        "offset=\"0\"/></triangles>");
    doc.nodes = node("group", node("outer", instance_geometry("#empty") + node("inner", instance_geometry())));
    for (const COLLADA_CONVENTIONS conventions : {COLLADA_CONVENTIONS::ENGINE, COLLADA_CONVENTIONS::SCHEMA}) {
        const bool schema = conventions == COLLADA_CONVENTIONS::SCHEMA;
        SCOPED_TRACE(schema ? "schema" : "engine");
        IMPORTED imported = import_document(doc, conventions);
        ASSERT_TRUE(imported.ok);
        ASSERT_EQ(1u, imported.log.size());
        EXPECT_NE(std::string::npos,
                  imported.log[0].find(schema ? "node \"outer\" kept without it" : "node \"group\" skipped"))
            << imported.log[0];
        uint32_t triangles = 0;
        model_walk(imported.root.get(), [&](MODEL3D *model) {
            if (model->mesh)
                for (const SUBMESH *s = model->mesh->submeshes; s; s = s->next) triangles += s->indices.count / 3;
            return true;
        });
        EXPECT_EQ(schema ? 1u : 0u, triangles);
    }
}

// ---------------------------------------------------------------- exporters' habits

// One small document per habit of real exporters, under each convention. World positions are the
// first mesh's vertex through every local matrix above it.
TEST(ColladaFixtures, DocumentsOfRealExportersImport) {
    const VEC3 NO_PROBE{1e9f, 0, 0};
    struct CASE {
        const char *file;
        COLLADA_CONVENTIONS conventions;
        int meshes, triangles;
        const char *warning; // "" for none
        uint32_t probe_vertex;
        VEC3 probe;
        int keys;                            // of the first player; -1: no player
        int joints;                          // of the first skeleton; -1: no skeleton
        std::vector<uint16_t> first_indices; // empty: not checked
        const char *texture;                 // the first submesh's first texture; "" for none
    } cases[] = {
        {"collada-maya-map1-stride2.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 2, {0, 1, 0}, -1, -1, {0, 1, 2}, ""},
        {"collada-modo-idref-joints.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 0, NO_PROBE, -1, 2, {}, ""},
        {"collada-no-effects.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 1, {1, 0, 0}, -1, -1, {}, ""},
        {"collada-instance-node.dae",
         COLLADA_CONVENTIONS::ENGINE,
         3,
         3,
         "instance_node \"#loop\" lies inside",
         0,
         {-2, 0, 0},
         -1,
         -1,
         {},
         ""},
        {"collada-nested-animations.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 0, NO_PROBE, -1, 1, {}, ""},
        {"collada-nested-animations.dae",
         COLLADA_CONVENTIONS::SCHEMA,
         1,
         1,
         "",
         0,
         NO_PROBE,
         31,
         1,
         {},
         ""}, // 1 s at 30 a second
        {"collada-short-key-times.dae",
         COLLADA_CONVENTIONS::ENGINE,
         1,
         1,
         "has count 4 but holds 3",
         0,
         NO_PROBE,
         3,
         1,
         {},
         ""},
        {"collada-z-up-without-translate.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 0, {0, 0, 1}, -1, -1, {}, ""},
        {"collada-z-up-without-translate.dae", COLLADA_CONVENTIONS::SCHEMA, 1, 1, "", 0, {0, 1, 0}, -1, -1, {}, ""},
        {"collada-rotate-inches.dae", COLLADA_CONVENTIONS::ENGINE, 1, 1, "", 1, {0, -1, 0}, -1, -1, {}, ""},
        {"collada-rotate-inches.dae", COLLADA_CONVENTIONS::SCHEMA, 1, 1, "", 1, {0, 0.0254f, 0}, -1, -1, {}, ""},
        {"collada-strips-fans-lines.dae",
         COLLADA_CONVENTIONS::ENGINE,
         1,
         4,
         "",
         3,
         {1, 1, 0},
         -1,
         -1,
         {0, 1, 2, 2, 1, 3},
         ""},
        // A square with a square hole and a notched pentagon: fans of the outer loops (2 + 3), or
        // the hole bridged and the faces cut by ear clipping (4 + 4 corners: 8; 3).
        {"collada-polygon-holes.dae", COLLADA_CONVENTIONS::ENGINE, 1, 5, "", 0, {0, 0, 0}, -1, -1, {}, ""},
        {"collada-polygon-holes.dae", COLLADA_CONVENTIONS::SCHEMA, 1, 11, "", 0, {0, 0, 0}, -1, -1, {}, ""},
        {"collada-windows-texture-path.dae",
         COLLADA_CONVENTIONS::ENGINE,
         1,
         1,
         "",
         0,
         NO_PROBE,
         -1,
         -1,
         {},
         SOURCE_DIR "/tests/fixtures/collada-wood.png"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.conventions == COLLADA_CONVENTIONS::SCHEMA ? " schema" : " engine"));
        MODEL3D root;
        model_init(&root, nullptr);
        std::vector<std::string> log;
        log_set_hook([&](const std::string &line) { log.push_back(line); });
        IMPORT_REPORT report;
        const bool ok = import_collada_scene(&root, (std::string(SOURCE_DIR) + "/tests/fixtures/" + c.file).c_str(),
                                             c.conventions, 0, &report);
        log_set_hook(nullptr);
        ASSERT_TRUE(ok);
        if (*c.warning) {
            ASSERT_EQ(1u, log.size());
            EXPECT_NE(std::string::npos, log[0].find(c.warning)) << log[0];
            const std::vector<std::string> lines = import_warning_lines(report);
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(log[0].substr(log[0].size() - lines[0].size()), lines[0]);
        } else {
            EXPECT_TRUE(log.empty()) << log[0];
            EXPECT_TRUE(report.warnings.empty());
        }
        // Pre-order: meshes, triangles, the first mesh with its world matrix, first player and skeleton.
        int meshes = 0, triangles = 0;
        const MODEL3D *first = nullptr, *player = nullptr, *skeleton = nullptr;
        MATRIX first_world;
        std::function<void(const MODEL3D *, MATRIX)> walk = [&](const MODEL3D *model, MATRIX world) {
            mat_multiply(world, model->local_matrix);
            if (model->mesh && model->mesh->drawable_vertices.count) {
                meshes++;
                for (const SUBMESH *s = model->mesh->submeshes; s; s = s->next)
                    if (s->kind == PRIMITIVE_KIND::TRIANGLES) triangles += (int)s->indices.count / 3;
                if (!first) first = model, first_world = world;
            }
            if (model->player && !player) player = model;
            if (model->skeleton && !skeleton) skeleton = model;
            for (ACTOR *child = model->children; child; child = child->next) walk(static_cast<MODEL3D *>(child), world);
        };
        walk(&root, MATRIX{});
        EXPECT_EQ(c.meshes, meshes);
        EXPECT_EQ(c.triangles, triangles);
        ASSERT_NE(nullptr, first);
        if (c.probe.x != NO_PROBE.x) {
            const float *p = first->mesh->drawable_vertices.data[c.probe_vertex].position;
            const VEC3 world = transform_point(first_world, p[0], p[1], p[2]);
            EXPECT_NEAR(c.probe.x, world.x, 1e-5f);
            EXPECT_NEAR(c.probe.y, world.y, 1e-5f);
            EXPECT_NEAR(c.probe.z, world.z, 1e-5f);
        }
        EXPECT_EQ(c.keys, player ? player->player->keyframe_count : -1);
        EXPECT_EQ(c.joints, skeleton ? (int)skeleton->skeleton->joint_count : -1);
        if (!c.first_indices.empty()) {
            EXPECT_EQ(c.first_indices, indices_of(first->mesh->submeshes));
        }
        const MATERIAL *material = first->mesh->submeshes->material;
        EXPECT_EQ(std::string(c.texture),
                  material && material->texture_count ? material->textures[0]->full_path : std::string());
    }
}

// ---------------------------------------------------------------- materials

std::string effect(const std::string &id, const std::string &profile_params, const std::string &shading) {
    return "<effect id=\"" + id + "\"><profile_COMMON>" + profile_params + "<technique sid=\"t\">" + shading +
           "</technique></profile_COMMON></effect>";
}

std::string surface_param(const std::string &sid, const std::string &image) {
    return "<newparam sid=\"" + sid + "\"><surface type=\"2D\"><init_from>" + image +
           "</init_from></surface></newparam>";
}

std::string blinn(const std::string &content) { return "<blinn>" + content + "</blinn>"; }

std::string emission_transparency(const std::string &emission, const std::string &transparency) {
    return "<emission><color>" + emission + "</color></emission><transparency><float>" + transparency +
           "</float></transparency>";
}

std::string material(const std::string &id, const std::string &effect_id) {
    return "<material id=\"" + id + "\"><instance_effect url=\"#" + effect_id + "\"/></material>";
}

std::string image(const std::string &id, const std::string &file) {
    return "<image id=\"" + id + "\"><init_from>" + file + "</init_from></image>";
}

// A triangle node whose triangles use symbol "sym", bound to material "m" of effect "e".
DOCUMENT material_document(const std::string &effects, const std::string &images) {
    DOCUMENT doc;
    doc.images = images;
    doc.effects = effects;
    doc.materials = material("m", "e");
    doc.geometries = triangle_geometry("g", "sym");
    doc.nodes = node("n", instance_geometry("#g", bind_material("sym", "m")));
    return doc;
}

MATERIAL *material_of(const IMPORTED &imported) { return imported.child(0)->mesh->submeshes->material; }

std::vector<std::string> texture_paths(const MATERIAL *material) {
    std::vector<std::string> paths;
    for (int i = 0; i < material->texture_count; i++) paths.push_back(material->textures[i]->full_path);
    return paths;
}

// Without a material a submesh would neither draw nor bake: it gets the default one.
TEST(ColladaMaterials, TrianglesWithoutMaterialSymbolGetTheDefaultMaterial) {
    IMPORTED imported = import_document(triangle_document());
    ASSERT_TRUE(imported.ok);
    const MATERIAL *material = imported.child(0)->mesh->submeshes->material;
    ASSERT_NE(nullptr, material);
    const MATERIAL defaults;
    EXPECT_EQ(0, material->texture_count);
    for (int i = 0; i < 4; i++) EXPECT_EQ(defaults.diffuse[i], material->diffuse[i]) << i;
    EXPECT_EQ(defaults.transparency, material->transparency);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(model_file_encode(imported.root.get(), "models/doc.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &bytes));
}

TEST(ColladaMaterials, ImageNamesAreFoundThroughSurfacesAndDiffuseTextures) {
    const std::string diffuse_texture = "<diffuse><texture texture=\"%s\" texcoord=\"CHANNEL1\"/></diffuse>";
    auto diffuse = [&](const char *reference) {
        std::string d = diffuse_texture;
        return d.replace(d.find("%s"), 2, reference);
    };
    struct CASE {
        const char *name;
        std::string profile_params, shading, images;
        std::vector<std::string> paths;
    } cases[] = {
        // A surface in the profile's first parameter is skipped by the search for the second texture.
        {"Map_ id matches its number",
         surface_param("s", "3"),
         blinn(""),
         image("Map_3", "stone.png"),
         {"models/stone.png"}},
        {"full Map_ id matches too",
         surface_param("s", "Map_3"),
         blinn(""),
         image("Map_3", "stone.png"),
         {"models/stone.png"}},
        {"file:// dropped",
         "",
         blinn(diffuse("img")),
         image("img", "file://tex/stone.png"),
         {"models/tex/stone.png", "models/tex/stone.png"}},
        {"./ dropped",
         "",
         blinn(diffuse("img")),
         image("img", "./stone.png"),
         {"models/stone.png", "models/stone.png"}},
        {"escaped space",
         "",
         blinn(diffuse("img")),
         image("img", "my%20stone.png"),
         {"models/my stone.png", "models/my stone.png"}},
        {"parent directory kept",
         "",
         blinn(diffuse("img")),
         image("img", "../maps/stone.png"),
         {"models/../maps/stone.png", "models/../maps/stone.png"}},
        {"absolute name kept",
         "",
         blinn(diffuse("img")),
         image("img", "file:///maps/stone.png"),
         {"/maps/stone.png", "/maps/stone.png"}},
        {"surface in the first parameter and a diffuse image: two textures",
         surface_param("s", "a"),
         blinn(diffuse("b")),
         image("a", "a.png") + image("b", "b.png"),
         {"models/a.png", "models/b.png"}},
        {"lambert still finds textures",
         "",
         "<lambert>" + diffuse("img") + "</lambert>",
         image("img", "x.png"),
         {"models/x.png", "models/x.png"}},
        {"no image of that id", "", blinn(diffuse("nothing")), image("img", "x.png"), {}},
    };
    for (const CASE &c : cases) {
        IMPORTED imported = import_document(material_document(effect("e", c.profile_params, c.shading), c.images));
        ASSERT_TRUE(imported.ok) << c.name;
        MATERIAL *m = material_of(imported);
        ASSERT_NE(nullptr, m) << c.name;
        EXPECT_EQ(c.paths, texture_paths(m)) << c.name;
        EXPECT_EQ(c.paths.size() == 2, m->has_alpha) << c.name; // a second texture counts as alpha
        EXPECT_EQ(0u, m->texture_count ? m->textures[0]->use_count : 0u) << "outside the cache without GL";
    }
}

TEST(ColladaMaterials, ADocumentWithoutDirectoryNamesItsImagesAsTheyStand) {
    const DOCUMENT doc =
        material_document(effect("e", surface_param("s", "img"), blinn("")), image("img", "./stone.png"));
    MODEL3D root;
    model_init(&root, nullptr);
    log_set_hook([](const std::string &) {}); // the image itself does not exist
    ASSERT_TRUE(import_collada_text(&root, "doc.dae", doc.text()));
    log_set_hook(nullptr);
    EXPECT_EQ(std::vector<std::string>{"stone.png"}, texture_paths(IMPORTED::nth(&root, 0)->mesh->submeshes->material));
}

// Artists' files name their images as their machines had them: the texture is found beside the
// document, or where a relative name leads, and only the file name's extension picks its reader.
TEST(ColladaMaterials, ImageNamesFromOtherMachinesAndDottedDirectories) {
    const std::string root = std::string(BUILD_DIR) + "/collada_test_paths/";
    std::filesystem::create_directories(root + "models.v1");
    std::filesystem::create_directories(root + "maps.d");
    const uint8_t red[4] = {255, 0, 0, 255};
    ASSERT_TRUE(png_write((root + "maps.d/wood.png").c_str(), 1, 1, red, false));
    ASSERT_TRUE(png_write((root + "models.v1/bark.png").c_str(), 1, 1, red, false));
    const struct {
        const char *reference;
        std::string path;
    } cases[] = {
        {"../maps.d/wood.png", root + "models.v1/../maps.d/wood.png"},
        {"C:\\Users\\art\\tex.v3\\bark.png", root + "models.v1/bark.png"},
        {"file:///C:/art/bark.png", root + "models.v1/bark.png"},
    };
    for (const auto &c : cases) {
        const DOCUMENT doc =
            material_document(effect("e", surface_param("s", "img"), blinn("")), image("img", c.reference));
        MODEL3D root_model;
        model_init(&root_model, nullptr);
        ASSERT_TRUE(import_collada_text(&root_model, (root + "models.v1/doc.dae").c_str(), doc.text())) << c.reference;
        MATERIAL *m = IMPORTED::nth(&root_model, 0)->mesh->submeshes->material;
        ASSERT_EQ(1, m->texture_count) << c.reference;
        EXPECT_EQ(c.path, m->textures[0]->full_path) << c.reference;
        EXPECT_EQ(1, m->textures[0]->image.width) << c.reference << ": the image is read";
    }
}

TEST(ColladaMaterials, FirstTextureAlphaComesFromItsImage) {
    const std::string directory = std::string(BUILD_DIR) + "/collada_test_images/";
    std::filesystem::create_directories(directory);
    const uint8_t translucent[4] = {255, 255, 255, 128}, opaque[4] = {255, 255, 255, 255};
    ASSERT_TRUE(png_write((directory + "translucent.png").c_str(), 1, 1, translucent, false));
    ASSERT_TRUE(png_write((directory + "opaque.png").c_str(), 1, 1, opaque, false));
    for (bool alpha : {true, false}) {
        const DOCUMENT doc = material_document(effect("e", surface_param("s", "img"), blinn("")),
                                               image("img", alpha ? "translucent.png" : "opaque.png"));
        MODEL3D root;
        model_init(&root, nullptr);
        ASSERT_TRUE(import_collada_text(&root, (directory + "doc.dae").c_str(), doc.text()));
        MATERIAL *m = IMPORTED::nth(&root, 0)->mesh->submeshes->material;
        ASSERT_EQ(1, m->texture_count);
        EXPECT_EQ(alpha, m->has_alpha);
        // The header leaves only a four-channel image's flag to its pixels (png_write writes RGBA).
        EXPECT_EQ(1, m->textures[0]->image.width);
        EXPECT_TRUE(m->textures[0]->image.pixels);
    }
}

TEST(ColladaMaterials, ImagesWithoutAlphaChannelsAreNotDecodedWithoutGl) {
    const std::string directory = std::string(BUILD_DIR) + "/collada_test_images/";
    std::filesystem::create_directories(directory);
    const BYTES rgb = encode_png({3, 2, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint16_t>(18, 1), {}, {}});
    std::ofstream(directory + "rgb.png", std::ios::binary).write((const char *)rgb.data(), (std::streamsize)rgb.size());
    const DOCUMENT doc = material_document(effect("e", surface_param("s", "img"), blinn("")), image("img", "rgb.png"));
    MODEL3D root;
    model_init(&root, nullptr);
    ASSERT_TRUE(import_collada_text(&root, (directory + "doc.dae").c_str(), doc.text()));
    MATERIAL *m = IMPORTED::nth(&root, 0)->mesh->submeshes->material;
    ASSERT_EQ(1, m->texture_count);
    EXPECT_FALSE(m->has_alpha);
    EXPECT_EQ(3, m->textures[0]->image.width) << "the size comes from the header";
    EXPECT_EQ(2, m->textures[0]->image.height);
    EXPECT_FALSE(m->textures[0]->image.pixels) << "no pixel was decoded";
}

TEST(ColladaMaterials, EmissionTransparencyAndTheAdditiveRule) {
    struct CASE {
        const char *shading;
        std::string content;
        float transparency;
        float emission;
        int blend_mode;
    } cases[] = {
        {"blinn", emission_transparency("0.2 0.2 0.2 1", "1.0"), 0.999f, 0.2f, 0},
        {"blinn", emission_transparency("1 1 1 1", "0.5"), 0.5f, 0.75f, 1},
        {"phong", emission_transparency("1 1 1 1", "0.5"), 0.5f, 0.75f, 1},
        {"blinn", emission_transparency("0.5 0.5 0.5 1", "0.5"), 0.5f, 0.5f, 0},
        {"blinn", emission_transparency("1 1 1 1", "0.8"), 0.8f, 1.0f, 0},
        {"lambert", emission_transparency("1 1 1 1", "0.5"), 1.0f, 0.0f, 0},
    };
    for (const CASE &c : cases) {
        const std::string shading = std::string("<") + c.shading + ">" + c.content + "</" + c.shading + ">";
        IMPORTED imported = import_document(material_document(effect("e", "", shading), ""));
        ASSERT_TRUE(imported.ok);
        MATERIAL *m = material_of(imported);
        ASSERT_NE(nullptr, m);
        EXPECT_FLOAT_EQ(c.transparency, m->transparency) << c.shading << c.content;
        EXPECT_FLOAT_EQ(c.emission, m->emission[0]) << c.shading << c.content;
        EXPECT_FLOAT_EQ(c.emission, m->emission[2]) << c.shading << c.content;
        EXPECT_EQ(1.0f, m->emission[3]);
        EXPECT_EQ(c.blend_mode, m->blend_mode) << c.shading << c.content;
        EXPECT_EQ(0, m->texture_count);
        EXPECT_FLOAT_EQ(1.0f, m->diffuse[0]); // colours the engine does not use keep their defaults
        EXPECT_TRUE(imported.log.empty()) << imported.log[0];
    }
    // A material left fully transparent draws nothing: the import says so, naming it.
    IMPORTED invisible =
        import_document(material_document(effect("e", "", blinn(emission_transparency("0 0 0 1", "0"))), ""));
    ASSERT_TRUE(invisible.ok);
    EXPECT_FLOAT_EQ(0.0f, material_of(invisible)->transparency);
    ASSERT_EQ(1u, invisible.log.size());
    EXPECT_NE(std::string::npos, invisible.log[0].find("material \"")) << invisible.log[0];
    EXPECT_NE(std::string::npos, invisible.log[0].find("is fully transparent (transparency 0): it draws nothing"))
        << invisible.log[0];
}

MODEL3D *import_fixture(MODEL3D *root, const char *file, COLLADA_CONVENTIONS conventions,
                        IMPORT_REPORT *report = nullptr) {
    model_init(root, nullptr);
    if (!import_collada_scene(root, (std::string(SOURCE_DIR) + "/tests/fixtures/" + file).c_str(), conventions, 0,
                              report))
        return nullptr;
    return static_cast<MODEL3D *>(root->children);
}

// Schema conventions: a chain of 1 100 pivot nodes (3ds Max nests one per object), each lifting
// by 1 and holding nothing but the next, folds into the mesh's model: one model, lifted by 1 100.
// The engine's conventions refuse it.
TEST(ColladaGeometry, SchemaPivotChainsFoldIntoTheirMesh) {
    DOCUMENT doc;
    doc.geometries = triangle_geometry();
    std::string chain = node("mesh", "<translate>0 0 1</translate>" + instance_geometry());
    for (int level = 1099; level > 0; level--)
        chain = node("pivot" + std::to_string(level), "<translate>0 0 1</translate>" + chain);
    doc.nodes = chain;
    MODEL3D root;
    model_init(&root, nullptr);
    IMPORT_REPORT report;
    ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, doc.text(), COLLADA_CONVENTIONS::SCHEMA, 0, &report));
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ(1, root.child_count);
    const MODEL3D *model = static_cast<const MODEL3D *>(root.children);
    ASSERT_TRUE(model->mesh);
    EXPECT_EQ(0, model->child_count);
    expect_matrix(translation(0, 0, 1100), model->local_matrix);

    MODEL3D unfolded; // the engine's conventions fold nothing and keep every level
    model_init(&unfolded, nullptr);
    ASSERT_TRUE(import_collada_text(&unfolded, DOCUMENT_PATH, doc.text(), COLLADA_CONVENTIONS::ENGINE));
    int depth = 0;
    for (const MODEL3D *level = &unfolded; level->children; level = level->children) depth++;
    EXPECT_EQ(1100, depth);
}

// Schema conventions: transform elements and arrays as the schema allows them. The scene element
// picks the second visual scene; every model holds one triangle whose vertices are placed as the
// table says, worked out by hand from the fixture.
TEST(ColladaGeometry, SchemaTransformsArraysAndScenesAsTheSchemaAllows) {
    const struct {
        const char *what;
        VEC3 vertices[3];
    } cases[] = {
        // eye (5, 0, 0) looking at the origin, up y: x -> -z, y -> y, z -> x, then the eye.
        {"lookat", {{5, 0, 0}, {5, 0, -1}, {5, 1, 0}}},
        // 45 degrees, rotation axis x, translation axis y: (x, y, z) -> (x, y + x, z).
        {"skew", {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        {"a face at NaN and INF left out", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"an unnamed param passed over", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"2-D positions, z = 0", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"an accessor reading another source's array", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}},
        {"a URL naming the document itself", {{0, 0, -3}, {1, 0, -3}, {0, 1, -3}}},
        {"an instance_node giving the node's name", {{0, 0, -6}, {1, 0, -6}, {0, 1, -6}}},
    };
    MODEL3D root;
    std::vector<std::string> log;
    log_set_hook([&](const std::string &line) { log.push_back(line); });
    ASSERT_NE(nullptr, import_fixture(&root, "collada-geometry-habits.dae", COLLADA_CONVENTIONS::SCHEMA));
    log_set_hook(nullptr);
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos,
              log[0].find("geometry \"nan\": 1 faces at positions that are not finite numbers, skipped"))
        << log[0];
    ASSERT_EQ((int)std::size(cases), root.child_count);
    const ACTOR *child = root.children;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MODEL3D *model = static_cast<const MODEL3D *>(child);
        child = child->next;
        ASSERT_TRUE(model->mesh);
        ASSERT_EQ(3u, model->mesh->drawable_vertices.count);
        ASSERT_EQ(3u, model->mesh->submeshes->indices.count);
        for (int i = 0; i < 3; i++) {
            const float *p = model->mesh->drawable_vertices.data[i].position;
            const VEC3 world = transform_point(model->local_matrix, p[0], p[1], p[2]);
            EXPECT_NEAR(c.vertices[i].x, world.x, 1e-5f) << i;
            EXPECT_NEAR(c.vertices[i].y, world.y, 1e-5f) << i;
            EXPECT_NEAR(c.vertices[i].z, world.z, 1e-5f) << i;
            EXPECT_NEAR(1, model->mesh->drawable_vertices.data[i].normal[2], 1e-6) << "made normals face +z";
        }
    }
}

// Schema conventions: a document holding only a light loads as a tree without meshes, with a
// warning; a morph controller draws its base blended by its weights (NORMALIZED, 0.5 of a target
// raised by 2 and 3: y + 1 and y + 1.5 at the apex).
TEST(ColladaGeometry, SchemaLightsOnlyAndMorphs) {
    MODEL3D root;
    std::vector<std::string> log;
    log_set_hook([&](const std::string &line) { log.push_back(line); });
    ASSERT_TRUE(
        import_collada_scene(&root, SOURCE_DIR "/tests/fixtures/collada-lights-only.dae", COLLADA_CONVENTIONS::SCHEMA));
    log_set_hook(nullptr);
    EXPECT_EQ(0, root.child_count);
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("no library_geometries")) << log[0];

    MODEL3D morphed;
    IMPORT_REPORT report;
    const MODEL3D *face = import_fixture(&morphed, "collada-morph.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, face);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_TRUE(face->mesh && !face->mesh->skinned);
    ASSERT_EQ(3u, face->mesh->drawable_vertices.count);
    const float expected[3][3] = {{0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(expected[i][k], face->mesh->drawable_vertices.data[i].position[k]) << i;
}

// Schema conventions: the common profile's techniques, colours and opacity, and images wherever
// the schema lets a document declare them. One submesh per material, in the fixture's order.
TEST(ColladaMaterials, SchemaCommonProfileGivesColoursShininessOpacityAndImages) {
    const std::string wood = SOURCE_DIR "/tests/fixtures/collada-wood.png";
    const std::string missing = SOURCE_DIR "/tests/fixtures/textures/not-there.png";
    const struct {
        const char *what;
        float diffuse[4], specular, emission_blue, shininess; // shininess -1: none given
        float opacity;
        std::string texture; // "" for none
        bool readable;
    } cases[] = {
        {"lambert colour", {0.8f, 0.2f, 0.1f, 1}, 0, 0, -1, 1, "", false},
        {"blinn, image and parameters at effect scope", {1, 1, 1, 1}, 0.5f, 0, 40, 1, wood, true},
        {"phong, init_planar, image in the profile", {1, 1, 1, 1}, 0.25f, 0, 16, 1, wood, true},
        {"constant: its emission alone", {0, 0, 0, 1}, 0, 1, -1, 1, "", false},
        {"a missing image: named, drawn untextured", {1, 1, 1, 1}, 0, 0, -1, 1, missing, false},
        {"A_ONE white, transparency 0: drawn opaque", {0.3f, 0.3f, 0.3f, 1}, 0, 0, -1, 1, "", false},
        {"RGB_ZERO: 1 - 0.5 x luminance 0.5", {1, 1, 1, 1}, 0, 0, -1, 0.75f, "", false},
    };
    MODEL3D root;
    std::vector<std::string> log;
    log_set_hook([&](const std::string &line) { log.push_back(line); });
    const MODEL3D *shapes = import_fixture(&root, "collada-common-profile.dae", COLLADA_CONVENTIONS::SCHEMA);
    log_set_hook(nullptr);
    ASSERT_NE(nullptr, shapes);
    const SUBMESH *part = shapes->mesh->submeshes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(nullptr, part);
        const MATERIAL *m = part->material;
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.diffuse[i], m->diffuse[i]) << i;
        EXPECT_FLOAT_EQ(c.specular, m->specular[0]);
        EXPECT_FLOAT_EQ(c.emission_blue, m->emission[2]);
        EXPECT_EQ(c.shininess >= 0, m->present[3]);
        if (c.shininess >= 0) {
            EXPECT_FLOAT_EQ(c.shininess, m->shininess);
        }
        EXPECT_FLOAT_EQ(c.opacity, m->transparency);
        ASSERT_EQ(c.texture.empty() ? 0 : 1, m->texture_count);
        if (!c.texture.empty()) {
            EXPECT_EQ(c.texture, m->textures[0]->full_path);
            EXPECT_EQ(c.readable, texture_readable(m->textures[0]));
        }
        part = part->next;
    }
    // One line for the material its exporter left fully transparent (as it is read); one for the
    // missing image, naming it (once the document has been read).
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("material \"clear\" is fully transparent")) << log[0];
    EXPECT_NE(std::string::npos, log[0].find("drawn opaque")) << log[0];
    EXPECT_NE(std::string::npos, log[1].find("texture \"textures/not-there.png\" not found (looked for " + missing))
        << log[1];
}

// Schema conventions: opacity from transparent and transparency alone (the fixture's table).
TEST(ColladaMaterials, SchemaOpacityIgnoresTheDiffuseAlpha) {
    const struct {
        const char *material;
        float opacity;
        const char *warning; // "" for none
    } cases[] = {
        {"alpha0", 1, ""},
        {"whiteaone", 1, "drawn opaque"},
        {"halfalpha", 0.5f, ""},
        {"blackaone", 0, "(transparent and transparency give opacity 0)"},
        {"whitergbzero", 0, "(transparent and transparency give opacity 0)"},
        {"quarter", 0.25f, ""},
    };
    MODEL3D root;
    IMPORT_REPORT report;
    const MODEL3D *shapes = import_fixture(&root, "collada-opacity.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, shapes);
    const SUBMESH *part = shapes->mesh->submeshes;
    std::vector<std::string> warnings;
    for (const IMPORT_WARNING &warning : report.warnings)
        for (const std::string &name : warning.names) warnings.push_back(name + " " + warning.text);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.material);
        ASSERT_NE(nullptr, part);
        EXPECT_FLOAT_EQ(1, part->material->diffuse[3]);
        EXPECT_FLOAT_EQ(c.opacity, part->material->transparency);
        const std::string quoted = std::string("\"") + c.material + "\"";
        const auto said = std::find_if(warnings.begin(), warnings.end(),
                                       [&](const std::string &w) { return w.rfind(quoted, 0) == 0; });
        EXPECT_EQ(*c.warning != 0, said != warnings.end());
        if (*c.warning && said != warnings.end()) {
            EXPECT_NE(std::string::npos, said->find(c.warning)) << *said;
        }
        part = part->next;
    }
}

// Schema conventions: the smaller habits of real exporters (the fixture's table).
TEST(ColladaMaterials, SchemaSmallerExporterHabits) {
    MODEL3D root;
    IMPORT_REPORT report;
    const MODEL3D *looking = import_fixture(&root, "collada-small-faults.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, looking);
    EXPECT_TRUE(report.warnings.empty());
    expect_matrix(translation(0, 0, 5), looking->local_matrix);
    const struct {
        int node, submesh;
        float shininess, specular;
        int32_t cull_mode;
    } cases[] = {
        {1, 0, 64, 0.5f, CULL_BACK}, // glossy
        {1, 1, 20, 0, CULL_NONE},    // maxsided: phong's default specular is black
        {1, 2, 0, 0, CULL_NONE},     // earthsided: lambert has no highlight
        {2, 0, 64, 0.5f, CULL_BACK}, // single: the one material bound
        {3, 0, 64, 0.5f, CULL_NONE}, // mayasided
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.node << " " << c.submesh);
        const MODEL3D *model = IMPORTED::nth(&root, c.node);
        ASSERT_NE(nullptr, model);
        ASSERT_NE(nullptr, model->mesh);
        const SUBMESH *part = model->mesh->submeshes;
        for (int i = 0; i < c.submesh && part; i++) part = part->next;
        ASSERT_NE(nullptr, part);
        EXPECT_FLOAT_EQ(c.shininess, part->material->shininess);
        EXPECT_FLOAT_EQ(c.specular, part->material->specular[0]);
        EXPECT_EQ(c.cull_mode, part->material->cull_mode);
    }
    const MODEL3D *set = IMPORTED::nth(&root, 4);
    ASSERT_NE(nullptr, set);
    const MATERIAL *textured = set->mesh->submeshes->material;
    ASSERT_EQ(1, textured->texture_count);
    EXPECT_EQ(SOURCE_DIR "/tests/fixtures/collada-wood.png", textured->textures[0]->full_path);
}

// Schema conventions: of two texture coordinate sets, the one the instance binds to the name its
// material's texture gives (set 1: (0 0) (1 0) (0 1)), else the lowest (set 0: every corner at
// (0.25 0.75)); the engine keeps v turned over, 1 - v.
TEST(ColladaMaterials, SchemaTheBoundTextureCoordinateSetIsRead) {
    const struct {
        const char *node;
        float uv[3][2];
    } cases[] = {
        {"light-mapped", {{0, 1}, {1, 1}, {0, 0}}},
        {"plain", {{0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.25f}}},
    };
    MODEL3D root;
    ASSERT_NE(nullptr, import_fixture(&root, "collada-uv-sets.dae", COLLADA_CONVENTIONS::SCHEMA));
    const ACTOR *child = root.children;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        ASSERT_NE(nullptr, child);
        const MESH *mesh = static_cast<const MODEL3D *>(child)->mesh;
        child = child->next;
        ASSERT_TRUE(mesh && mesh->drawable_vertices.count == 3);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(c.uv[i][0], mesh->drawable_vertices.data[i].uv0[0]) << i;
            EXPECT_FLOAT_EQ(c.uv[i][1], mesh->drawable_vertices.data[i].uv0[1]) << i;
        }
    }
}

TEST(ColladaMaterials, SubmeshesBindTheirOwnMaterials) {
    DOCUMENT doc;
    doc.effects = effect("e1", "", blinn(emission_transparency("0 0 0 1", "0.25"))) +
                  effect("e2", "", blinn(emission_transparency("0 0 0 1", "0.75")));
    doc.materials = material("m1", "e1") + material("m2", "e2");
    doc.geometries = geometry("g", source("g-POSITION", "0 0 0  1 0 0  0 1 0") + VERTICES + triangles("0 1 2", 1, "a") +
                                       triangles("2 1 0", 1, "b"));
    doc.nodes = node("n", instance_geometry("#g", "<bind_material><technique_common>"
                                                  "<instance_material symbol=\"b\" target=\"#m2\"/>"
                                                  "<instance_material symbol=\"a\" target=\"#m1\"/>"
                                                  "</technique_common></bind_material>"));
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    SUBMESH *first = imported.child(0)->mesh->submeshes;
    EXPECT_FLOAT_EQ(0.25f, first->material->transparency);
    EXPECT_FLOAT_EQ(0.75f, first->next->material->transparency);
}

// ---------------------------------------------------------------- skin controllers

struct SKIN {
    std::string joints = "root child";
    int joint_count = -1; // the Name_array count attribute; -1: the number of names
    std::string inverse_binds = "1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1   1 0 0 -1  0 1 0 0  0 0 1 0  0 0 0 1";
    std::string weights = "1 0.5";
    std::string vcount = "1 2 0";
    std::string v = "0 0  0 1 1 1";
    std::string bind_shape = "<bind_shape_matrix>1 0 0 0  0 1 0 0  0 0 1 5  0 0 0 1</bind_shape_matrix>";
    std::string skeletons = "<skeleton>#root</skeleton>";
    const char *joint_param = "JOINT", *matrix_param = "TRANSFORM", *weight_param = "WEIGHT";
    bool joint_ids = false; // an IDREF_array of node ids instead of a Name_array of sids
    std::string joint_nodes =
        node("root",
             "<translate>0 1 0</translate>" +
                 node("child", "<matrix>1 0 0 2  0 1 0 0  0 0 1 0  0 0 0 1</matrix>", " type=\"JOINT\""),
             " type=\"JOINT\"");

    DOCUMENT document() const {
        DOCUMENT doc;
        doc.geometries = triangle_geometry();
        std::string joint_source = name_source("ctrl-joints", joints, joint_param, joint_count);
        if (joint_ids) {
            joint_source.replace(joint_source.find("Name_array"), 10, "IDREF_array");
            joint_source.replace(joint_source.find("/Name_array"), 11, "/IDREF_array");
        }
        doc.controllers = "<controller id=\"ctrl\"><skin source=\"#g\">" + bind_shape + joint_source +
                          weight_source("ctrl-binds", inverse_binds, matrix_param, 16) +
                          weight_source("ctrl-weights", weights, weight_param) +
                          "<joints><input semantic=\"JOINT\" source=\"#ctrl-joints\"/>"
                          "<input semantic=\"INV_BIND_MATRIX\" source=\"#ctrl-binds\"/></joints>"
                          "<vertex_weights count=\"" +
                          std::to_string(token_count(vcount)) +
                          "\">"
                          "<input semantic=\"JOINT\" source=\"#ctrl-joints\" offset=\"0\"/>"
                          "<input semantic=\"WEIGHT\" source=\"#ctrl-weights\" offset=\"1\"/>"
                          "<vcount>" +
                          vcount + "</vcount><v>" + v + "</v></vertex_weights></skin></controller>";
        doc.nodes = joint_nodes + node("skinned", "<translate>9 9 9</translate><instance_controller url=\"#ctrl\">" +
                                                      skeletons + "</instance_controller>");
        return doc;
    }
};

MODEL3D *skinned_model(const IMPORTED &imported) {
    for (ACTOR *a = imported.root->children; a; a = a->next)
        if (static_cast<MODEL3D *>(a)->mesh && static_cast<MODEL3D *>(a)->mesh->skinned)
            return static_cast<MODEL3D *>(a);
    return nullptr;
}

TEST(ColladaSkins, SkeletonJointsAndBindMatricesComeFromTheSkinAndTheJointNodes) {
    IMPORTED imported = import_document(SKIN().document());
    ASSERT_TRUE(imported.ok) << (imported.log.empty() ? "" : imported.log[0]);
    ASSERT_EQ(1, imported.root->child_count); // the joint nodes hold no instance: no model of their own
    MODEL3D *model = skinned_model(imported);
    ASSERT_NE(nullptr, model);
    // A top-level controller node turns by a quarter turn about x even in a Y-up document; its own
    // transform elements are not read.
    expect_matrix(from_rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}), model->local_matrix);

    SKELETON *skeleton = model->skeleton;
    ASSERT_NE(nullptr, skeleton);
    ASSERT_EQ(2u, skeleton->joint_count);
    ASSERT_EQ(1, skeleton->root_count);
    expect_matrix(translation(0, 0, 5), skeleton->bind_shape_matrix);
    JOINT *root = skeleton->roots->joint;
    ASSERT_EQ(skeleton->joints[0], root);
    EXPECT_EQ("root", root->name);
    EXPECT_EQ(0, root->index);
    expect_matrix(translation(0, 1, 0), root->rest_matrix);
    JOINT *child = root->first_child;
    ASSERT_EQ(skeleton->joints[1], child);
    EXPECT_EQ("child", child->name);
    EXPECT_EQ(root, child->parent);
    expect_matrix(translation(2, 0, 0), child->rest_matrix);
    expect_matrix(translation(-1, 0, 0), child->inverse_bind_matrix);
    EXPECT_EQ(1.0f, child->inverse_bind_rotation[0]);
    EXPECT_EQ(0.0f, child->inverse_bind_rotation[3]);

    MESH *mesh = model->mesh;
    EXPECT_EQ(BUFFER_USAGE_DYNAMIC, mesh->drawable_vertices.usage); // rewritten by CPU skinning
    ASSERT_EQ(3u, mesh->bind_vertices.count);
    EXPECT_EQ(0, memcmp(mesh->bind_vertices.data, mesh->drawable_vertices.data, 3 * sizeof(VERTEX)));
}

struct INFLUENCES {
    float joints[4];
    float weights[4];
};

void expect_influences(const INFLUENCES &expected, const VERTEX &vertex, const char *what) {
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(expected.joints[k], vertex.joint_indices[k]) << what << " joint " << k;
        EXPECT_FLOAT_EQ(expected.weights[k], vertex.joint_weights[k]) << what << " weight " << k;
    }
}

TEST(ColladaSkins, TheFourStrongestInfluencesAreKeptWithoutRenormalising) {
    SKIN skin;
    skin.joints = "j0 j1 j2 j3 j4 j5 j6 j7";
    skin.inverse_binds = "";
    skin.weights = "0.5 0.3 0.1 0.06 0.04 0.4 0.4 1 -0.5";
    // vertex 0: five influences; vertex 1: a tie and a negative weight; vertex 2: none
    skin.vcount = "5 3 0";
    skin.v = "2 0  7 1  1 2  4 3  5 4   3 5  6 6  0 8";
    IMPORTED imported = import_document(skin.document());
    ASSERT_TRUE(imported.ok) << (imported.log.empty() ? "" : imported.log[0]);
    const VERTEX *v = skinned_model(imported)->mesh->drawable_vertices.data;
    expect_influences({{2, 7, 1, 4}, {0.5f, 0.3f, 0.1f, 0.06f}}, v[0], "five influences");
    expect_influences({{3, 6, 0, 0}, {0.4f, 0.4f, 0, 0}}, v[1], "tie keeps document order, negative weight is 0");
    expect_influences({{0, 0, 0, 0}, {1, 0, 0, 0}}, v[2], "vcount 0");
}

TEST(ColladaSkins, OneInfluenceAndTheBindShapeReference) {
    SKIN skin;
    skin.vcount = "1 1 1";
    skin.v = "1 0  -1 0  0 1";
    IMPORTED imported = import_document(skin.document());
    ASSERT_TRUE(imported.ok);
    const VERTEX *v = skinned_model(imported)->mesh->drawable_vertices.data;
    expect_influences({{1, 0, 0, 0}, {1, 0, 0, 0}}, v[0], "joint 1");
    expect_influences({{-1, 0, 0, 0}, {1, 0, 0, 0}}, v[1], "bind shape");
}

TEST(ColladaSkins, JointListsAndSidsThatDoNotMatchAreHandled) {
    // The list names four joints but says ten: the table has the four.
    SKIN longer;
    longer.joints = "root child x y";
    longer.joint_count = 10;
    IMPORTED imported = import_document(longer.document());
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(4u, skinned_model(imported)->skeleton->joint_count);
    EXPECT_EQ(nullptr, skinned_model(imported)->skeleton->joints[3]);

    // A joint whose sid the list does not hold gets no joint, nor do the joints below it.
    SKIN unlisted;
    unlisted.joints = "child";
    unlisted.vcount = "1 1 1";
    unlisted.v = "0 0  0 0  0 0";
    imported = import_document(unlisted.document());
    ASSERT_TRUE(imported.ok);
    SKELETON *skeleton = skinned_model(imported)->skeleton;
    ASSERT_EQ(1u, skeleton->joint_count);
    EXPECT_EQ(nullptr, skeleton->joints[0]);
    EXPECT_EQ(0, skeleton->root_count);

    // Two skeleton elements reaching the same joints add them once.
    SKIN twice;
    twice.skeletons = "<skeleton>#root</skeleton><skeleton>#child</skeleton>";
    imported = import_document(twice.document());
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(1, skinned_model(imported)->skeleton->root_count);
}

// modo names its parameters otherwise; the inputs say which source is which. An IDREF_array names
// the joint nodes by id (here ids differ from sids).
TEST(ColladaSkins, SourcesComeThroughTheInputsAndJointsMayBeNodeIds) {
    SKIN modo;
    modo.joint_param = "name";
    modo.matrix_param = "TRANSFORM_MATRIX";
    modo.weight_param = "W";
    SKIN ids;
    ids.joint_ids = true;
    ids.joints = "root-id child-id";
    ids.joint_nodes = "<node id=\"root-id\" sid=\"j0\" type=\"JOINT\"><translate>0 1 0</translate>"
                      "<node id=\"child-id\" sid=\"j1\" type=\"JOINT\"/></node>";
    ids.skeletons = "<skeleton>#root-id</skeleton>";
    for (const SKIN &skin : {modo, ids}) {
        IMPORTED imported = import_document(skin.document());
        ASSERT_TRUE(imported.ok);
        EXPECT_TRUE(imported.log.empty()) << imported.log[0];
        const MODEL3D *model = skinned_model(imported);
        ASSERT_NE(nullptr, model->skeleton);
        ASSERT_EQ(2u, model->skeleton->joint_count);
        ASSERT_NE(nullptr, model->skeleton->joints[1]);
        EXPECT_EQ(model->skeleton->joints[0], model->skeleton->joints[1]->parent);
        EXPECT_EQ(-1.0f, model->skeleton->joints[1]->inverse_bind_matrix[12]);
        const VERTEX &vertex = model->mesh->drawable_vertices.data[1]; // (joint 0, 0.5) (joint 1, 0.5)
        EXPECT_EQ(1.0f, vertex.joint_indices[1]);
        EXPECT_EQ(0.5f, vertex.joint_weights[0]);
        EXPECT_EQ(0.5f, vertex.joint_weights[1]);
    }
}

// Without a WEIGHT input the weight is still the tuple's second entry, and v is read in pairs.
TEST(ColladaSkins, VertexWeightsWithoutAWeightInputReadPairs) {
    std::string text = SKIN().document().text();
    const std::string weight_input = "<input semantic=\"WEIGHT\" source=\"#ctrl-weights\" offset=\"1\"/>";
    text.erase(text.find(weight_input), weight_input.size());
    IMPORTED imported = import_text(text);
    ASSERT_TRUE(imported.ok);
    const VERTEX &vertex = skinned_model(imported)->mesh->drawable_vertices.data[1];
    EXPECT_EQ(1.0f, vertex.joint_indices[1]);
    EXPECT_EQ(0.5f, vertex.joint_weights[0]);
    EXPECT_EQ(0.5f, vertex.joint_weights[1]);
}

// A faulty influence is passed over: a vertex left without weight is bound wholly to joint 0.
TEST(ColladaSkins, FaultyInfluencesAreSkippedWithAWarning) {
    struct CASE {
        const char *vcount, *v, *warning;
        uint32_t vertex; // the one losing its influence
    } cases[] = {
        {"1 1 1", "0 0  2 0  1 1", "names joint 2 of 2", 1},
        {"1 1 1", "0 0  1 7  1 1", "names weight 7 of 2", 1},
        {"1 1 5", "0 0  1 1  1 1", "needs more influences", 99}, // vertex 2 keeps the one v holds
        {"1 1", "0 0  1 1", "covers 2 vertices", 2},
    };
    for (const CASE &c : cases) {
        SKIN skin;
        skin.vcount = c.vcount;
        skin.v = c.v;
        IMPORTED imported = import_document(skin.document());
        EXPECT_TRUE(imported.ok) << c.warning;
        ASSERT_EQ(1u, imported.log.size()) << c.warning;
        EXPECT_NE(std::string::npos, imported.log[0].find(c.warning)) << imported.log[0];
        const VERTEX *vertices = skinned_model(imported)->mesh->drawable_vertices.data;
        for (uint32_t i = 0; i < 3; i++) {
            // Read influences: vertex 0 (joint 0, 1), vertices 1 and 2 (joint 1, 0.5).
            const float joint = i == c.vertex || i == 0 ? 0.0f : 1.0f, weight = i == c.vertex || i == 0 ? 1.0f : 0.5f;
            EXPECT_EQ(joint, vertices[i].joint_indices[0]) << c.warning << " vertex " << i;
            EXPECT_EQ(weight, vertices[i].joint_weights[0]) << c.warning << " vertex " << i;
            EXPECT_EQ(0.0f, vertices[i].joint_weights[1]) << c.warning << " vertex " << i;
        }
    }
}

TEST(ColladaSkins, TheSkeletonRootIsFoundDepthFirstSubtreesBeforeNodes) {
    // Two nodes carry the id "root": the one inside the other's subtree comes first.
    SKIN skin;
    skin.joints = "inner outer";
    skin.vcount = "1 1 1";
    skin.v = "0 0  0 0  0 0";
    skin.joint_nodes = "<node id=\"root\" sid=\"outer\" type=\"JOINT\">"
                       "<node id=\"root\" sid=\"inner\" type=\"JOINT\"/></node>";
    IMPORTED imported = import_document(skin.document());
    ASSERT_TRUE(imported.ok);
    SKELETON *skeleton = skinned_model(imported)->skeleton;
    ASSERT_EQ(1, skeleton->root_count);
    EXPECT_EQ(0, skeleton->roots->joint->index);
}

// Under the schema's conventions a skeleton element names where the search for the joints begins
// (exporters name the armature above the root joint, or the visual scene) and an instance without
// one, or with one naming nothing, searches the whole scene; a list of sids that misses the joint
// nodes may hold their names. The engine's conventions take the named node as the root joint or
// nothing, and sids only.
TEST(ColladaSkins, SchemaSkeletonsAreSearchedFromTheNodeNamed) {
    const struct {
        COLLADA_CONVENTIONS conventions;
        const char *skeletons;
        bool names; // the joint list holds the nodes' names, not their sids
        int roots;
        const char *warning;
    } cases[] = {
        {COLLADA_CONVENTIONS::SCHEMA, "<skeleton>#armature</skeleton>", false, 1, ""},
        {COLLADA_CONVENTIONS::SCHEMA, "", false, 1, ""},
        {COLLADA_CONVENTIONS::SCHEMA, "<skeleton>#root</skeleton>", false, 1, ""},
        {COLLADA_CONVENTIONS::SCHEMA, "<skeleton>#scene</skeleton>", false, 1, ""},
        {COLLADA_CONVENTIONS::SCHEMA, "<skeleton>#nowhere</skeleton>", false, 1,
         "skeleton \"#nowhere\" names no node of the scene; the joints are looked for in the whole scene"},
        {COLLADA_CONVENTIONS::SCHEMA, "<skeleton>#armature</skeleton>", true, 1, ""},
        {COLLADA_CONVENTIONS::ENGINE, "<skeleton>#armature</skeleton>", false, 0, ""},
        {COLLADA_CONVENTIONS::ENGINE, "", false, 0, ""},
        {COLLADA_CONVENTIONS::ENGINE, "<skeleton>#root</skeleton>", true, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.skeletons + std::string(c.conventions == COLLADA_CONVENTIONS::SCHEMA ? " schema" : " engine") +
                     (c.names ? " names" : ""));
        SKIN skin;
        skin.skeletons = c.skeletons;
        if (c.names) {
            skin.joints = "Hip Knee";
            skin.joint_nodes = "<node id=\"root\" sid=\"j0\" name=\"Hip\" type=\"JOINT\"><translate>0 1 0</translate>"
                               "<node id=\"child\" sid=\"j1\" name=\"Knee\" type=\"JOINT\"/></node>";
        }
        skin.joint_nodes = node("armature", "<translate>0 2 0</translate>" + skin.joint_nodes);
        MODEL3D root;
        model_init(&root, nullptr);
        IMPORT_REPORT report;
        ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, skin.document().text(), c.conventions, 0, &report));
        std::string warnings;
        for (const IMPORT_WARNING &warning : report.warnings) warnings += warning.text;
        EXPECT_EQ(c.warning, warnings);
        const MODEL3D *model = static_cast<MODEL3D *>(root.children);
        ASSERT_NE(nullptr, model->mesh);
        if (!c.roots) {
            EXPECT_TRUE(!model->skeleton || model->skeleton->root_count == 0);
            continue;
        }
        ASSERT_NE(nullptr, model->skeleton);
        ASSERT_EQ(c.roots, model->skeleton->root_count);
        const JOINT *joint = model->skeleton->roots->joint;
        ASSERT_EQ(model->skeleton->joints[0], joint);
        EXPECT_EQ("root", joint->name);
        // Seen from the controller node (translate 9 9 9): the armature's 0 2 0, then the joint's 0 1 0.
        expect_matrix(translation(-9, -6, -9), joint->rest_matrix);
        ASSERT_NE(nullptr, joint->first_child);
        EXPECT_EQ(model->skeleton->joints[1], joint->first_child);
    }
}

// ---------------------------------------------------------------- animations

struct CHANNEL {
    std::string target, times, values;
    int stride = 1;
};

// One animation element: its sources, then its samplers, then its channels, as the schema orders them.
std::string animation(const std::vector<CHANNEL> &channels, const std::string &id = "anim") {
    std::string sources, samplers, targets;
    for (size_t i = 0; i < channels.size(); i++) {
        const std::string n = id + std::to_string(i);
        sources += weight_source(n + "-input", channels[i].times, "TIME") +
                   weight_source(n + "-output", channels[i].values, "VALUE", channels[i].stride);
        samplers += "<sampler id=\"" + n + "-sampler\"><input semantic=\"INPUT\" source=\"#" + n +
                    "-input\"/><input semantic=\"OUTPUT\" source=\"#" + n +
                    "-output\"/><input semantic=\"INTERPOLATION\" source=\"#" + n + "-input\"/></sampler>";
        targets += "<channel source=\"#" + n + "-sampler\" target=\"" + channels[i].target + "\"/>";
    }
    return "<animation id=\"" + id + "\">" + sources + samplers + targets + "</animation>";
}

IMPORTED import_animated(const std::string &animations) {
    DOCUMENT doc = SKIN().document();
    doc.animations = animations;
    return import_document(doc);
}

TEST(ColladaAnimations, ARotationChannelGivesOneKeyMatrixPerKey) {
    IMPORTED imported = import_animated(animation({{"root/rotationZ.ANGLE", "0 1", "0 90"}}));
    ASSERT_TRUE(imported.ok);
    MODEL3D *model = skinned_model(imported);
    ANIMATION_PLAYER *player = model->player;
    ASSERT_NE(nullptr, player);
    ASSERT_EQ(2, player->keyframe_count);
    ASSERT_EQ(2, player->joint_count);
    EXPECT_FLOAT_EQ(1.0f / 240, player->step);
    EXPECT_EQ(1u, player->keyframes[1].frame);
    expect_matrix(MATRIX{}, player->keyframes[0].matrices[0]);
    expect_matrix(from_rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), player->keyframes[1].matrices[0]);
    expect_matrix(MATRIX{}, player->keyframes[1].matrices[1]); // an undriven joint's keys stay identity
    EXPECT_TRUE(model->skeleton->joints[0]->animated);
    EXPECT_FALSE(model->skeleton->joints[1]->animated);
}

TEST(ColladaAnimations, ChannelsComposeInDocumentOrder) {
    const CHANNEL translate{"root/translation", "0", "1 2 3", 3};
    const CHANNEL rotate{"root/rotationZ.ANGLE", "0", "90"};
    const CHANNEL scale{"root/scale", "0", "2 2 2", 3};
    struct CASE {
        std::vector<CHANNEL> channels;
        MATRIX expected;
    } cases[] = {
        // Turned a quarter about z, then moved by (1, 2, 3).
        {{translate, rotate}, from_rows({0, 1, 0, 1, -1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1})},
        // Moved by (1, 2, 3), then turned: the move becomes (2, -1, 3).
        {{rotate, translate}, from_rows({0, 1, 0, 2, -1, 0, 0, -1, 0, 0, 1, 3, 0, 0, 0, 1})},
        {{translate, rotate, scale}, from_rows({0, 2, 0, 1, -2, 0, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1})},
        {{translate, {"root/matrix", "0", "1 0 0 4  0 1 0 5  0 0 1 6  0 0 0 1", 16}}, translation(4, 5, 6)},
        {{translate, {"root/visibility", "0", "1"}}, translation(1, 2, 3)},
    };
    for (const CASE &c : cases) {
        IMPORTED imported = import_animated(animation(c.channels));
        ASSERT_TRUE(imported.ok);
        expect_matrix(c.expected, skinned_model(imported)->player->keyframes[0].matrices[0]);
    }
}

TEST(ColladaAnimations, OnlyTheFirstAnimationElementIsRead) {
    IMPORTED imported = import_animated(animation({{"root/translation", "0", "1 0 0", 3}}, "first") +
                                        animation({{"child/translation", "0", "2 0 0", 3}}, "second"));
    ASSERT_TRUE(imported.ok);
    SKELETON *skeleton = skinned_model(imported)->skeleton;
    EXPECT_TRUE(skeleton->joints[0]->animated);
    EXPECT_FALSE(skeleton->joints[1]->animated);
}

TEST(ColladaAnimations, KeyTimesBecomeFrameNumbers) {
    struct CASE {
        const char *times;
        std::vector<uint32_t> frames;
    } cases[] = {
        {"0 1 2 3", {0, 1, 2, 3}}, {"0 0.0333333 0.5 1", {0, 1, 15, 30}}, // seconds, at 30 frames per second
    };
    for (const CASE &c : cases) {
        IMPORTED imported = import_animated(animation({{"root/rotationX.ANGLE", c.times, "0 10 20 30"}}));
        ASSERT_TRUE(imported.ok);
        ANIMATION_PLAYER *player = skinned_model(imported)->player;
        ASSERT_EQ(4, player->keyframe_count);
        for (size_t k = 0; k < 4; k++) EXPECT_EQ(c.frames[k], player->keyframes[k].frame) << c.times << " key " << k;
        expect_matrix(from_rows({1, 0, 0, 0, 0, 0.8660254f, 0.5f, 0, 0, -0.5f, 0.8660254f, 0, 0, 0, 0, 1}),
                      player->keyframes[3].matrices[0]);
    }
}

TEST(ColladaAnimations, LaterChannelsFitTheFirstChannelsKeys) {
    IMPORTED imported = import_animated(
        animation({{"root/rotationY.ANGLE", "0 1", "0 90"}, {"child/translation", "5 6 7", "1 0 0  2 0 0  3 0 0", 3}}));
    ASSERT_TRUE(imported.ok);
    ANIMATION_PLAYER *player = skinned_model(imported)->player;
    ASSERT_EQ(2, player->keyframe_count);
    EXPECT_EQ(5u, player->keyframes[0].frame); // the later channel's times overwrite the first entries
    expect_matrix(translation(2, 0, 0), player->keyframes[1].matrices[1]);
}

TEST(ColladaAnimations, ASamplerWithoutItsSourcesEndsTheAnimationRead) {
    std::string broken = animation({{"root/translation", "0", "1 0 0", 3}, {"child/translation", "0", "2 0 0", 3}});
    const std::string output = "source=\"#anim1-output\"/>";
    broken.replace(broken.find(output), output.size(), "source=\"#missing\"/>");
    IMPORTED imported = import_animated(broken);
    ASSERT_TRUE(imported.ok); // the document still imports, with the keys read so far
    SKELETON *skeleton = skinned_model(imported)->skeleton;
    EXPECT_TRUE(skeleton->joints[0]->animated);
    EXPECT_FALSE(skeleton->joints[1]->animated);
    ASSERT_EQ(1u, imported.log.size());
    EXPECT_NE(std::string::npos, imported.log[0].find("child/translation")) << imported.log[0];
}

TEST(ColladaAnimations, ChannelsOfUnknownJointsAreSkipped) {
    IMPORTED imported = import_animated(animation({{"nobody/translation", "0", "1 0 0", 3}}));
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(nullptr, skinned_model(imported)->player);
}

// A skinned strip of 70 000 vertices: vertex i at (i % 1000, i / 1000, 0), triangles (i, i+1, i+2).
// Vertex i is bound to the root (i % 3 == 0), to the child (1) or to both by half (2). At the
// second key the root, turned a quarter about z, takes the bind-shape (0, 0, 5) along, and the
// child adds its rest (2, 0, 0) less its bind (1, 0, 0): (x, y, z) goes to (y, -x, z + 5), or to
// (y, -x - 1, z + 5) through the child.
TEST(ColladaSkins, MeshesBeyondSixteenBitIndicesAreCutIntoPiecesThatPoseAsTheWhole) {
    constexpr int VERTEX_COUNT = 70000, TRIANGLES = VERTEX_COUNT - 2;
    std::string positions, indices, vcount, v;
    for (int i = 0; i < VERTEX_COUNT; i++) {
        positions += std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0 ";
        vcount += i % 3 == 2 ? "2 " : "1 ";
        v += i % 3 == 0 ? "0 0 " : i % 3 == 1 ? "1 0 " : "0 1 1 1 ";
    }
    for (int i = 0; i < TRIANGLES; i++)
        indices += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " ";
    SKIN skin;
    skin.vcount = vcount;
    skin.v = v;
    skin.skeletons += bind_material("sym", "m"); // a model file holds submeshes with materials
    DOCUMENT doc = skin.document();
    doc.effects = effect("e", "", blinn(""));
    doc.materials = material("m", "e");
    doc.geometries = geometry("g", source("g-POSITION", positions) + VERTICES + triangles(indices, TRIANGLES, "sym"));
    doc.animations = animation({{"root/rotationZ.ANGLE", "0 1", "0 90"}});
    IMPORTED imported = import_document(doc);
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(1u, imported.log.size());
    // The strip has no normals: those made part some of its vertices, so there are more than 70 000.
    EXPECT_NE(std::string::npos, imported.log[0].find(" vertices, more than 16-bit indices address: split"))
        << imported.log[0];

    const auto expect_pieces_pose_as_the_whole = [&](MODEL3D *model, const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(nullptr, model->mesh);
        EXPECT_EQ(nullptr, model->skeleton);
        ASSERT_EQ(2, model->child_count);
        std::vector<int> drawn(TRIANGLES); // times each source triangle is drawn
        for (ACTOR *a = model->children; a; a = a->next) {
            MODEL3D *piece = static_cast<MODEL3D *>(a);
            const MESH *mesh = piece->mesh;
            ASSERT_TRUE(mesh && mesh->skinned && piece->skeleton && piece->player);
            EXPECT_LE(mesh->drawable_vertices.count, MAX_MESH_VERTICES);
            expect_matrix(MATRIX{}, piece->local_matrix);
            ASSERT_EQ(2u, piece->skeleton->joint_count);
            expect_matrix(translation(0, 0, 5), piece->skeleton->bind_shape_matrix);
            expect_matrix(translation(-1, 0, 0), piece->skeleton->joints[1]->inverse_bind_matrix);
            const VERTEX *bind = mesh->bind_vertices.data;
            const auto source_vertex = [&](uint16_t index) {
                return (int)bind[index].position[1] * 1000 + (int)bind[index].position[0];
            };
            const std::vector<uint16_t> list = indices_of(mesh->submeshes);
            for (size_t t = 0; t + 2 < list.size(); t += 3) {
                const int first = source_vertex(list[t]);
                ASSERT_TRUE(first < TRIANGLES && source_vertex(list[t + 1]) == first + 1 &&
                            source_vertex(list[t + 2]) == first + 2);
                drawn[first]++;
            }
            piece->player->time = 1; // the second key
            refresh_pose(piece);
            for (uint32_t k = 0; k < mesh->drawable_vertices.count; k++) {
                const int i = source_vertex((uint16_t)k);
                const float x = bind[k].position[0], y = bind[k].position[1];
                const float through_child = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : 0.5f;
                const float *posed = mesh->drawable_vertices.data[k].position;
                ASSERT_NEAR(y, posed[0], 1e-3f) << "vertex " << i;
                ASSERT_NEAR(-x - through_child, posed[1], 1e-3f) << "vertex " << i;
                ASSERT_NEAR(5.0f, posed[2], 1e-3f) << "vertex " << i;
            }
        }
        EXPECT_EQ(std::vector<int>(TRIANGLES, 1), drawn);
    };
    expect_pieces_pose_as_the_whole(imported.child(0), "imported");

    MODEL3D loaded;
    ASSERT_TRUE(bake_and_load(imported.root.get(), &loaded));
    expect_pieces_pose_as_the_whole(static_cast<MODEL3D *>(loaded.children), "baked and loaded");
}

// Under the schema's conventions a joint channel replaces its element (or number) in the joint's
// transform, whose other elements stay; under the engine's the keys compose onto the identity.
// (Schema: the top-level root joint's keys are then seen from the controller node's translate 9 9 9.)
TEST(ColladaAnimations, SchemaJointChannelsKeepTheJointsOtherTransformElements) {
    const struct {
        COLLADA_CONVENTIONS conventions;
        const char *target, *values;
        MATRIX second_key;
    } cases[] = {
        {COLLADA_CONVENTIONS::SCHEMA, "root/rotationZ.ANGLE", "0 90",
         from_rows({0, -1, 0, -9, 1, 0, 0, -8, 0, 0, 1, -9, 0, 0, 0, 1})},
        {COLLADA_CONVENTIONS::SCHEMA, "root/translate.Y", "0 4", translation(-9, -5, -9)},
        {COLLADA_CONVENTIONS::ENGINE, "root/rotationZ.ANGLE", "0 90",
         from_rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target + std::string(c.conventions == COLLADA_CONVENTIONS::SCHEMA ? " schema" : " engine"));
        SKIN skin;
        skin.joint_nodes =
            node("root",
                 "<translate sid=\"translate\">0 1 0</translate><rotate sid=\"rotationZ\">0 0 1 0</rotate>" +
                     node("child", "", " type=\"JOINT\""),
                 " type=\"JOINT\"");
        DOCUMENT doc = skin.document();
        doc.animations = animation({{c.target, "0 1", c.values}});
        MODEL3D root;
        model_init(&root, nullptr);
        IMPORT_REPORT report;
        ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, doc.text(), c.conventions, 0, &report));
        EXPECT_TRUE(report.warnings.empty());
        const MODEL3D *model = static_cast<MODEL3D *>(root.children);
        ASSERT_NE(nullptr, model->player);
        // Schema: keys 1 s apart sampled 30 a second; engine: the keys as they stand.
        const int keyframes = c.conventions == COLLADA_CONVENTIONS::SCHEMA ? 31 : 2;
        ASSERT_EQ(keyframes, model->player->keyframe_count);
        EXPECT_TRUE(model->skeleton->joints[0]->animated);
        expect_matrix(c.second_key, model->player->keyframes[keyframes - 1].matrices[0]);
    }
}

// Schema conventions: a skinned vertex is joint world x inverse bind x bind shape x vertex, the
// joints placed by the nodes above them (the armature's lift by 2) and the controller node's
// translate 5 5 5 taking no part. In the document's Z-up half metres the bind pose leaves the bind
// shape's lift alone: (1, 0, 1), (0, 1, 1), (0, 0, 2); at the second key "bone" at (1, 0, 2) turns
// them a quarter about z: (1, 0, 1), (0, -1, 1), and (1, -1, 2) for the vertex on "tip", which
// turns with it. Y-up metres: (x, y, z) -> (x, z, -y) / 2. The baked file holds the same.
// Schema conventions: unnamed params read by position never reach past the array: of two inverse
// bind matrices whose one param takes a single number, the array holds the first and one number.
TEST(ColladaSkins, SchemaUnnamedParamsReadOnlyWholeElements) {
    SKIN skin;
    skin.matrix_param = "";
    skin.inverse_binds = "1 0 0 3  0 1 0 0  0 0 1 0  0 0 0 1   7";
    std::string text = skin.document().text();
    const std::string counted = "count=\"1\" stride=\"16\"";
    ASSERT_NE(std::string::npos, text.find(counted));
    text.replace(text.find(counted), counted.size(), "count=\"2\" stride=\"16\"");
    MODEL3D root;
    model_init(&root, nullptr);
    IMPORT_REPORT report;
    log_set_hook([](const std::string &) {});
    ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, text, COLLADA_CONVENTIONS::SCHEMA, 0, &report));
    log_set_hook(nullptr);
    const SKELETON *skeleton = static_cast<MODEL3D *>(root.children)->skeleton;
    ASSERT_NE(nullptr, skeleton);
    expect_matrix(translation(3, 0, 0), skeleton->joints[0]->inverse_bind_matrix);
    expect_matrix(MATRIX{}, skeleton->joints[1]->inverse_bind_matrix);
    ASSERT_EQ(1u, report.warnings.size());
    EXPECT_NE(std::string::npos, report.warnings[0].text.find("accessor count 2, the array holds 1"))
        << report.warnings[0].text;
}

// Schema conventions: a morph of a skin blends the skin's source, which the skin then deforms.
TEST(ColladaSkins, SchemaAMorphOfASkinIsBlendedThenSkinned) {
    MODEL3D root;
    IMPORT_REPORT report;
    MODEL3D *figure = import_fixture(&root, "collada-morph-of-skin.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, figure);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_TRUE(figure->mesh && figure->skeleton);
    EXPECT_TRUE(figure->mesh->skinned);
    refresh_pose(figure);
    const VEC3 expected[3] = {{2, 0, 0.5f}, {3, 0, 0.5f}, {2, 1, 0.5f}};
    ASSERT_EQ(3u, figure->mesh->drawable_vertices.count);
    for (int i = 0; i < 3; i++) {
        const float *p = figure->mesh->drawable_vertices.data[i].position;
        expect_point(expected[i], transform_point(figure->local_matrix, p[0], p[1], p[2]));
    }
}

TEST(ColladaSkins, SchemaSkinnedVerticesArePlacedByTheirJointsAndTheNodesAboveThem) {
    const struct {
        const char *pose;
        float time; // of the player; -1: the rest pose, without the player
        VEC3 expected[3];
    } cases[] = {
        {"rest", -1, {{0.5f, 0.5f, 0}, {0, 0.5f, -0.5f}, {0, 1, 0}}},
        {"first key", 0, {{0.5f, 0.5f, 0}, {0, 0.5f, -0.5f}, {0, 1, 0}}},
        {"second key", 1, {{0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}, {0.5f, 1, 0.5f}}},
    };
    MODEL3D root, loaded;
    IMPORT_REPORT report;
    MODEL3D *figure = import_fixture(&root, "collada-placed-skeleton.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, figure);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_TRUE(bake_and_load(&root, &loaded));
    // The file keeps the players' step: one loop lasts the document's 1 s (90 updates).
    EXPECT_FLOAT_EQ(1.0f / 90, figure->player->step);
    ASSERT_NE(nullptr, static_cast<MODEL3D *>(loaded.children)->player);
    EXPECT_FLOAT_EQ(1.0f / 90, static_cast<MODEL3D *>(loaded.children)->player->step);
    for (MODEL3D *model : {figure, static_cast<MODEL3D *>(loaded.children)}) {
        SCOPED_TRACE(model == figure ? "imported" : "baked and loaded");
        ASSERT_TRUE(model->mesh && model->skeleton && model->player);
        ASSERT_EQ(3u, model->mesh->drawable_vertices.count);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.pose);
            ANIMATION_PLAYER *player = model->player;
            if (c.time < 0)
                model->player = nullptr;
            else
                player->time = c.time;
            refresh_pose(model);
            model->player = player;
            for (int i = 0; i < 3; i++) {
                const float *p = model->mesh->drawable_vertices.data[i].position;
                const float point[4] = {p[0], p[1], p[2], 1};
                float world[4];
                mat_transform(model->local_matrix, point, world); // the model is the root's child
                EXPECT_NEAR(c.expected[i].x, world[0], 1e-5f) << "vertex " << i;
                EXPECT_NEAR(c.expected[i].y, world[1], 1e-5f) << "vertex " << i;
                EXPECT_NEAR(c.expected[i].z, world[2], 1e-5f) << "vertex " << i;
            }
        }
    }
}

// The node is translate (x from the keys, 2, 3), then rotate about z by the keyed angle (right
// hand: a quarter turn takes x to y), then the keyed matrix (its second and last key lifts z by 2).
const MATRIX ANIMATED_NODE_KEYS[3] = {
    translation(1, 2, 3),
    from_rows({0, -1, 0, 5, 1, 0, 0, 2, 0, 0, 1, 5, 0, 0, 0, 1}),
    from_rows({-1, 0, 0, -1, 0, -1, 0, 2, 0, 0, 1, 5, 0, 0, 0, 1}),
};

TEST(ColladaAnimations, SchemaChannelsOfANodeKeyItsLocalMatrix) {
    MODEL3D root;
    IMPORT_REPORT report;
    const MODEL3D *prop = import_fixture(&root, "collada-animated-node.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, prop);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_NE(nullptr, prop->player);
    EXPECT_EQ(nullptr, prop->skeleton);
    // Keys at 0, 1 and 2 s: 30 keyframes a second, the keys on keyframes 0, 30 and 60; one loop
    // of 2 s is 180 steps.
    ASSERT_EQ(61, prop->player->keyframe_count);
    EXPECT_FLOAT_EQ(1.0f / 180, prop->player->step);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const KEYFRAME &keyframe = prop->player->keyframes[30 * k];
        EXPECT_EQ((uint32_t)(30 * k), keyframe.frame);
        ASSERT_EQ(1, keyframe.joint_count);
        expect_matrix(ANIMATED_NODE_KEYS[k], keyframe.matrices[0]);
    }
    // Halfway to the second key (0.5 s): x 3, a turn of 45 degrees, the matrix's z lift 1.
    const float h = std::sqrt(0.5f);
    expect_matrix(from_rows({h, -h, 0, 3, h, h, 0, 2, 0, 0, 1, 4, 0, 0, 0, 1}),
                  prop->player->keyframes[15].matrices[0]);
    expect_matrix(ANIMATED_NODE_KEYS[0], prop->local_matrix); // the first pose before any step
}

// Schema conventions: accessors whose one param has no name are read by position. Keys at 0 and
// 1 s: keyframes 0 and 30.
TEST(ColladaAnimations, SchemaUnnamedParamsAreReadByPosition) {
    MODEL3D root;
    IMPORT_REPORT report;
    MODEL3D *prop = import_fixture(&root, "collada-unnamed-params.dae", COLLADA_CONVENTIONS::SCHEMA, &report);
    ASSERT_NE(nullptr, prop);
    EXPECT_TRUE(report.warnings.empty());
    const MODEL3D *lifted = IMPORTED::nth(&root, 1), *skinned = IMPORTED::nth(&root, 2);
    ASSERT_NE(nullptr, skinned);
    struct CASE {
        const MODEL3D *model;
        int keyframe;
        MATRIX expected;
    } cases[] = {
        {prop, 0, MATRIX{}},
        {prop, 30, from_rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}, // x turned onto y
        {lifted, 0, MATRIX{}},                                                    // bottom row 0 0 0 0 read as 0 0 0 1
        {lifted, 30, translation(4, 5, 6)},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.keyframe);
        ASSERT_NE(nullptr, c.model->player);
        ASSERT_EQ(31, c.model->player->keyframe_count);
        expect_matrix(c.expected, c.model->player->keyframes[c.keyframe].matrices[0]);
    }
    ASSERT_NE(nullptr, skinned->skeleton);
    ASSERT_NE(nullptr, skinned->skeleton->joints[0]);
    expect_matrix(translation(-1, 0, 0), skinned->skeleton->joints[0]->inverse_bind_matrix);
    const VERTEXBUFFER &vertices = skinned->mesh->bind_vertices;
    ASSERT_EQ(3u, vertices.count);
    for (uint32_t v = 0; v < vertices.count; v++) EXPECT_EQ(1.0f, vertices.data[v].joint_weights[0]) << v;
}

// Schema conventions: every channel sampled at the document's times with its own interpolation.
// Keys span 1 s: 31 keyframes (keyframe k at k/30 s), a loop of 90 updates. Values by hand at
// 0.2, 0.5 and 0.8 s: two keys 0 and 360 degrees turn 72, 180, 288; a BEZIER from 0 to 2 with
// control points (1/3, 0) and (2/3, 2) is 2(3s² - 2s³): 0.208, 1, 1.792; STEP holds 0, 1, 1;
// two single-number matrix channels with samplers of their own, x from 0 to 4 over 1 s and y
// from 0 to 2 over 0.5 s, make one matrix: (0.8, 0.8), (2, 2), (3.2, 2).
TEST(ColladaAnimations, SchemaChannelsAreSampledWithTheirInterpolation) {
    const auto turn = [](float degrees) {
        const float c = std::cos(degrees * (float)M_PI / 180), s = std::sin(degrees * (float)M_PI / 180);
        return from_rows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    };
    const int KEYFRAMES[3] = {6, 15, 24};
    const struct {
        const char *node;
        MATRIX expected[3];
    } cases[] = {
        {"two keys make a whole turn", {turn(72), turn(180), turn(288)}},
        {"bezier", {translation(0.208f, 0, 0), translation(1, 0, 0), translation(1.792f, 0, 0)}},
        {"step", {translation(0, 0, 0), translation(0, 1, 0), translation(0, 1, 0)}},
        {"matrix members", {translation(0.8f, 0.8f, 0), translation(2, 2, 0), translation(3.2f, 2, 0)}},
    };
    MODEL3D root;
    IMPORT_REPORT report;
    ASSERT_NE(nullptr, import_fixture(&root, "collada-interpolations.dae", COLLADA_CONVENTIONS::SCHEMA, &report));
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ((int)std::size(cases), root.child_count);
    const ACTOR *child = root.children;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        const MODEL3D *model = static_cast<const MODEL3D *>(child);
        child = child->next;
        ASSERT_NE(nullptr, model->player);
        ASSERT_EQ(31, model->player->keyframe_count);
        EXPECT_FLOAT_EQ(1.0f / 90, model->player->step);
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(KEYFRAMES[i]);
            expect_matrix(c.expected[i], model->player->keyframes[KEYFRAMES[i]].matrices[0], 1e-4f);
        }
    }
}

// Schema conventions: a document with clips plays one: its animations only, from its start to its
// end. "spin" turns from 0 to 180 degrees over its 1 s (of a 2 s whole turn); the second clip,
// named by its id, slides x from 2 to 4; one past the last plays nothing.
TEST(ColladaAnimations, SchemaClipsPlayTheirAnimationsOverTheirTimes) {
    const struct {
        int clip;
        bool turner, slider;
        MATRIX first, last;
    } cases[] = {
        {0, true, false, MATRIX{}, from_rows({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {1, false, true, translation(2, 0, 0), translation(4, 0, 0)},
        {2, false, false, MATRIX{}, MATRIX{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clip);
        MODEL3D root;
        model_init(&root, nullptr);
        IMPORT_REPORT report;
        ASSERT_TRUE(import_collada_scene(&root, SOURCE_DIR "/tests/fixtures/collada-clips.dae",
                                         COLLADA_CONVENTIONS::SCHEMA, c.clip, &report));
        ASSERT_EQ(2u, report.clips.size());
        EXPECT_EQ("spin", report.clips[0].name);
        EXPECT_EQ("slide-clip", report.clips[1].name);
        EXPECT_FLOAT_EQ(1, report.clips[1].duration);
        const MODEL3D *turner = static_cast<const MODEL3D *>(root.children);
        const MODEL3D *slider = static_cast<const MODEL3D *>(turner->next);
        EXPECT_EQ(c.turner, turner->player != nullptr);
        EXPECT_EQ(c.slider, slider->player != nullptr);
        const MODEL3D *played = c.turner ? turner : c.slider ? slider : nullptr;
        if (!played) continue;
        ASSERT_EQ(31, played->player->keyframe_count);
        EXPECT_FLOAT_EQ(1.0f / 90, played->player->step);
        expect_matrix(c.first, played->player->keyframes[0].matrices[0]);
        expect_matrix(c.last, played->player->keyframes[30].matrices[0]);
    }
}

TEST(ColladaAnimations, AnimatedNodesPlayWholeKeyframesAndWrap) {
    MODEL3D root;
    MODEL3D *prop = import_fixture(&root, "collada-animated-node.dae", COLLADA_CONVENTIONS::SCHEMA);
    ASSERT_NE(nullptr, prop);
    // Time moves 1/180 a step (2 s a loop); with 61 keyframes the keyframe is floor(60 * time),
    // so key k (keyframe 30k) shows from step 90k on.
    const struct {
        int steps; // in total
        int key;
        bool wrapped;
    } cases[] = {{1, 0, false}, {91, 1, false}, {182, 0, true}};
    int done = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps);
        for (; done < c.steps; done++) model_step(&root);
        EXPECT_EQ(&prop->player->keyframes[30 * c.key], prop->last_keyframe);
        EXPECT_EQ(c.wrapped, prop->player->wrapped);
        expect_matrix(ANIMATED_NODE_KEYS[c.key], prop->local_matrix);
    }
}

TEST(ColladaAnimations, EngineConventionsLeaveNodesUnanimated) {
    MODEL3D root;
    const MODEL3D *prop = import_fixture(&root, "collada-animated-node.dae", COLLADA_CONVENTIONS::ENGINE);
    ASSERT_NE(nullptr, prop);
    EXPECT_EQ(nullptr, prop->player);
    expect_matrix(from_rows({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}), prop->local_matrix); // its matrix
}

TEST(ColladaAnimations, NodeChannelMembersReplaceOneNumber) {
    // One number of a matrix by (column)(row), the x, y, z translation being (3)(0), (3)(1), (3)(2),
    // and a vector's by index.
    const struct {
        const char *target;
        const char *element;
        const char *key;
        MATRIX expected;
    } cases[] = {
        {"n/m(3)(1)", "<matrix sid=\"m\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>", "7", translation(0, 7, 0)},
        {"n/t(2)", "<translate sid=\"t\">1 2 3</translate>", "7", translation(1, 2, 7)},
        {"n/t.Y", "<translate sid=\"t\">1 2 3</translate>", "7", translation(1, 7, 3)},
        {"n/translate", "<translate>1 2 3</translate>", "4 5 6", translation(4, 5, 6)}, // by name, all of it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        DOCUMENT doc = triangle_document(c.element);
        doc.animations = "<animation>" + source("times", "0", 1) + source("values", c.key, token_count(c.key)) +
                         "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#times\"/>"
                         "<input semantic=\"OUTPUT\" source=\"#values\"/></sampler>"
                         "<channel source=\"#s\" target=\"" +
                         c.target + "\"/></animation>";
        MODEL3D root;
        model_init(&root, nullptr);
        ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, doc.text(), COLLADA_CONVENTIONS::SCHEMA));
        const MODEL3D *n = static_cast<MODEL3D *>(root.children);
        ASSERT_NE(nullptr, n->player);
        ASSERT_EQ(1, n->player->keyframe_count);
        expect_matrix(c.expected, n->player->keyframes[0].matrices[0]);
    }
}

// ---------------------------------------------------------------- bake and inspect

// Joint names are not part of a binary model file.
std::string without_joint_names(std::string json) {
    const std::string key = "\"name\": \"";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + key.size())) {
        const size_t end = json.find('"', at + key.size());
        json.erase(at + key.size(), end - at - key.size());
    }
    return json;
}

TEST(ColladaBake, BakedFileInspectsAsTheDocument) {
    const std::string directory = std::string(BUILD_DIR) + "/collada_bake_test/";
    std::filesystem::create_directories(directory);
    const uint8_t texel[4] = {10, 20, 30, 100};
    ASSERT_TRUE(png_write((directory + "skin.png").c_str(), 1, 1, texel, false));
    SKIN skin;
    skin.skeletons += bind_material("sym", "m");
    DOCUMENT doc = skin.document();
    doc.up = "Z_UP";
    doc.images = image("img", "skin.png");
    doc.effects = effect("e", surface_param("s", "img"), blinn(emission_transparency("0.1 0.2 0.3 1", "0.5")));
    doc.materials = material("m", "e");
    doc.geometries = triangle_geometry("g", "sym") + triangle_geometry("g2", "sym");
    doc.nodes += node("static", "<translate>1 2 3</translate>" + instance_geometry("#g2", bind_material("sym", "m")));
    doc.animations = animation(
        {{"root/translation", "0 1 2", "0 0 0  1 0 0  2 0 0", 3}, {"child/rotationZ.ANGLE", "0 1 2", "0 45 90"}});
    const std::string document_path = directory + "doc.dae", baked_path = directory + "doc.DAE.bin";
    std::ofstream(document_path) << doc.text();
    std::remove(baked_path.c_str());

    const std::string bin = std::string(BUILD_DIR) + "/";
    // Written as the engine's writer lays a document out, though not by it.
    ASSERT_EQ(0, run_command(bin + "bake --conventions engine " + document_path + " " + baked_path).status);
    const COMMAND_RUN from_document =
        run_command(bin + "inspect model " + document_path + " --conventions engine --vertices --steps 3");
    const COMMAND_RUN from_file = run_command(bin + "inspect model " + baked_path + " --vertices --steps 3");
    ASSERT_EQ(0, from_document.status) << from_document.out;
    ASSERT_EQ(0, from_file.status) << from_file.out;
    EXPECT_NE(std::string::npos, from_document.out.find("skin.png"));
    EXPECT_NE(std::string::npos, from_document.out.find("\"name\": \"child\""));
    EXPECT_EQ(without_joint_names(from_document.out), without_joint_names(from_file.out));
}

TEST(ColladaBake, RefusedDocumentsAndWrongCommandLines) {
    const std::string bin = std::string(BUILD_DIR) + "/";
    EXPECT_EQ(1, run_command(bin + "bake no/such.dae " + BUILD_DIR + "/never.DAE.bin").status);
    EXPECT_EQ(2, run_command(bin + "bake only-one-argument").status);
}

// ---------------------------------------------------------------- with GL

class ColladaGl : public GL_TEST {};

TEST_F(ColladaGl, BuffersReachGlAndTexturesComeFromTheCache) {
    const std::string directory = std::string(BUILD_DIR) + "/collada_gl_test/";
    std::filesystem::create_directories(directory);
    const uint8_t texel[4] = {10, 20, 30, 100};
    ASSERT_TRUE(png_write((directory + "skin.png").c_str(), 1, 1, texel, false));
    SKIN skin;
    skin.skeletons += bind_material("sym", "m");
    DOCUMENT doc = skin.document();
    doc.images = image("img", "skin.png");
    doc.effects = effect("e", surface_param("s", "img"), blinn(""));
    doc.materials = material("m", "e");
    doc.geometries = triangle_geometry("g", "sym");
    const std::string path = directory + "doc.dae";

    MODEL3D root, again;
    model_init(&root, nullptr);
    model_init(&again, nullptr);
    ASSERT_TRUE(import_collada_text(&root, path.c_str(), doc.text()));
    ASSERT_TRUE(import_collada_text(&again, path.c_str(), doc.text()));
    upload_model(&root);
    upload_model(&again);

    MESH *mesh = static_cast<MODEL3D *>(root.children)->mesh;
    for (VERTEXBUFFER *buffer : {&mesh->drawable_vertices, &mesh->bind_vertices}) {
        ASSERT_GE(buffer->slot, 0);
        EXPECT_EQ(SLOT_KIND_VERTEX_BUFFER, vertex_buffer_pool.slots[buffer->slot].kind);
    }
    std::vector<VERTEX> stored(mesh->drawable_vertices.count);
    bind_vertex_buffer(vertex_buffer_pool.slots[mesh->drawable_vertices.slot].name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, stored.size() * sizeof(VERTEX), stored.data());
    EXPECT_EQ(0, memcmp(stored.data(), mesh->drawable_vertices.data, stored.size() * sizeof(VERTEX)));
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(GL_DYNAMIC_DRAW, usage); // CPU skinning rewrites it
    const INDEXBUFFER &indices = mesh->submeshes->indices;
    std::vector<uint16_t> stored_indices(indices.count);
    bind_index_buffer(index_buffer_pool.slots[indices.slot].name);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indices.count * 2, stored_indices.data());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), stored_indices);

    const MATERIAL *material = mesh->submeshes->material;
    ASSERT_EQ(1, material->texture_count);
    TEXTURE *texture = material->textures[0];
    EXPECT_EQ(directory + "skin.png", texture->full_path);
    EXPECT_GE(texture->slot, 0);
    EXPECT_TRUE(material->has_alpha);
    EXPECT_EQ(texture, static_cast<MODEL3D *>(again.children)->mesh->submeshes->material->textures[0]);
    EXPECT_LE(2u, texture->use_count);
}

} // namespace

namespace {

// Each import starts from nothing of the one before: a Z-up document read under the engine's
// conventions must not turn the next document's nodes.
TEST(ColladaDocument, AnImportKeepsNothingOfThePreviousOne) {
    for (COLLADA_CONVENTIONS conventions : {COLLADA_CONVENTIONS::ENGINE, COLLADA_CONVENTIONS::SCHEMA}) {
        SCOPED_TRACE(conventions == COLLADA_CONVENTIONS::SCHEMA ? "schema" : "engine");
        MODEL3D fresh, z_up, after;
        const MODEL3D *expected = import_fixture(&fresh, "collada-animated-node.dae", conventions);
        ASSERT_NE(nullptr, expected);
        ASSERT_NE(nullptr, import_fixture(&z_up, "collada-z-up-without-translate.dae", COLLADA_CONVENTIONS::ENGINE));
        const MODEL3D *again = import_fixture(&after, "collada-animated-node.dae", conventions);
        ASSERT_NE(nullptr, again);
        expect_matrix(expected->local_matrix, again->local_matrix, 0);
    }
}

} // namespace

namespace {

// Every player of the tree at one normalised time, each model posed as playback would.
void pose_tree(MODEL3D *model, float time) {
    if (model->player) model->player->time = time;
    if (model->player || model->skeleton) refresh_pose(model);
    for (ACTOR *child = model->children; child; child = child->next) pose_tree(static_cast<MODEL3D *>(child), time);
}

// The models holding meshes, depth first, each with its world matrix.
void meshed_models(MODEL3D *model, MATRIX world, std::vector<std::pair<MODEL3D *, MATRIX>> &found) {
    for (ACTOR *child = model->children; child; child = child->next) {
        MODEL3D *m = static_cast<MODEL3D *>(child);
        MATRIX w = world;
        mat_multiply(w, m->local_matrix);
        if (m->mesh) found.push_back({m, w});
        meshed_models(m, w, found);
    }
}

void expect_world_vertices(const MODEL3D *model, const MATRIX &world, const std::vector<VEC3> &expected) {
    ASSERT_EQ(expected.size(), (size_t)model->mesh->drawable_vertices.count);
    for (size_t i = 0; i < expected.size(); i++) {
        const float *p = model->mesh->drawable_vertices.data[i].position;
        const float point[4] = {p[0], p[1], p[2], 1};
        float w[4];
        mat_transform(world, point, w);
        EXPECT_NEAR(expected[i].x, w[0], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(expected[i].y, w[1], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(expected[i].z, w[2], 1e-5f) << "vertex " << i;
    }
}

std::string fixture_text(const char *file) {
    std::ifstream in(std::string(SOURCE_DIR) + "/tests/fixtures/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Schema conventions: morph weights that channels drive play, blended on the CPU. Keys at 0 and
// 1 s: 31 keyframes, keyframe 15 halfway. By hand, at time t: "normalized" with weights (t, 0)
// is base x (1 - t) + raised x t: (0 2t 0) (1 2t 0) (0 1+2t 0); "relative" with (t, t/2) is
// base + t raised + t/2 wide: (0 2t 0) (1+2.5t 2t 0) (0 1+3.5t 0); the skin over "normalized"
// the same, 5 along z. Before playing, the static weights 0 give the base.
TEST(ColladaAnimations, SchemaMorphWeightsPlay) {
    const struct {
        const char *when;
        float time; // of the players; -1: as imported
        float t;    // seconds
    } cases[] = {{"imported", -1, 0}, {"halfway", 15.5f / 30, 0.5f}, {"end", 1, 1}};
    MODEL3D root;
    IMPORT_REPORT report;
    ASSERT_NE(nullptr, import_fixture(&root, "collada-morph-animated.dae", COLLADA_CONVENTIONS::SCHEMA, &report));
    EXPECT_TRUE(report.warnings.empty());
    std::vector<std::pair<MODEL3D *, MATRIX>> models;
    meshed_models(&root, MATRIX{}, models);
    ASSERT_EQ(3u, models.size());
    EXPECT_TRUE(models[2].first->mesh->skinned);
    for (const auto &[model, world] : models) {
        ASSERT_NE(nullptr, model->player);
        EXPECT_EQ(31, model->player->keyframe_count);
        EXPECT_FLOAT_EQ(1.0f / 90, model->player->step);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        if (c.time >= 0) pose_tree(&root, c.time);
        const float t = c.t;
        const std::vector<VEC3> normalized = {{0, 2 * t, 0}, {1, 2 * t, 0}, {0, 1 + 2 * t, 0}};
        const std::vector<VEC3> relative = {{0, 2 * t, 0}, {1 + 2.5f * t, 2 * t, 0}, {0, 1 + 3.5f * t, 0}};
        std::vector<VEC3> skinned = normalized;
        for (VEC3 &v : skinned) v.z += 5;
        expect_world_vertices(models[0].first, models[0].second, normalized);
        expect_world_vertices(models[1].first, models[1].second, relative);
        // Imported, the skinned mesh holds its bind shape; playing, it is skinned.
        if (c.time >= 0) expect_world_vertices(models[2].first, models[2].second, skinned);
    }

    // A model file cannot hold the morphs: the tree bakes as the document without its animation.
    std::string still = fixture_text("collada-morph-animated.dae");
    const size_t from = still.find("<library_animations>"), to = still.find("</library_animations>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    still.erase(from, to + strlen("</library_animations>") - from);
    MODEL3D animated, unanimated;
    ASSERT_NE(nullptr, import_fixture(&animated, "collada-morph-animated.dae", COLLADA_CONVENTIONS::SCHEMA));
    model_init(&unanimated, nullptr);
    ASSERT_TRUE(import_collada_text(&unanimated, DOCUMENT_PATH, still, COLLADA_CONVENTIONS::SCHEMA));
    std::vector<uint8_t> baked, baked_still;
    ASSERT_TRUE(model_file_encode(&animated, "doc.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &baked));
    ASSERT_TRUE(model_file_encode(&unanimated, "doc.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &baked_still));
    EXPECT_EQ(baked, baked_still);
}

// Schema conventions: a skin whose armature is not above it and whose controller node is
// animated. Keys at 0 and 1 s. By hand, at time t the armature stands at (0 2+2t 0) and "bone"
// (1 0 0) further, turned 90t degrees; a vertex v bound at (1 2 0) goes to
// bone world x (v - (1 2 0)): t = 0 the bind shape (1 2 0) (2 2 0) (1 3 0); t = 0.5 (1 3 0)
// (1+h 3+h 0) (1-h 3+h 0), h = sqrt(1/2); t = 1 (1 4 0) (1 5 0) (0 4 0). The figure's own move,
// (5+5t 0 0), carries the hat, (5+5t 1 0) (6+5t 1 0) (5+5t 2 0), and leaves the skin where its
// joints put it. A model file keeps the figure and its hat in their first pose, and the skin as
// it plays.
TEST(ColladaSkins, SchemaAnimatedArmatureAndControllerNodeArePlacedAsTheSchemaSays) {
    const float h = std::sqrt(0.5f);
    const struct {
        const char *when;
        float time; // of the players
        float t;    // seconds
        std::vector<VEC3> skin;
    } cases[] = {
        {"first key", 0, 0, {{1, 2, 0}, {2, 2, 0}, {1, 3, 0}}},
        {"halfway", 15.5f / 30, 0.5f, {{1, 3, 0}, {1 + h, 3 + h, 0}, {1 - h, 3 + h, 0}}},
        {"last key", 1, 1, {{1, 4, 0}, {1, 5, 0}, {0, 4, 0}}},
    };
    MODEL3D root;
    IMPORT_REPORT report;
    ASSERT_NE(nullptr,
              import_fixture(&root, "collada-animated-skin-placement.dae", COLLADA_CONVENTIONS::SCHEMA, &report));
    for (const IMPORT_WARNING &warning : report.warnings) ADD_FAILURE() << warning.text;
    MODEL3D loaded; // baked before playing: the file keeps the first pose
    ASSERT_TRUE(bake_and_load(&root, &loaded));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        pose_tree(&root, c.time);
        std::vector<std::pair<MODEL3D *, MATRIX>> models;
        meshed_models(&root, MATRIX{}, models);
        ASSERT_EQ(2u, models.size());
        const auto &skinned = models[0].first->skeleton ? models[0] : models[1];
        const auto &hat = models[0].first->skeleton ? models[1] : models[0];
        ASSERT_TRUE(skinned.first->mesh->skinned && !hat.first->mesh->skinned);
        {
            SCOPED_TRACE("skin");
            expect_world_vertices(skinned.first, skinned.second, c.skin);
        }
        SCOPED_TRACE("hat");
        const float x = 5 + 5 * c.t;
        expect_world_vertices(hat.first, hat.second, {{x, 1, 0}, {x + 1, 1, 0}, {x, 2, 0}});
    }

    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("baked and loaded, ") + c.when);
        pose_tree(&loaded, c.time);
        std::vector<std::pair<MODEL3D *, MATRIX>> models;
        meshed_models(&loaded, MATRIX{}, models);
        ASSERT_EQ(2u, models.size());
        const auto &skinned = models[0].first->skeleton ? models[0] : models[1];
        const auto &hat = models[0].first->skeleton ? models[1] : models[0];
        expect_world_vertices(skinned.first, skinned.second, c.skin);
        expect_world_vertices(hat.first, hat.second, {{5, 1, 0}, {6, 1, 0}, {5, 2, 0}});
    }
}

// Schema conventions: a skin whose mesh node and armature sit under an animated group (keys at 0
// and 1 s). By hand, at time t "group" stands at (2t 0 0), so "root" at (2t 1 -1) and "tip" at
// (2t 2 -1) turned 90t degrees; a vertex goes to the weighted sum of joint world x inverse bind x
// vertex: (0 1 -1) and (1 1 -1) move by (2t 0 0); (0 3 -1), 1 above "tip", goes to
// (2t - s, 2 + c, -1); (1 2 -1), half on each, to (2t + (1 + c)/2, 2 + s/2, -1), with c and s the
// cosine and sine of 90t degrees. Without the joint's animation the skeleton, which then has no
// keys of its own, only travels with the group (c = 1, s = 0). A model file keeps the group in its
// first pose but the skin's keyframes, so the skin loaded back from one plays the same.
TEST(ColladaSkins, SchemaSkinUnderAnAnimatedGroupPlaysTheSameImportedAndBaked) {
    const float h = std::sqrt(0.5f);
    struct POSE {
        const char *when;
        float time; // of the players
        std::vector<VEC3> skin;
    };
    const struct {
        const char *document;
        bool bends;
        std::vector<POSE> poses;
    } cases[] = {
        {"joints bend",
         true,
         {{"first key", 0, {{0, 1, -1}, {1, 1, -1}, {0, 3, -1}, {1, 2, -1}}},
          {"halfway", 15.5f / 30, {{1, 1, -1}, {2, 1, -1}, {1 - h, 2 + h, -1}, {1.5f + h / 2, 2 + h / 2, -1}}},
          {"last key", 1, {{2, 1, -1}, {3, 1, -1}, {1, 2, -1}, {2.5f, 2.5f, -1}}}}},
        {"joints still",
         false,
         {{"first key", 0, {{0, 1, -1}, {1, 1, -1}, {0, 3, -1}, {1, 2, -1}}},
          {"halfway", 15.5f / 30, {{1, 1, -1}, {2, 1, -1}, {1, 3, -1}, {2, 2, -1}}},
          {"last key", 1, {{2, 1, -1}, {3, 1, -1}, {2, 3, -1}, {3, 2, -1}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        std::string text = fixture_text("collada-skin-under-animated-group.dae");
        if (!c.bends) {
            const size_t from = text.find("<animation id=\"tip-bends\">");
            const size_t to = text.find("</animation>", from);
            ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
            text.erase(from, to + strlen("</animation>") - from);
        }
        MODEL3D root;
        model_init(&root, nullptr);
        IMPORT_REPORT report;
        ASSERT_TRUE(import_collada_text(&root, DOCUMENT_PATH, text, COLLADA_CONVENTIONS::SCHEMA, 0, &report));
        for (const IMPORT_WARNING &warning : report.warnings) ADD_FAILURE() << warning.text;
        // The skin stands beside the group, under "stage", which nothing moves; the skin's player
        // and the group's play one loop at one pace.
        const MODEL3D *stage = root.children;
        ASSERT_TRUE(stage && stage->child_count == 2);
        const MODEL3D *skin = stage->children, *group = static_cast<const MODEL3D *>(skin->next);
        ASSERT_TRUE(skin->skeleton && skin->player && group->player && !group->mesh && !group->children);
        EXPECT_EQ(group->player->step, skin->player->step);
        EXPECT_EQ(group->player->keyframe_count, skin->player->keyframe_count);

        MODEL3D loaded;
        ASSERT_TRUE(bake_and_load(&root, &loaded));
        for (MODEL3D *tree : {&root, &loaded}) {
            SCOPED_TRACE(tree == &root ? "imported" : "baked and loaded");
            for (const POSE &pose : c.poses) {
                SCOPED_TRACE(pose.when);
                pose_tree(tree, pose.time);
                std::vector<std::pair<MODEL3D *, MATRIX>> models;
                meshed_models(tree, MATRIX{}, models);
                ASSERT_EQ(1u, models.size());
                expect_world_vertices(models[0].first, models[0].second, pose.skin);
            }
        }
    }
}

} // namespace
