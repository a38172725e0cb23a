// glTF import: small files built here (tests/support/gltf_fixture.h), imported without GL.
// Expected values are worked out by hand from the fixtures, not from the importer.
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "gltf_fixture.h"
#include "image_fixtures.h"
#include "gpu/texture.h"
#include "import/gltf/gltf.h"
#include "import/model_loaders.h"
#include "log_capture.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skinning.h"
#include "render/render_world.h"
#include "run_command.h"

namespace {

// Component type codes as glTF writes them in an accessor's componentType. The fixtures pass these
// names; JSON written by hand, such as the sparse indices below, has the numbers 5121 and 5123 in
// the text, so both spellings have to agree.
constexpr int BYTE = 5120, UBYTE = 5121, SHORT = 5122, USHORT = 5123, FLOAT = 5126;

struct IMPORT {
    MODEL3D root;
    bool ok = false;
    std::vector<std::string> log;
    IMPORT_REPORT report;
    explicit IMPORT(const std::vector<uint8_t> &bytes, const char *path = "fixture.gltf", int animation = 0) {
        model_init(&root, nullptr);
        // The capture is local to the constructor and its lines are copied out at the end. What is
        // logged later, for instance while a test poses or bakes the model, therefore does not
        // appear in log.
        LOG_CAPTURE capture;
        GLTF_OPTIONS options;
        options.animation = animation;
        ok = import_gltf_memory(&root, path, bytes.data(), bytes.size(), options, &report);
        log = capture.lines;
    }
    // JSON text goes through the byte constructor under the fixed path fixture.gltf. The refusal
    // test looks for that name in the logged line, so changing it here means changing it there.
    explicit IMPORT(const std::string &text, int animation = 0) : IMPORT(text_bytes(text), "fixture.gltf", animation) {}
    // Joins the log into one string, a newline after each line, so that a phrase can be searched
    // for without knowing which line holds it. A test that also cares how often something is said
    // checks log.size() instead.
    std::string said() const {
        std::string all;
        for (const std::string &line : log) all += line + "\n";
        return all;
    }
};

// Every model of the tree, depth first, with its world matrix (root excluded).
void each_model(MODEL3D *model, const MATRIX &parent, const std::function<void(MODEL3D *, const MATRIX &)> &visit) {
    // Visits a node before its children and the children in sibling order. Tests that index the
    // collected meshes rely on this order matching the order of the nodes in the fixture.
    for (ACTOR *child = model->children; child; child = child->next) {
        // The cast is unchecked: the walk requires each child below the root to be a MODEL3D, as
        // the imported trees are.
        MODEL3D *m = static_cast<MODEL3D *>(child);
        // Each child starts from a fresh copy of its parent's matrix, because mat_multiply writes
        // into its first argument. Multiplying into one shared matrix would add each sibling's
        // transform to the next one.
        MATRIX world = parent;
        mat_multiply(world, m->local_matrix);
        visit(m, world);
        each_model(m, world, visit);
    }
}

// Collects meshes in the walk's depth-first order and leaves out nodes without one. It does not
// look for duplicates, so a mesh held by two nodes would be listed twice; the sharing test counts
// on that to see one entry for each node.
std::vector<MESH *> meshes_of(MODEL3D *root) {
    std::vector<MESH *> meshes;
    each_model(root, MATRIX{}, [&](MODEL3D *m, const MATRIX &) {
        if (m->mesh) meshes.push_back(m->mesh);
    });
    return meshes;
}

size_t triangle_count(MODEL3D *root) {
    size_t count = 0;
    for (MESH *mesh : meshes_of(root))
        for (SUBMESH *s = mesh->submeshes; s; s = s->next)
            if (s->kind == PRIMITIVE_KIND::TRIANGLES) count += s->indices.count / 3;
    return count;
}

// The corners of every triangle, segment or point of the mesh, as positions.
std::vector<std::array<float, 3>> corner_positions(MESH *mesh) {
    // Follows the indices and writes out a position for each corner. The result does not depend on
    // how vertices are numbered or duplicated, only on the order of submeshes and indices. It
    // reads the drawable vertices, so it sees morph targets already applied.
    std::vector<std::array<float, 3>> corners;
    for (SUBMESH *s = mesh->submeshes; s; s = s->next)
        for (uint32_t i = 0; i < s->indices.count; i++) {
            const VERTEX &v = mesh->drawable_vertices.data[s->indices.data[i]];
            corners.push_back({v.position[0], v.position[1], v.position[2]});
        }
    return corners;
}

// Names accessor 0 as the positions and accessor 1 as the indices. A fixture combined with this
// text must therefore add its positions first and its indices second, as triangle_fixture does.
const std::string TRIANGLE_MESH =
    "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}], "
    "\"nodes\": [{\"mesh\": 0}], \"scenes\": [{\"nodes\": [0]}], \"scene\": 0";

// Takes accessors 0 and 1: 36 bytes of positions and 6 bytes of indices. Accessors added by a test
// afterwards start at 2, and several expected messages quote these numbers and sizes, so adding
// data here would change them.
GLTF_FIXTURE triangle_fixture() {
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    f.indices({0, 1, 2});
    return f;
}

// ---------------------------------------------------------------- containers

TEST(GltfContainers, EveryFormGivesTheSameTriangle) {
    const GLTF_FIXTURE f = triangle_fixture();
    // The process id in the directory name keeps test processes running at the same time from
    // writing over each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("gltf_test_containers-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the three streams, and so flushes them, before a case opens the
        // files. Without it an import could read a file whose end is still in the stream's buffer.
        std::ofstream bin(dir / "my model.bin", std::ios::binary);
        bin.write((const char *)f.bin.data(), (std::streamsize)f.bin.size());
        std::ofstream text(dir / "external.gltf");
        // The file on disk has a space in its name while the JSON writes %20, so this form loads
        // only if the importer decodes the URI before opening the file.
        text << f.json(TRIANGLE_MESH, "my%20model.bin");
        const std::vector<uint8_t> glb = f.glb(TRIANGLE_MESH);
        std::ofstream binary(dir / "binary.model", std::ios::binary); // found by its signature, not its name
        binary.write((const char *)glb.data(), (std::streamsize)glb.size());
    }
    // A .gltf in memory holding these bytes.
    const auto text_form = [](const std::string &text) {
        // The text is captured by copy because the returned function runs in the loop further
        // down, long after the argument, often a temporary, is gone.
        return [text](MODEL3D *root) {
            GLTF_OPTIONS o;
            return import_gltf_memory(root, "x.gltf", (const uint8_t *)text.data(), text.size(), o);
        };
    };
    // The data: URI form with its asset's version written otherwise.
    const auto version_form = [&](const char *version) {
        // Replaces the five characters of "2.0", quotes included. An argument without quotes thus
        // becomes a JSON number, and an argument can also carry a further member, as the case that
        // adds minVersion after version 2.1 does.
        std::string text = f.gltf_data_uri(TRIANGLE_MESH);
        return text_form(text.replace(text.find("\"2.0\""), 5, version));
    };
    // One way of delivering the same triangle: a label for the failure trace and a function that
    // imports into the given root. Since all the forms share one set of expectations, a new form
    // needs just a new row.
    struct CASE {
        const char *form;
        std::function<bool(MODEL3D *)> load;
    } cases[] = {
        {"data: URI", text_form(f.gltf_data_uri(TRIANGLE_MESH))},
        {"data: URI after a byte order mark", text_form("\xEF\xBB\xBF" + f.gltf_data_uri(TRIANGLE_MESH))},
        {"data: URI, the version written as a number", version_form("2.0")},
        {"data: URI, a later 2.x that a 2.0 reader may read", version_form("\"2.1\", \"minVersion\": \"2.0\"")},
        {"data: URI with escaped slashes",
         [&] {
             // JSON lets a slash be written as \/, and slashes occur in the media type as well as
             // in base64 data. The uri works only if the JSON string is unescaped before the data:
             // prefix and the base64 are examined.
             std::string uri;
             for (const char c : "data:application/octet-stream;base64," + base64(f.bin))
                 uri += c == '/' ? "\\/" : std::string(1, c);
             return text_form(f.json(TRIANGLE_MESH, uri));
         }()},
        {"GLB in memory",
         [&](MODEL3D *root) {
             const std::vector<uint8_t> glb = f.glb(TRIANGLE_MESH);
             GLTF_OPTIONS o;
             return import_gltf_memory(root, "x.glb", glb.data(), glb.size(), o);
         }},
        {"external .bin, percent-encoded",
         [&](MODEL3D *root) {
             GLTF_OPTIONS o;
             return import_gltf_file(root, (dir / "external.gltf").c_str(), o);
         }},
        {"GLB under another name",
         [&](MODEL3D *root) {
             const std::string path = (dir / "binary.model").string();
             // The name ends in .model, so the loader has to be chosen from the content. The glTF
             // loader is known by its .gltf ending; if another one is chosen the case returns
             // false and the assertion in the loop fails.
             const MODEL_LOADER *loader = model_loader_for(path.c_str());
             if (std::string(loader->ending) != ".gltf") return false;
             GLTF_OPTIONS o;
             return import_gltf_file(root, path.c_str(), o);
         }},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.form);
        // A new root for each form, so that the mesh count of one below cannot include what an
        // earlier form imported.
        MODEL3D root;
        model_init(&root, nullptr);
        ASSERT_TRUE(c.load(&root));
        const std::vector<MESH *> meshes = meshes_of(&root);
        ASSERT_EQ(meshes.size(), 1u);
        const std::vector<std::array<float, 3>> corners = corner_positions(meshes[0]);
        const std::vector<std::array<float, 3>> expected = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        EXPECT_EQ(corners, expected);
        // No NORMAL: the face's normal, +z for this counter-clockwise triangle.
        const VERTEX &v = meshes[0]->drawable_vertices.data[0];
        EXPECT_FLOAT_EQ(v.normal[2], 1.0f);
        // The fourth component has to be 1 for a matrix to move the position by its translation;
        // world_position further down hands all four components to mat_transform.
        EXPECT_FLOAT_EQ(v.position[3], 1.0f);
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- accessors

// A primitive whose TEXCOORD_0 has the given form; the expected u, v of the three vertices.
struct ACCESSOR_CASE {
    const char *form;
    // Adds whatever views and accessors the form needs to the fixture and hands back the accessor
    // number, since the forms use up different numbers of views.
    std::function<int(GLTF_FIXTURE &)> make; // returns the TEXCOORD_0 accessor
    // Laid out as u0, v0, u1, v1, u2, v2: vertex v is compared with elements 2v and 2v + 1.
    float expected[6];
};

TEST(GltfAccessors, EveryFormReadsItsValues) {
    const ACCESSOR_CASE cases[] = {
        {"float",
         [](GLTF_FIXTURE &f) {
             return f.floats({0.25f, 0.5f, 1, 0, 0, 1}, "VEC2");
         },
         {0.25f, 0.5f, 1, 0, 0, 1}},
        {"normalized unsigned byte",
         [](GLTF_FIXTURE &f) {
             const uint8_t uv[] = {0, 255, 51, 0, 255, 102, 0, 0}; // padded rows: stride 4 keeps the 4-byte alignment
             // Normalized unsigned bytes are divided by 255: 255 becomes 1, 51 becomes 0.2 and 102
             // becomes 0.4.
             return f.accessor(f.view(uv, sizeof uv - 2), UBYTE, 3, "VEC2", true);
         },
         {0, 1, 0.2f, 0, 1, 0.4f}},
        {"normalized byte, -128 clamps to -1",
         [](GLTF_FIXTURE &f) {
             // Normalized signed bytes are divided by 127, so -127 is exactly -1 and -128 would
             // come to about -1.008. The clamp brings both to the same -1.
             const int8_t uv[] = {-128, 127, -127, 0, 0, 127};
             return f.accessor(f.view(uv, sizeof uv), BYTE, 3, "VEC2", true);
         },
         {-1, 1, -1, 0, 0, 1}},
        {"normalized short",
         [](GLTF_FIXTURE &f) {
             // The divisor for signed shorts is 32767. 16384 therefore gives slightly more than
             // one half, which is why the expected value is written as a quotient, and -32768 is
             // clamped to -1.
             const int16_t uv[] = {-32767, 32767, 0, 16384, -32768, 0};
             return f.accessor(f.view(uv, sizeof uv), SHORT, 3, "VEC2", true);
         },
         {-1, 1, 0, 16384.0f / 32767, -1, 0}},
        {"normalized unsigned short",
         [](GLTF_FIXTURE &f) {
             // Divided by 65535: 13107 gives 0.2.
             const uint16_t uv[] = {65535, 0, 13107, 65535, 0, 0};
             return f.accessor(f.view(uv, sizeof uv), USHORT, 3, "VEC2", true);
         },
         {1, 0, 0.2f, 1, 0, 0}},
        {"interleaved with byteStride and byteOffset",
         [](GLTF_FIXTURE &f) {
             // Each row is four floats, 16 bytes, with the coordinates in the middle two. The
             // nines around them are filler that would turn up in the result if the stride or the
             // offset were not honoured.
             const float rows[] = {9, 0.1f, 0.2f, 9, 9, 0.3f, 0.4f, 9, 9, 0.5f, 0.6f, 9};
             // The 16 is the view's stride and the 4 the accessor's byte offset, which steps over
             // the first filler float. Vertex 1 is then read at byte 4 + 16 = 20 and gives 0.3,
             // 0.4.
             return f.accessor(f.view(rows, sizeof rows, 16), FLOAT, 3, "VEC2", false, 4);
         },
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {"sparse without bufferView: zeros with one element set",
         [](GLTF_FIXTURE &f) {
             // The view below takes one byte of this array, the index 2. Vertices 0 and 1 keep the
             // zeros that stand in for an absent bufferView, and vertex 2 gets (0.75, 0.5).
             const uint8_t index[] = {2, 0, 0, 0};
             const float value[] = {0.75f, 0.5f};
             const int iv = f.view(index, 1), vv = f.view(value, sizeof value);
             return f.accessor(-1, FLOAT, 3, "VEC2", false, 0,
                               ", \"sparse\": {\"count\": 1, \"indices\": {\"bufferView\": " + std::to_string(iv) +
                                   ", \"componentType\": 5121}, \"values\": {\"bufferView\": " + std::to_string(vv) +
                                   "}}");
         },
         {0, 0, 0, 0, 0.75f, 0.5f}},
        {"sparse over a bufferView",
         [](GLTF_FIXTURE &f) {
             // Elements 0 and 1 are replaced by the sparse values and element 2 keeps its base
             // value 0.3, so both the replacement and the untouched remainder are seen.
             const float base[] = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f};
             const uint16_t index[] = {0, 1};
             const float value[] = {0.9f, 0.8f, 0.7f, 0.6f};
             const int bv = f.view(base, sizeof base), iv = f.view(index, sizeof index),
                       vv = f.view(value, sizeof value);
             return f.accessor(bv, FLOAT, 3, "VEC2", false, 0,
                               ", \"sparse\": {\"count\": 2, \"indices\": {\"bufferView\": " + std::to_string(iv) +
                                   ", \"componentType\": 5123}, \"values\": {\"bufferView\": " + std::to_string(vv) +
                                   "}}");
         },
         {0.9f, 0.8f, 0.7f, 0.6f, 0.3f, 0.3f}},
    };
    for (const ACCESSOR_CASE &c : cases) {
        SCOPED_TRACE(c.form);
        GLTF_FIXTURE f;
        // The primitive has no indices, so each three consecutive vertices form a triangle and
        // vertex v is corner v. The positions are the same in all cases; a failure then points to
        // the coordinate accessor.
        const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int uv = c.make(f);
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(position) +
            ", \"TEXCOORD_0\": " + std::to_string(uv) + "}}]}], \"nodes\": [{\"mesh\": 0}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        const std::vector<MESH *> meshes = meshes_of(&in.root);
        ASSERT_EQ(meshes.size(), 1u);
        // Made normals keep the vertices in corner order.
        for (int v = 0; v < 3; v++) {
            // Both components are expected as stored: v is not flipped on import. The tolerance of
            // 1e-6 allows for the rounding in the normalized forms.
            EXPECT_NEAR(meshes[0]->drawable_vertices.data[v].uv0[0], c.expected[2 * v], 1e-6) << "vertex " << v;
            EXPECT_NEAR(meshes[0]->drawable_vertices.data[v].uv0[1], c.expected[2 * v + 1], 1e-6) << "vertex " << v;
            // With no TEXCOORD_1 in the file the second set repeats the first and does not stay at
            // zero. The u component is compared for this.
            EXPECT_NEAR(meshes[0]->drawable_vertices.data[v].uv1[0], c.expected[2 * v], 1e-6)
                << "second set falls back";
        }
    }
}

TEST(GltfAccessors, QuantizedPositionsWithNodeScale) {
    GLTF_FIXTURE f;
    // Three shorts are 6 bytes, so each row is padded to the stride of 8 given below; the fourth
    // number of a row is padding. 32767 normalizes to exactly 1. The byte normals are padded from
    // 3 to 4 in the same way.
    const int16_t positions[] = {0, 0, 0, 0, 32767, 0, 0, 0, 0, 32767, 0, 0};
    const int8_t normals[] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
    const int p = f.accessor(f.view(positions, sizeof positions, 8), SHORT, 3, "VEC3", true);
    const int n = f.accessor(f.view(normals, sizeof normals, 4), BYTE, 3, "VEC3", true);
    const std::string members =
        "\"extensionsUsed\": [\"KHR_mesh_quantization\"], \"extensionsRequired\": [\"KHR_mesh_quantization\"], "
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " +
        std::to_string(p) + ", \"NORMAL\": " + std::to_string(n) +
        "}}]}], \"nodes\": [{\"mesh\": 0, \"scale\": [2, 2, 2]}]";
    IMPORT in(f.gltf_data_uri(members));
    ASSERT_TRUE(in.ok) << in.said();
    // KHR_mesh_quantization stands in both extension lists and must be accepted without a word; a
    // warning here would mean it is treated as unknown.
    EXPECT_TRUE(in.log.empty()) << in.said();
    MODEL3D *node = static_cast<MODEL3D *>(in.root.children);
    // Element 0 is the x scale. The node's scale of 2 stays in its matrix and is not multiplied
    // into the vertices: vertex 1 is still at x 1 below, not at 2.
    EXPECT_FLOAT_EQ(node->local_matrix[0], 2);
    const VERTEX *v = node->mesh->drawable_vertices.data;
    EXPECT_FLOAT_EQ(v[1].position[0], 1);
    EXPECT_FLOAT_EQ(v[2].position[1], 1);
    EXPECT_FLOAT_EQ(v[0].normal[2], 1);
}

// ---------------------------------------------------------------- primitives

// A triangle naming a vertex the primitive does not have is left out with a warning; the others
// are drawn. Four vertices (0,0,0) (1,0,0) (0,1,0) (1,1,0), normals made.
// Numbers of more than 19 significant digits (some writers print every digit of a double) are read
// exactly, as are shorter ones beside them.
TEST(GltfDocument, LongNumbersAreReadExactly) {
    const GLTF_FIXTURE f = triangle_fixture();
    struct CASE {
        const char *written;
        double value;
    } cases[] = {
        {"-0.0790482243984012510986", -0.0790482243984012510986},
        {"-7.90482243984012510986E-2", -0.0790482243984012510986},
        {"12345678901234567890123", 12345678901234567890123.0},
        {"0.100000000000000000000000001", 0.1},
        {"0.25", 0.25},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.written);
        IMPORT in(f.gltf_data_uri("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], "
                                  "\"nodes\": [{\"mesh\": 0, \"translation\": [" +
                                  std::string(c.written) + " , 0, 0]}]"));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_EQ(static_cast<MODEL3D *>(in.root.children)->local_matrix[12], (float)c.value);
    }
}

// An accessor of a type this reader does not know (an extension's, say) is left out with a
// warning while nothing uses it; a primitive that uses it refuses the file.
TEST(GltfAccessors, AnAccessorOfAnUnknownTypeIsLeftOut) {
    GLTF_FIXTURE f = triangle_fixture();
    f.accessors.push_back("{\"componentType\": 5126, \"count\": 1, \"type\": \"VEC5\"}");
    IMPORT unused(f.gltf_data_uri(TRIANGLE_MESH));
    ASSERT_TRUE(unused.ok) << unused.said();
    EXPECT_EQ(triangle_count(&unused.root), 1u);
    ASSERT_EQ(unused.log.size(), 1u) << unused.said();
    EXPECT_NE(unused.log[0].find("accessor 2: its type is missing or not SCALAR, VEC2-4 or MAT2-4; it is left out"),
              std::string::npos)
        << unused.said();
    IMPORT used(f.gltf_data_uri("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"TEXCOORD_0\": "
                                "2}}]}], \"nodes\": [{\"mesh\": 0}]"));
    EXPECT_FALSE(used.ok);
    EXPECT_NE(used.said().find("mesh 0 primitive 0 TEXCOORD_0: accessor 2 is left out: its type"), std::string::npos)
        << used.said();
}

// A triangle naming a vertex the primitive does not have is left out with a warning; the others
// are drawn. Four vertices (0,0,0) (1,0,0) (0,1,0) (1,1,0), normals made.
TEST(GltfPrimitives, TrianglesNamingMissingVerticesAreLeftOut) {
    // In the first row the middle triangle names vertex 9 of four and is dropped, leaving two. In
    // the second both triangles are bad, one by 7 and one by 9; the warning names 9 and counts
    // two, and the import still succeeds with nothing to draw.
    struct CASE {
        std::vector<uint16_t> indices;
        size_t triangles;
        const char *said;
    } cases[] = {
        {{0, 1, 2, 1, 3, 9, 2, 1, 3}, 2, "index 9 is not below the vertex count 4; 1 triangles naming"},
        {{7, 1, 2, 1, 3, 9}, 0, "index 9 is not below the vertex count 4; 2 triangles naming"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.triangles);
        GLTF_FIXTURE f;
        f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
        f.indices(c.indices);
        IMPORT in(f.gltf_data_uri(TRIANGLE_MESH));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_NE(in.said().find(c.said), std::string::npos) << in.said();
        EXPECT_EQ(triangle_count(&in.root), c.triangles);
        // Checks the vertices of whatever meshes remain, so the loop also holds when no triangle
        // is left. The kept triangles 0 1 2 and 2 1 3 both run counter-clockwise seen from +z, so
        // their made normals are +z.
        for (MESH *mesh : meshes_of(&in.root))
            for (uint32_t i = 0; i < mesh->drawable_vertices.count; i++)
                EXPECT_FLOAT_EQ(mesh->drawable_vertices.data[i].normal[2], 1) << i;
    }
}

// An attribute or morph target with other than one element per vertex is left out with a warning:
// the triangle (0,0,0) (1,0,0) (0,1,0) is drawn without it, its normal made (+z), its coordinates 0.
TEST(GltfPrimitives, AnAttributeNotOnePerVertexIsLeftOut) {
    GLTF_FIXTURE f = triangle_fixture();
    const int two_normals = f.floats({1, 0, 0, 1, 0, 0}, "VEC3"), two_uvs = f.floats({5, 5, 5, 5}, "VEC2");
    const int two_deltas = f.floats({0, 0, 9, 0, 0, 9}, "VEC3");
    // The attribute text names accessors 2 to 4 literally. In the third row accessor 3 has both
    // the wrong element size and the wrong count, and the message speaks of the components. The
    // fourth row uses an application-specific name to leave the stage to the morph target's
    // warning.
    struct CASE {
        const char *attribute, *said;
    } cases[] = {
        {"\"NORMAL\": 2",
         "mesh 0 primitive 0 NORMAL: accessor 2 has 2 elements, POSITION has 3; the attribute is not read"},
        {"\"TEXCOORD_0\": 3", "mesh 0 primitive 0 TEXCOORD_0: accessor 3 has 2 elements, POSITION has 3"},
        {"\"NORMAL\": 3", "mesh 0 primitive 0 NORMAL: accessor 3 has 2 components per element, not 3"},
        {"\"_MORPHED\": 0", "target 0 POSITION: accessor 4 has 2 elements, POSITION has 3; its deltas are not applied"},
    };
    // The case texts and messages contain these accessor numbers. If triangle_fixture gained an
    // accessor, the assertions would say so directly, where a message mismatch would be harder to
    // trace.
    ASSERT_EQ(two_normals, 2);
    ASSERT_EQ(two_uvs, 3);
    ASSERT_EQ(two_deltas, 4);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.attribute);
        // The short morph target is part of the file in each case, at weight 1. Its deltas of 9
        // along z must stay out of the result whichever attribute the case adds.
        const std::string members = "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, " +
                                    std::string(c.attribute) +
                                    "}, \"indices\": 1, \"targets\": [{\"POSITION\": 4}]}], \"weights\": [1]}], "
                                    "\"nodes\": [{\"mesh\": 0}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_NE(in.said().find(c.said), std::string::npos) << in.said();
        const std::vector<MESH *> meshes = meshes_of(&in.root);
        ASSERT_EQ(meshes.size(), 1u);
        ASSERT_EQ(meshes[0]->drawable_vertices.count, 3u);
        for (uint32_t i = 0; i < 3; i++) {
            const VERTEX &v = meshes[0]->drawable_vertices.data[i];
            // Each wrong input would leave a trace in one of these checks: the morph deltas a z of
            // 9, the short normals a normal along x and thus a z of 0, the short coordinates a u
            // of 5.
            EXPECT_FLOAT_EQ(v.position[2], 0) << i;
            EXPECT_FLOAT_EQ(v.normal[2], 1) << i;
            EXPECT_FLOAT_EQ(v.uv0[0], 0) << i;
        }
    }
}

TEST(GltfPrimitives, ModesBecomeTheListsTheirKindDraws) {
    struct CASE {
        int mode;
        size_t triangles;
        PRIMITIVE_KIND kind;
        std::vector<std::array<float, 3>> corners; // x, y of positions 0..4 at (i, i % 2)
    };
    // Five vertices at (i, i mod 2, 0).
    auto at = [](int i) { return std::array<float, 3>{(float)i, (float)(i % 2), 0}; };
    const CASE cases[] = {
        {4, 1, PRIMITIVE_KIND::TRIANGLES, {at(0), at(1), at(2)}},
        {5,
         3,
         PRIMITIVE_KIND::TRIANGLES,
         {at(0), at(1), at(2), at(1), at(3), at(2), at(2), at(3), at(4)}}, // odd triangles turn round
        {6, 3, PRIMITIVE_KIND::TRIANGLES, {at(1), at(2), at(0), at(2), at(3), at(0), at(3), at(4), at(0)}},
        {0, 0, PRIMITIVE_KIND::POINTS, {at(0), at(1), at(2), at(3), at(4)}},
        {1, 0, PRIMITIVE_KIND::LINES, {at(0), at(1), at(2), at(3)}}, // the fifth corner pairs with none
        {2, 0, PRIMITIVE_KIND::LINES, {at(0), at(1), at(1), at(2), at(2), at(3), at(3), at(4), at(4), at(0)}},
        {3, 0, PRIMITIVE_KIND::LINES, {at(0), at(1), at(1), at(2), at(2), at(3), at(3), at(4)}},
        {7, 0, PRIMITIVE_KIND::TRIANGLES, {}}, // none of glTF's modes
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        GLTF_FIXTURE f;
        f.floats({0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}, "VEC3");
        f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 1}, \"mode\": " +
            std::to_string(c.mode) + "}]}], \"nodes\": [{\"mesh\": 0}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_EQ(triangle_count(&in.root), c.triangles);
        const std::vector<MESH *> meshes = meshes_of(&in.root);
        if (c.corners.empty()) {
            EXPECT_TRUE(meshes.empty());
            EXPECT_NE(in.said().find("mode 7 is none of glTF's, skipped"), std::string::npos) << in.said();
            continue;
        }
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->submeshes->kind, c.kind);
        EXPECT_EQ(corner_positions(meshes[0]), c.corners);
    }
}

TEST(GltfPrimitives, LargeMeshIsCutAndKeepsEveryTriangle) {
    // 70 000 separate triangles' worth of vertices: 210 000 vertices, more than 16-bit indices reach.
    const size_t triangles = 70000;
    // Nine floats for each triangle: a unit right triangle in the plane z = t. Each triangle thus
    // has a depth of its own and shares no position with another.
    std::vector<float> positions;
    positions.reserve(triangles * 9);
    for (size_t t = 0; t < triangles; t++)
        for (float p : {0.0f, 0.0f, (float)t, 1.0f, 0.0f, (float)t, 0.0f, 1.0f, (float)t}) positions.push_back(p);
    GLTF_FIXTURE f;
    f.floats(positions, "VEC3");
    // Built as a GLB, which carries the 2 520 000 bytes of positions as they are; a data: URI
    // would first turn them into longer base64 text.
    IMPORT in(
        f.glb("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], \"nodes\": [{\"mesh\": 0}]"),
        "big.glb");
    ASSERT_TRUE(in.ok) << in.said();
    EXPECT_EQ(triangle_count(&in.root), triangles);
    const std::vector<MESH *> meshes = meshes_of(&in.root);
    // Three full parts hold 3 × 21 845 = 65 535 triangles and the fourth the remaining 4 465. Each
    // triangle has its own three vertices, so a part holds a third as many triangles as vertices.
    EXPECT_EQ(meshes.size(), 4u); // 65 536 vertices hold 21 845 triangles
    // 65 536 vertices are numbered 0 to 65 535, just what a 16-bit index can express; one vertex
    // more could not be named.
    for (MESH *mesh : meshes) EXPECT_LE(mesh->drawable_vertices.count, 65536u);
}

// The triangle (0,0,0) (1,0,0) (0,1,0) with two position targets: target 0 lifts vertex 2 by 2,
// target 1 by -4; the mesh's default weights are (0.5, 0.25).
GLTF_FIXTURE morph_fixture() {
    // The order matters to MORPH_PRIMITIVE: accessor 0 is the base shape, 1 and 2 the deltas of
    // the two targets. Both targets move just vertex 2, along y, so one number shows the effect of
    // the weights.
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    f.floats({0, 0, 0, 0, 0, 0, 0, 2, 0}, "VEC3");
    f.floats({0, 0, 0, 0, 0, 0, 0, -4, 0}, "VEC3");
    return f;
}
// Ends with the primitives array still open. The user of this text closes it, which lets the
// sharing test append a second primitive to the same mesh.
const char MORPH_PRIMITIVE[] = "\"weights\": [0.5, 0.25], \"primitives\": [{\"attributes\": {\"POSITION\": 0}, "
                               "\"targets\": [{\"POSITION\": 1}, {\"POSITION\": 2}]}";

TEST(GltfPrimitives, MorphTargetsAtDefaultAndNodeWeights) {
    // A node's weights replace the mesh's default ones. At the defaults vertex 2 ends at y 1 + 1 -
    // 1 = 1; at the node's (1, 0) it ends at 1 + 2 = 3.
    struct CASE {
        const char *weights; // node member, or ""
        float y;             // of vertex 2 (0, 1, 0) after the targets
    } cases[] = {{"", 1 + 0.5f * 2 + 0.25f * -4}, {", \"weights\": [1, 0]", 3}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.weights);
        const GLTF_FIXTURE f = morph_fixture();
        const std::string members =
            std::string("\"meshes\": [{") + MORPH_PRIMITIVE + "]}], \"nodes\": [{\"mesh\": 0" + c.weights + "}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        const std::vector<std::array<float, 3>> corners = corner_positions(meshes_of(&in.root)[0]);
        ASSERT_EQ(corners.size(), 3u);
        EXPECT_FLOAT_EQ(corners[2][1], c.y);
    }
}

// Nodes naming one mesh each get a mesh of their own, at their own weights, and what its reading
// tells is told as often as the mesh is used: with and without a primitive that is skipped. The
// last node reads the mesh anew while an earlier reading is still kept.
TEST(GltfPrimitives, NodesSharingAMeshGetCopiesAtTheirOwnWeights) {
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "with a primitive skipped" : "triangles only");
        const GLTF_FIXTURE f = morph_fixture();
        const std::string members =
            std::string("\"meshes\": [{") + MORPH_PRIMITIVE +
            (skipped ? ", {\"attributes\": {\"POSITION\": 0}, \"mode\": 7}" : "") +
            "]}], \"nodes\": [{\"children\": [1, 2, 3, 4, 5]}, {\"mesh\": 0}, {\"mesh\": 0}, {\"mesh\": 0, "
            "\"weights\": "
            "[1, 0]}, "
            "{\"mesh\": 0, \"weights\": [1, 0]}, {\"mesh\": 0, \"weights\": [0, 1]}], \"scenes\": [{\"nodes\": [0]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        const std::vector<MESH *> meshes = meshes_of(&in.root);
        ASSERT_EQ(meshes.size(), 5u);
        const float y[] = {1 + 0.5f * 2 + 0.25f * -4, 1 + 0.5f * 2 + 0.25f * -4, 3, 3, -3};
        for (size_t m = 0; m < meshes.size(); m++) {
            SCOPED_TRACE(m);
            const std::vector<std::array<float, 3>> corners = corner_positions(meshes[m]);
            ASSERT_EQ(corners.size(), 3u);
            EXPECT_FLOAT_EQ(corners[2][1], y[m]);
            for (size_t other = 0; other < m; other++)
                EXPECT_NE(meshes[m]->drawable_vertices.data, meshes[other]->drawable_vertices.data);
        }
        EXPECT_EQ(in.said().find("mode 7 is none of glTF's, skipped (5 times)") != std::string::npos, skipped)
            << in.said();
    }
}

// A chain of nodes far deeper than any matrix stack is read whole, steps and is freed; a cycle in
// it is still refused.
TEST(GltfNodes, TenThousandLevelsDeep) {
    constexpr int LEVELS = 10000;
    const GLTF_FIXTURE f = triangle_fixture();
    auto chain = [&](bool cycle) {
        std::string nodes;
        for (int i = 0; i < LEVELS; i++) {
            const int child = i + 1 < LEVELS ? i + 1 : cycle ? 0 : -1; // a ring: every node has one parent
            nodes += std::string(i ? ", " : "") + "{\"translation\": [1, 0, 0]" +
                     (child >= 0 ? ", \"children\": [" + std::to_string(child) + "]" : ", \"mesh\": 0") + "}";
        }
        return "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}], "
               "\"nodes\": [" +
               nodes + "]" + (cycle ? "" : ", \"scenes\": [{\"nodes\": [0]}], \"scene\": 0");
    };
    {
        IMPORT in(f.gltf_data_uri(chain(false)));
        ASSERT_TRUE(in.ok) << in.said();
        int depth = 0;
        MATRIX world;
        MODEL3D *node = &in.root;
        while (node->children) {
            node = node->children;
            mat_multiply(world, node->local_matrix);
            ASSERT_EQ(node->next, nullptr);
            depth++;
        }
        EXPECT_EQ(depth, LEVELS);
        EXPECT_NE(node->mesh, nullptr);
        EXPECT_FLOAT_EQ(world[12], LEVELS);
        model_step(&in.root);

        // Baked to a model file and read back whole.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(model_file_encode(&in.root, "deep.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &bytes));
        MODEL_FILE_READER reader;
        MODEL3D read;
        model_init(&read, nullptr);
        ASSERT_TRUE(open_model_buffer(bytes.data(), bytes.size(), "deep.DAE.bin", &reader) &&
                    decode_model_file(&reader, &read));
        int read_depth = 0;
        for (const MODEL3D *level = &read; level->children; level = level->children) read_depth++;
        EXPECT_EQ(read_depth, LEVELS);
    }
    IMPORT cyclic(f.gltf_data_uri(chain(true)));
    EXPECT_FALSE(cyclic.ok);
    EXPECT_NE(cyclic.said().find("is its own ancestor"), std::string::npos) << cyclic.said();
}

// ---------------------------------------------------------------- refusals

TEST(GltfRefusals, BrokenFilesAreRefusedInTheSpecificationsTerms) {
    const GLTF_FIXTURE f = triangle_fixture();
    struct CASE {
        const char *what;
        std::string text;
        const char *reason;
    } cases[] = {
        {"glTF 1.0", "{\"asset\": {\"version\": \"1.0\"}, \"scenes\": {\"s\": {}}}", "version is 1.0"},
        {"glTF 1.0, asset last", "{\"scenes\": {\"s\": {}}, \"asset\": {\"version\": \"1.0\"}}", "version is 1.0"},
        {"glTF 1.0, version a number", "{\"asset\": {\"version\": 1}, \"scenes\": {\"s\": {}}}", "version is 1;"},
        {"glTF 3", "{\"asset\": {\"version\": \"3.0\"}}", "version is 3.0;"},
        {"a later reader required", "{\"asset\": {\"version\": \"2.1\", \"minVersion\": \"2.1\"}}",
         "asset: minVersion is 2.1; this reader reads glTF 2.0"},
        {"version neither string nor number", "{\"asset\": {\"version\": true}}", "asset: version is not a string"},
        {"no asset", "{\"scenes\": []}", "asset is missing"},
        {"glTF 1.0 without asset", "{\"scene\": \"s\", \"scenes\": {\"s\": {}}}", "as in glTF 1.0"},
        {"not JSON", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"name\": \"a}]}", "JSON: "},
        {"required extension", "{\"asset\": {\"version\": \"2.0\"}, \"extensionsRequired\": [\"EXT_unheard_of\"]}",
         "extension EXT_unheard_of is required"},
        {"bufferView missing",
         f.gltf_data_uri(TRIANGLE_MESH)
             .replace(f.gltf_data_uri(TRIANGLE_MESH).find("\"bufferView\": 1"), 15, "\"bufferView\": 7"),
         "accessor 1: bufferView 7 does not exist"},
        {"accessor missing",
         f.gltf_data_uri(
             "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 9}}]}], \"nodes\": [{\"mesh\": 0}]"),
         "accessor 9 does not exist"},
        {"accessor past its view",
         f.gltf_data_uri(TRIANGLE_MESH)
             .replace(f.gltf_data_uri(TRIANGLE_MESH).find("\"count\": 3, \"type\": \"VEC3\""), 10, "\"count\": 4"),
         "accessor 0: byteOffset 0 and 4 elements of 12 bytes"},
        {"accessor far past its view",
         f.gltf_data_uri(TRIANGLE_MESH)
             .replace(f.gltf_data_uri(TRIANGLE_MESH).find("\"count\": 3, \"type\": \"VEC3\""), 10,
                      "\"count\": 4000000000"),
         "accessor 0: byteOffset 0 and 4000000000 elements of 12 bytes"},
        {"view past its buffer",
         f.gltf_data_uri(TRIANGLE_MESH)
             .replace(f.gltf_data_uri(TRIANGLE_MESH).find("\"byteLength\": 36"), 16, "\"byteLength\": 99"),
         "bufferView 0: byteOffset 0 and byteLength 99 exceed buffer 0"},
        {"node cycle", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"children\": [1]}, {\"children\": [0]}]}",
         "own ancestor"},
        {"two parents",
         "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"children\": [2]}, {\"children\": [2]}, {}]}",
         "node 2 has more than one parent"},
        {"child missing", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"children\": [5]}]}",
         "node 0: child node 5 does not exist"},
        {"negative index", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"mesh\": -1}]}",
         "node 0: mesh is not a non-negative integer"},
        {"huge zero accessor",
         "{\"asset\": {\"version\": \"2.0\"}, \"accessors\": [{\"componentType\": 5126, \"count\": 4000000000, "
         "\"type\": \"VEC3\"}],"
         "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], \"nodes\": [{\"mesh\": 0}]}",
         "needs more memory than a file of this size justifies"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        IMPORT in(c.text);
        EXPECT_FALSE(in.ok);
        ASSERT_EQ(in.log.size(), 1u) << in.said();
        EXPECT_NE(in.log[0].find("fixture.gltf"), std::string::npos) << in.log[0];
        EXPECT_NE(in.log[0].find(c.reason), std::string::npos) << in.log[0];
        EXPECT_EQ(in.report.refusal, in.log[0]); // the report says what the log says
        EXPECT_TRUE(in.report.warnings.empty());
        EXPECT_EQ(in.root.children, nullptr);
    }
}

// A GLB cut short (a partial download) says so once, with the bytes present and declared; what it
// then lacks is said by kind. A cut inside the JSON chunk is said as a cut, not as the JSON's fault.
TEST(GltfRefusals, GlbEndingEarly) {
    // The BIN chunk holds 36 bytes of positions, 6 of indices and 2 of padding; the JSON chunk
    // starts at byte 20.
    const std::vector<uint8_t> whole = triangle_fixture().glb(TRIANGLE_MESH);
    const auto cut_to = [&](size_t size) {
        return std::to_string(size) + " of the " + std::to_string(whole.size()) + " bytes its header declares";
    };
    struct CASE {
        size_t size;
        bool loads;
        std::string said;
    } cases[] = {{whole.size() - 2, true, "GLB: the file is truncated: it holds " + cut_to(whole.size() - 2)},
                 {whole.size() - 4, false,
                  "bufferView 1: byteOffset 36 and byteLength 6 exceed buffer 0 of 40 bytes: the file is truncated"},
                 {60, false, "GLB: the file is truncated inside its JSON: it holds " + cut_to(60)}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> glb = whole;
        glb.resize(c.size);
        IMPORT in(glb, "cut.glb");
        EXPECT_EQ(in.ok, c.loads);
        ASSERT_EQ(in.log.size(), 1u) << in.said();
        EXPECT_NE(in.log[0].find(c.said), std::string::npos) << in.said();
        EXPECT_EQ(triangle_count(&in.root), c.loads ? 1u : 0u);
    }
    // Cut after the mesh's 44 bytes of BIN (a partial download): the keys of six channels lie past the end.
    GLTF_FIXTURE f = triangle_fixture();
    std::string nodes = "{\"mesh\": 0}", channels, samplers;
    for (int i = 0; i < 6; i++) {
        const int times = f.floats({0, 1}, "SCALAR"), moves = f.floats({0, 0, 0, 1, 0, 0}, "VEC3");
        nodes += ", {}";
        channels += std::string(i ? ", " : "") + "{\"sampler\": " + std::to_string(i) +
                    ", \"target\": {\"node\": " + std::to_string(i + 1) + ", \"path\": \"translation\"}}";
        samplers += std::string(i ? ", " : "") + "{\"input\": " + std::to_string(times) +
                    ", \"output\": " + std::to_string(moves) + "}";
    }
    std::vector<uint8_t> glb =
        f.glb("\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}], \"nodes\": [" +
              nodes + "], \"animations\": [{\"channels\": [" + channels + "], \"samplers\": [" + samplers + "]}]");
    const size_t declared = glb.size();
    glb.resize(declared - (f.bin.size() - 44));
    IMPORT in(glb, "half.glb");
    ASSERT_TRUE(in.ok) << in.said();
    EXPECT_EQ(triangle_count(&in.root), 1u);
    ASSERT_EQ(in.log.size(), 2u) << in.said();
    EXPECT_NE(in.log[0].find("truncated: it holds " + std::to_string(glb.size()) + " of the " +
                             std::to_string(declared) + " bytes"),
              std::string::npos)
        << in.said();
    EXPECT_NE(in.log[1].find("the channel is not played (6 times)"), std::string::npos) << in.said();
}

// Every index is checked once, before anything is read: one naming nothing refuses the file even
// where nothing uses it.
TEST(GltfRefusals, EveryIndexIsCheckedBeforeAnyUse) {
    const GLTF_FIXTURE f = triangle_fixture();
    GLTF_FIXTURE sparse = triangle_fixture();
    sparse.accessor(0, 5126, 3, "VEC3", false, 0,
                    ", \"sparse\": {\"count\": 1, \"indices\": {\"bufferView\": 1, \"componentType\": 5123}, "
                    "\"values\": {\"bufferView\": 9}}");
    const auto with = [](const char *from, const char *to) {
        std::string members = TRIANGLE_MESH;
        return members.replace(members.find(from), strlen(from), to);
    };
    struct CASE {
        std::string members;
        const char *reason;
    } cases[] = {
        {TRIANGLE_MESH + ", \"textures\": [{\"sampler\": 3}]", "texture 0: sampler 3 does not exist"},
        {TRIANGLE_MESH + ", \"textures\": [{\"source\": 2}]", "texture 0: image 2 does not exist"},
        {TRIANGLE_MESH + ", \"images\": [{\"bufferView\": 9, \"mimeType\": \"image/png\"}]",
         "image 0: bufferView 9 does not exist"},
        {TRIANGLE_MESH + ", \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 4}}}]",
         "material 0: texture 4 does not exist"},
        {TRIANGLE_MESH + ", \"materials\": [{\"normalTexture\": {\"index\": 6}}]",
         "material 0: texture 6 does not exist"},
        {TRIANGLE_MESH + ", \"skins\": [{\"joints\": [0], \"skeleton\": 7}]", "skin 0: skeleton node 7 does not exist"},
        {TRIANGLE_MESH + ", \"skins\": [{\"joints\": [5]}]", "skin 0: joint node 5 does not exist"},
        {with("\"scenes\": [{\"nodes\": [0]}]", "\"scenes\": [{\"nodes\": [0]}, {\"nodes\": [6]}]"),
         "scene 1: node 6 does not exist"},
        {with("\"indices\": 1}]}]", "\"indices\": 1}]}, {\"primitives\": [{\"attributes\": {\"POSITION\": 8}}]}]"),
         "mesh 1 primitive 0 POSITION: accessor 8 does not exist"},
        {with("\"nodes\": [{\"mesh\": 0}]", "\"nodes\": [{\"mesh\": 0}, {\"mesh\": 3}]"),
         "node 1: mesh 3 does not exist"},
        {with("\"indices\": 1}", "\"indices\": 1, \"material\": 5}"), "mesh 0 primitive 0: material 5 does not exist"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.reason);
        IMPORT in(f.gltf_data_uri(c.members));
        EXPECT_FALSE(in.ok);
        ASSERT_EQ(in.log.size(), 1u) << in.said();
        EXPECT_NE(in.log[0].find(c.reason), std::string::npos) << in.log[0];
    }
    IMPORT in(sparse.gltf_data_uri(TRIANGLE_MESH));
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.said().find("accessor 2 sparse: bufferView 9 does not exist"), std::string::npos) << in.said();
}

TEST(GltfRefusals, UnknownOptionalExtensionsWarnOnce) {
    GLTF_FIXTURE f = triangle_fixture();
    IMPORT in(f.gltf_data_uri("\"extensionsUsed\": [\"EXT_something\", \"KHR_texture_transform\"], " + TRIANGLE_MESH));
    ASSERT_TRUE(in.ok) << in.said();
    ASSERT_EQ(in.log.size(), 1u) << in.said();
    EXPECT_NE(in.log[0].find("extension EXT_something is not read"), std::string::npos);
    IMPORT several(
        f.gltf_data_uri("\"extensionsUsed\": [\"EXT_one\", \"KHR_texture_transform\", \"EXT_two\"], " + TRIANGLE_MESH));
    ASSERT_EQ(several.log.size(), 1u) << several.said();
    EXPECT_NE(several.log[0].find("extensions EXT_one, EXT_two are not read"), std::string::npos) << several.said();
}

// Extensions a file may require that leave a picture without them: the file loads, and says it once.
TEST(GltfRefusals, RequiredExtensionsThatLeaveAPictureAreReadWithAWarning) {
    GLTF_FIXTURE f = triangle_fixture();
    for (const char *name : {"KHR_texture_basisu", "EXT_texture_webp", "EXT_texture_avif", "EXT_mesh_gpu_instancing"}) {
        const std::string list = std::string("[\"") + name + "\"]";
        IMPORT in(f.gltf_data_uri("\"extensionsUsed\": " + list + ", \"extensionsRequired\": " + list + ", " +
                                  TRIANGLE_MESH));
        ASSERT_TRUE(in.ok) << name << ": " << in.said();
        EXPECT_EQ(triangle_count(&in.root), 1u) << name;
        ASSERT_EQ(in.log.size(), 1u) << in.said();
        EXPECT_NE(in.log[0].find(std::string("extension ") + name + " is not read"), std::string::npos) << in.said();
    }
}

// Enumerations the schema leaves open to extensions: a value this reader does not know is passed
// over with a warning, the rest of the file imported.
TEST(GltfRefusals, UnknownEnumerationValuesWarn) {
    struct CASE {
        const char *interpolation, *alpha_mode;
        // Part of the one expected log line; null means that nothing may be logged.
        const char *warning;
        bool played;
    } cases[] = {
        {"LINEAR", "BLEND", nullptr, true},
        {"HERMITE_EXT", "BLEND", "animation 0: interpolation \"HERMITE_EXT\" is not read", false},
        {"LINEAR", "DITHER_EXT", "material 0: alphaMode \"DITHER_EXT\" is not read, drawn opaque", true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.interpolation) + " " + c.alpha_mode);
        GLTF_FIXTURE f = triangle_fixture();
        // One channel moves node 0 from x 0 to 2 in a second. Since it is the animation's sole
        // channel, leaving it out leaves nothing to play.
        const int times = f.floats({0, 1}, "SCALAR");
        const int values = f.floats({0, 0, 0, 2, 0, 0}, "VEC3");
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}], "
            "\"nodes\": [{\"mesh\": 0}], \"materials\": [{\"alphaMode\": \"" +
            std::string(c.alpha_mode) +
            "\"}], \"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": "
            "\"translation\"}}], \"samplers\": [{\"input\": " +
            std::to_string(times) + ", \"output\": " + std::to_string(values) + ", \"interpolation\": \"" +
            c.interpolation + "\"}]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        if (c.warning) {
            ASSERT_EQ(in.log.size(), 1u) << in.said();
            EXPECT_NE(in.log[0].find(c.warning), std::string::npos) << in.said();
        } else {
            EXPECT_TRUE(in.log.empty()) << in.said();
        }
        MODEL3D *node = static_cast<MODEL3D *>(in.root.children);
        ASSERT_NE(node, nullptr);
        // With an unknown interpolation the node gets no player at all, not a player that stands
        // still. An unknown alpha mode has no influence on the animation.
        EXPECT_EQ(node->player != nullptr, c.played);
        ASSERT_NE(node->mesh, nullptr);
        const bool blended = std::string(c.alpha_mode) == "BLEND";
        // BLEND gives alpha blending and the unknown mode falls back to opaque, which is blending
        // off. Material and animation are checked in each row to show that a fault in one leaves
        // the other alone.
        EXPECT_EQ(node->mesh->submeshes[0].material->blend_mode, blended ? BLEND_ALPHA : BLEND_OFF);
    }
}

// ---------------------------------------------------------------- skins

void pose_last_keyframe(MODEL3D *model) {
    // The player's time is a fraction of the loop, not seconds, so 1 means the end whatever the
    // clip's duration.
    model->player->time = 1; // the last keyframe: (n - 1) × 1
    // Setting the time changes no vertex by itself; this call applies the pose to the model and
    // its drawable vertices.
    refresh_pose(model);
}

// Applies a node's world matrix to a vertex as it is drawn and drops the fourth component. Skin
// tests compare in world space because that is where glTF defines where a skinned vertex ends up.
std::array<float, 3> world_position(const MATRIX &world, const VERTEX &v) {
    float out[4];
    mat_transform(world, v.position, out);
    return {out[0], out[1], out[2]};
}

// Joint 0 at the origin, joint 1 above it at (0, 1, 0), turned a quarter about z over one second.
// The skinned node stands at (5, 0, 0), which glTF skinning leaves out.
TEST(GltfSkins, TwoJointsPoseByHand) {
    GLTF_FIXTURE f;
    // Vertex 0 follows joint 0, vertex 1 joint 1, and vertex 2 both at one half each. The three
    // together cover a joint at rest, a turned joint and a blend of the two.
    const int positions = f.floats({0, 0, 0, 1, 1, 0, 0, 2, 0}, "VEC3");
    const uint8_t joints[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const int joint_accessor = f.accessor(f.view(joints, sizeof joints), UBYTE, 3, "VEC4");
    const int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4");
    // Matrices are stored by columns, so the last row of four numbers of each is its translation.
    // Joint 0 has the identity; joint 1's moves by -1 in y and undoes the joint's own place at (0,
    // 1, 0).
    const int ibm = f.floats(
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
    const int times = f.floats({0, 1}, "SCALAR");
    const float s = std::sqrt(0.5f);
    // Quaternions in x, y, z, w order: no turn, then (0, 0, s, s), a quarter turn about z.
    const int rotations = f.floats({0, 0, 0, 1, 0, 0, s, s}, "VEC4");
    const std::string members =
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(positions) +
        ", \"NORMAL\": " + std::to_string(positions) + ", \"JOINTS_0\": " + std::to_string(joint_accessor) +
        ", \"WEIGHTS_0\": " + std::to_string(weights) +
        "}}]}], "
        "\"skins\": [{\"joints\": [1, 2], \"inverseBindMatrices\": " +
        std::to_string(ibm) +
        "}], "
        "\"nodes\": [{\"mesh\": 0, \"skin\": 0, \"translation\": [5, 0, 0]}, {\"name\": \"root\", \"children\": [2]}, "
        "{\"name\": \"tip\", \"translation\": [0, 1, 0]}], \"scenes\": [{\"nodes\": [0, 1]}], "
        "\"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 2, \"path\": \"rotation\"}}], "
        "\"samplers\": [{\"input\": " +
        std::to_string(times) + ", \"output\": " + std::to_string(rotations) + "}]}]";
    IMPORT in(f.gltf_data_uri(members));
    ASSERT_TRUE(in.ok) << in.said();
    MODEL3D *skinned = nullptr;
    MATRIX world;
    each_model(&in.root, MATRIX{}, [&](MODEL3D *m, const MATRIX &w) {
        // The matrix is copied along with the pointer, since the reference passed to the visitor
        // belongs to the walk and does not outlive it.
        if (m->skeleton) skinned = m, world = w;
    });
    ASSERT_NE(skinned, nullptr);
    ASSERT_TRUE(skinned->mesh->skinned);
    ASSERT_EQ(skinned->skeleton->joint_count, 2u);
    // The parent comes from the node hierarchy: the skin's joint list says just which nodes are
    // joints and in which order. The joint also takes its node's name, and just the one with a
    // channel is marked as animated.
    EXPECT_EQ(skinned->skeleton->joints[1]->parent, skinned->skeleton->joints[0]);
    EXPECT_EQ(skinned->skeleton->joints[1]->name, "tip");
    EXPECT_TRUE(skinned->skeleton->joints[1]->animated);
    EXPECT_FALSE(skinned->skeleton->joints[0]->animated);
    // Unposed: where the node puts the mesh.
    EXPECT_EQ(world_position(world, skinned->mesh->drawable_vertices.data[1]), (std::array<float, 3>{6, 1, 0}));

    // From here on the vertices are skinned. The mesh node's translation of 5 must drop out, so
    // the stored vertices have to compensate for it before world is applied again below.
    pose_last_keyframe(skinned);
    const VERTEX *v = skinned->mesh->drawable_vertices.data;
    // Vertex 1: (1, 1, 0) becomes (1, 0, 0) in joint 1's space, (0, 1, 0) after the turn and (0,
    // 2, 0) after the joint's offset. Vertex 2: joint 0 leaves (0, 2, 0), joint 1 takes it to (-1,
    // 1, 0), and the mean is (-0.5, 1.5, 0).
    const std::array<float, 3> expected[] = {{0, 0, 0}, {0, 2, 0}, {-0.5f, 1.5f, 0}};
    for (int i = 0; i < 3; i++) {
        const std::array<float, 3> got = world_position(world, v[i]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], expected[i][k], 1e-5) << "vertex " << i << " axis " << k;
    }
}

// A skinned mesh cut into parts: each part has the skeleton and its keys, and follows the joint
// (one joint, moved 3 along z over one second, holds every vertex).
// Parts of a skin that some writers get wrong are left out with a warning: influences without one
// element per vertex (the mesh is drawn rigid), a skin that does not exist, or too few inverse bind
// matrices (the others are the identity). Two joints; the second's inverse bind moves by -1 in y.
TEST(GltfSkins, PartsOfASkinThatCannotBeReadAreLeftOut) {
    GLTF_FIXTURE f;
    const int positions = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const uint8_t joints[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const int joint_accessor = f.accessor(f.view(joints, sizeof joints), UBYTE, 3, "VEC4");
    // The first 8 bytes of the same array: joint sets for two vertices where the primitive has
    // three.
    const int short_joints = f.accessor(f.view(joints, 8), UBYTE, 2, "VEC4");
    const int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    // A single matrix for a skin of two joints.
    const int one_ibm = f.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
    struct CASE {
        // The accessor for JOINTS_0, the skin the node names and the accessor of the inverse bind
        // matrices. Each of the three cases spoils one of them, or leaves it short, and keeps the
        // others usable.
        int joints, skin, inverse_binds;
        bool skinned;
        const char *said;
    } cases[] = {
        {short_joints, 0, one_ibm, false,
         "has 2 elements, POSITION has 3; the influences from this set on are not read"},
        {joint_accessor, 4, one_ibm, false, "node 0: skin 4 does not exist; its mesh is not skinned"},
        {joint_accessor, 0, one_ibm, true, "has fewer matrices than the skin has joints; the others are the identity"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.said);
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(positions) +
            ", \"JOINTS_0\": " + std::to_string(c.joints) + ", \"WEIGHTS_0\": " + std::to_string(weights) +
            "}}]}], \"skins\": [{\"joints\": [1, 2], \"inverseBindMatrices\": " + std::to_string(c.inverse_binds) +
            "}], \"nodes\": [{\"mesh\": 0, \"skin\": " + std::to_string(c.skin) +
            "}, {\"children\": [2]}, {\"translation\": [0, 1, 0]}], \"scenes\": [{\"nodes\": [0, 1]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_NE(in.said().find(c.said), std::string::npos) << in.said();
        // The triangle is drawn in each case; what is lost is the skinning, or part of it.
        EXPECT_EQ(triangle_count(&in.root), 1u);
        MODEL3D *model = nullptr;
        each_model(&in.root, MATRIX{}, [&](MODEL3D *m, const MATRIX &) {
            if (m->mesh) model = m;
        });
        ASSERT_NE(model, nullptr);
        // The mesh's flag and the model's skeleton go together: a mesh that is left rigid has
        // neither, so later code does not meet one without the other.
        EXPECT_EQ(model->mesh->skinned, c.skinned);
        EXPECT_EQ(model->skeleton != nullptr, c.skinned);
        if (!c.skinned) continue;
        // Matrices are matched to joints in list order, so the one given belongs to joint 0.
        // Element 13 is the y translation.
        EXPECT_FLOAT_EQ(model->skeleton->joints[0]->inverse_bind_matrix[13], -1);
        EXPECT_EQ(model->skeleton->joints[1]->inverse_bind_matrix.m[13], 0); // the identity
    }
}

TEST(GltfSkins, EveryPartOfACutMeshFollowsTheAnimation) {
    const size_t triangles = 70000;
    std::vector<float> positions, weights;
    for (size_t t = 0; t < triangles; t++)
        for (float p : {0.0f, 0.0f, (float)t, 1.0f, 0.0f, (float)t, 0.0f, 1.0f, (float)t}) positions.push_back(p);
    for (size_t v = 0; v < triangles * 3; v++) weights.insert(weights.end(), {1, 0, 0, 0});
    // Four joint bytes for each of the 210 000 vertices, all zero, so each vertex names joint 0.
    // Together with the weights (1, 0, 0, 0) this makes the whole mesh follow that joint rigidly.
    const std::vector<uint8_t> joints(triangles * 3 * 4, 0);
    GLTF_FIXTURE f;
    const int p = f.floats(positions, "VEC3"), w = f.floats(weights, "VEC4");
    const int j = f.accessor(f.view(joints.data(), joints.size()), UBYTE, triangles * 3, "VEC4");
    const int times = f.floats({0, 1}, "SCALAR"), moves = f.floats({0, 0, 0, 0, 0, 3}, "VEC3");
    const std::string members =
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p) +
        ", \"JOINTS_0\": " + std::to_string(j) + ", \"WEIGHTS_0\": " + std::to_string(w) +
        "}}]}], \"skins\": [{\"joints\": [1]}], "
        "\"nodes\": [{\"mesh\": 0, \"skin\": 0}, {\"name\": \"bone\"}], \"scenes\": [{\"nodes\": [0, 1]}], "
        "\"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 1, \"path\": \"translation\"}}], "
        "\"samplers\": [{\"input\": " +
        std::to_string(times) + ", \"output\": " + std::to_string(moves) + "}]}]";
    IMPORT in(f.glb(members), "cut.glb");
    ASSERT_TRUE(in.ok) << in.said();
    std::vector<std::pair<MODEL3D *, MATRIX>> parts;
    each_model(&in.root, MATRIX{}, [&](MODEL3D *m, const MATRIX &world) {
        if (m->skeleton) parts.emplace_back(m, world);
    });
    // The same size as in the large mesh test, hence the same four parts. Each one carries a
    // skeleton; a part without it would be missing from this list.
    ASSERT_EQ(parts.size(), 4u);
    for (auto &[part, world] : parts) {
        // Each part has a player of its own and is posed by its own call, so a part that received
        // no keys would stay behind at its bind position.
        ASSERT_NE(part->player, nullptr);
        pose_last_keyframe(part);
        const MESH *mesh = part->mesh;
        // The first and the last vertex of the part: if skinning stopped short or started late,
        // one of the two would not have moved.
        for (uint32_t v : {0u, mesh->drawable_vertices.count - 1}) {
            // The bind vertices keep the shape as imported while posing rewrites the drawable
            // ones, so the two arrays give the before and after of the same vertex.
            const std::array<float, 3> bind = world_position(world, mesh->bind_vertices.data[v]),
                                       posed = world_position(world, mesh->drawable_vertices.data[v]);
            EXPECT_NEAR(posed[0], bind[0], 1e-4) << v;
            EXPECT_NEAR(posed[1], bind[1], 1e-4) << v;
            // z reaches 69 999 in the last part. Floats above 65 536 are 1/128 apart, so there the
            // tolerance of 0.001 in effect demands the exact value; whole numbers of this size are
            // represented exactly.
            EXPECT_NEAR(posed[2], bind[2] + 3, 1e-3) << v;
        }
    }
}

TEST(GltfSkins, EightInfluencesKeepTheFourHeaviestRenormalised) {
    GLTF_FIXTURE f;
    const int positions = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // Each vertex has two sets of four influences, with the joints stored as unsigned shorts.
    // Vertex 0 uses both sets, and both joints occur more than once in it.
    const uint16_t joints0[] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, joints1[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int j0 = f.accessor(f.view(joints0, sizeof joints0), USHORT, 3, "VEC4");
    const int j1 = f.accessor(f.view(joints1, sizeof joints1), USHORT, 3, "VEC4");
    // Vertex 0: 0.1 (j0), 0.3 (j1), 0, 0.05 (j1) and 0.4 (j1), 0.15 (j0); the others wholly joint 0.
    const int weights0 = f.floats({0.1f, 0.3f, 0, 0.05f, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights1f = f.floats({0.4f, 0.15f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
    const std::string members =
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(positions) +
        ", \"JOINTS_0\": " + std::to_string(j0) + ", \"WEIGHTS_0\": " + std::to_string(weights0) +
        ", \"JOINTS_1\": " + std::to_string(j1) + ", \"WEIGHTS_1\": " + std::to_string(weights1f) +
        "}}]}], \"skins\": [{\"joints\": [1, 2]}], \"nodes\": [{\"mesh\": 0, \"skin\": 0}, {\"children\": [2]}, {}]";
    IMPORT in(f.gltf_data_uri(members));
    ASSERT_TRUE(in.ok) << in.said();
    MESH *mesh = meshes_of(&in.root)[0];
    // Made normals keep the vertices in corner order: vertex 0 is corner 0.
    const VERTEX &v = mesh->drawable_vertices.data[0];
    // Of vertex 0's weights 0.4, 0.3, 0.15, 0.1 and 0.05 the last is dropped, and the rest are
    // divided by their sum 0.95 so that they add up to 1 again. They are ordered by weight across
    // both sets. Two influences naming the same joint stay two: joint 1 fills the first two
    // places.
    const float joints[4] = {1, 1, 0, 0}, weights[4] = {0.4f / 0.95f, 0.3f / 0.95f, 0.15f / 0.95f, 0.1f / 0.95f};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(v.joint_indices[k], joints[k]) << k;
        EXPECT_NEAR(v.joint_weights[k], weights[k], 1e-6) << k;
    }
}

// ---------------------------------------------------------------- animations

// A node with a triangle, its translation x (or rotation about y) keyed at 0 s and 1 s; the value
// halfway, read from the keyframe of frame 15 (at 30 frames a second).
TEST(GltfAnimations, EachInterpolationHalfway) {
    // Sine and cosine of 45 degrees are equal, so s serves as both parts of the quarter turn's
    // quaternion and as the cosine of the turn reached halfway.
    const float s = std::sqrt(0.5f);
    struct CASE {
        const char *interpolation;
        const char *path;
        // Three numbers for each key of a translation, four for a rotation. CUBICSPLINE stores
        // three values for each key, so its two keys take eighteen numbers.
        std::vector<float> output;
        // Matrices are stored by columns: element 12 is the x translation, and element 0 is the
        // cosine of a turn about y.
        int element;   // of the key matrix
        float halfway; // its value at 0.5 s
        float last;    // at 1 s
    } cases[] = {
        {"LINEAR", "translation", {0, 0, 0, 2, 0, 0}, 12, 1, 2},
        {"STEP", "translation", {0, 0, 0, 2, 0, 0}, 12, 0, 2},
        // Tangents per key: in, value, out. Hermite halfway: p0/2 + m0/8 + p1/2 - m1/8 = 0 + 0.5 + 1 - 0.
        {"CUBICSPLINE", "translation", {0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 12, 1.5f, 2},
        // A quarter turn about y: halfway turns an eighth, cos 45° in element 0.
        {"LINEAR", "rotation", {0, 0, 0, 1, 0, s, 0, s}, 0, s, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.interpolation) + " " + c.path);
        GLTF_FIXTURE f;
        f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int times = f.floats({0, 1}, "SCALAR");
        const int values = f.floats(c.output, std::string(c.path) == "rotation" ? "VEC4" : "VEC3");
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], "
            "\"nodes\": [{\"mesh\": 0, \"translation\": [0, 0, 7]}], "
            "\"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"" +
            std::string(c.path) + "\"}}], \"samplers\": [{\"input\": " + std::to_string(times) +
            ", \"output\": " + std::to_string(values) + ", \"interpolation\": \"" + c.interpolation + "\"}]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        MODEL3D *node = static_cast<MODEL3D *>(in.root.children);
        ASSERT_NE(node->player, nullptr);
        const ANIMATION_PLAYER *player = node->player;
        const KEYFRAME *half = nullptr;
        // The keyframe is found by its frame number, not by its index, so the test does not assume
        // a key for each frame; it does require one at frame 15.
        for (int32_t k = 0; k < player->keyframe_count; k++)
            if (player->keyframes[k].frame == 15) half = &player->keyframes[k];
        ASSERT_NE(half, nullptr);
        EXPECT_NEAR(half->matrices[0][c.element], c.halfway, 1e-5);
        EXPECT_NEAR(player->keyframes[player->keyframe_count - 1].matrices[0][c.element], c.last, 1e-5);
        // A property no channel drives keeps the node's own value in every key, and the model stands
        // at the node's own transform until the player plays.
        const bool moved = std::string(c.path) == "translation";
        // A translation channel sets all three components, so its z of 0 replaces the node's 7. A
        // rotation channel leaves the translation alone and 7 stays in the keys.
        EXPECT_FLOAT_EQ(player->keyframes[player->keyframe_count - 1].matrices[0][14], moved ? 0 : 7);
        EXPECT_FLOAT_EQ(node->local_matrix[14], 7);
        EXPECT_FLOAT_EQ(node->local_matrix[12], 0);
        // One loop lasts the animation's second at 90 steps a second.
        EXPECT_NEAR(player->step, 1.0f / 90, 1e-7);
    }
}

// Two targets over the triangle (0,0,0) (1,0,0) (0,1,0) with normals +z: target 0 lifts vertex 2
// by (0, 2, 0) and tilts its normal by (0, 1, 0); target 1 moves vertex 1 by (4, 0, 0). The weights
// go from (0, 0) at 0 s to (1, 0.5) at 1 s; halfway, worked by hand:
//   LINEAR       (0.5, 0.25): vertex 2 at y 2, vertex 1 at x 2, normal 2 ∝ (0, 0.5, 1)
//   STEP         (0, 0):      the base
//   CUBICSPLINE  key 0 leaves with slopes (2, 0); Hermite halfway p0/2 + m0/8 + p1/2 − m1/8 gives
//                (0.75, 0.25): vertex 2 at y 2.5, vertex 1 at x 2, normal 2 ∝ (0, 0.75, 1)
// A skinned copy of the mesh, bound to one joint standing at (0, 0, 5), is blended, then skinned.
TEST(GltfAnimations, MorphWeightsPlayOnTheCpu) {
    struct CASE {
        const char *interpolation;
        // Two weights for each key, one after the other. For CUBICSPLINE a key holds two incoming
        // slopes, two weights and two outgoing slopes, so the 2 in fifth place is the slope with
        // which the first weight leaves key 0.
        std::vector<float> output;
        bool skinned;
        float w0, w1; // the weights halfway
    } cases[] = {
        {"LINEAR", {0, 0, 1, 0.5f}, false, 0.5f, 0.25f},
        {"STEP", {0, 0, 1, 0.5f}, false, 0, 0},
        {"CUBICSPLINE", {0, 0, 0, 0, 2, 0, 0, 0, 1, 0.5f, 0, 0}, false, 0.75f, 0.25f},
        {"LINEAR", {0, 0, 1, 0.5f}, true, 0.5f, 0.25f},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.interpolation) + (c.skinned ? " skinned" : ""));
        GLTF_FIXTURE f;
        const int positions = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int normals = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
        // The first target has deltas for positions and normals, the second for positions alone; a
        // target without normals must leave them as they are.
        const int lift = f.floats({0, 0, 0, 0, 0, 0, 0, 2, 0}, "VEC3"),
                  tilt = f.floats({0, 0, 0, 0, 0, 0, 0, 1, 0}, "VEC3");
        const int shift = f.floats({0, 0, 0, 4, 0, 0, 0, 0, 0}, "VEC3");
        // All zeros: each vertex names joint 0. That joint stands at (0, 0, 5) and the skin gives
        // no inverse bind matrices, so skinning adds 5 to each z.
        const uint8_t joints[12] = {};
        const int joint_accessor = f.accessor(f.view(joints, sizeof joints), UBYTE, 3, "VEC4");
        const int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
        const int times = f.floats({0, 1}, "SCALAR"), output = f.floats(c.output, "SCALAR");
        const std::string skin_attributes = c.skinned ? ", \"JOINTS_0\": " + std::to_string(joint_accessor) +
                                                            ", \"WEIGHTS_0\": " + std::to_string(weights)
                                                      : "";
        // The file without its animation. The animated text is this one with a member appended, so
        // the two models compared further down differ in the animation alone. The skin and its
        // joint node are present in both variants, but just the skinned one refers to them.
        const std::string still =
            "\"meshes\": [{\"weights\": [0, 0], \"primitives\": [{\"attributes\": {\"POSITION\": " +
            std::to_string(positions) + ", \"NORMAL\": " + std::to_string(normals) + skin_attributes +
            "}, \"targets\": [{\"POSITION\": " + std::to_string(lift) + ", \"NORMAL\": " + std::to_string(tilt) +
            "}, {\"POSITION\": " + std::to_string(shift) + "}]}]}], \"nodes\": [{\"mesh\": 0" +
            (c.skinned ? ", \"skin\": 0}" : "}") +
            ", {\"translation\": [0, 0, 5]}], \"skins\": [{\"joints\": [1]}], \"scenes\": [{\"nodes\": [0, 1]}]";
        const std::string members =
            still +
            ", "
            "\"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"weights\"}}], "
            "\"samplers\": [{\"input\": " +
            std::to_string(times) + ", \"output\": " + std::to_string(output) + ", \"interpolation\": \"" +
            c.interpolation + "\"}]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        // A channel the importer could not use is reported with these words, so their absence says
        // that the weights channel was taken.
        EXPECT_EQ(in.said().find("not played"), std::string::npos) << in.said();
        MODEL3D *model = static_cast<MODEL3D *>(in.root.children);
        ASSERT_NE(model->mesh, nullptr);
        ASSERT_NE(model->player, nullptr);
        ASSERT_FLOAT_EQ(in.report.clips[0].duration, 1);
        EXPECT_NEAR(model->player->step, 1.0f / 90, 1e-7);
        MESH *mesh = model->mesh;
        const float z = c.skinned ? 5 : 0;
        // Imported at the default weights, and baked as the file without its animation is.
        EXPECT_FLOAT_EQ(mesh->drawable_vertices.data[2].position[1], 1);
        IMPORT unanimated(f.gltf_data_uri(still));
        ASSERT_TRUE(unanimated.ok) << unanimated.said();
        std::vector<uint8_t> baked, baked_unanimated;
        // Both models are encoded under the same file name, so that a difference in the bytes can
        // come just from the models themselves.
        ASSERT_TRUE(model_file_encode(&in.root, "morph.bin", MODEL_FILE_TEXTURES::RELATIVE, &baked));
        ASSERT_TRUE(model_file_encode(&unanimated.root, "morph.bin", MODEL_FILE_TEXTURES::RELATIVE, &baked_unanimated));
        EXPECT_EQ(baked, baked_unanimated);
        // Every keyframe's weights blended as the player reaches it.
        const ANIMATION_PLAYER *player = model->player;
        int half = -1;
        for (int32_t k = 0; k < player->keyframe_count; k++)
            if (player->keyframes[k].frame == 15) half = k;
        ASSERT_GE(half, 0);
        // Aims at the middle of the interval that starts at the keyframe, so rounding in the
        // division cannot land on the key before it. The expected values are those of the keyframe
        // itself: weights are not blended between one key and the next.
        model->player->time = (half + 0.5f) / (float)(player->keyframe_count - 1);
        // Cleared by hand so that the check after refresh_pose shows whether that call changed the
        // vertices.
        mesh->drawable_vertices.upload_pending = false;
        refresh_pose(model);
        const VERTEX *v = mesh->drawable_vertices.data;
        // In the STEP case the weights halfway are still zero, as they were at import, so nothing
        // needs blending or uploading. A skinned mesh is written again even where the weights
        // would not require it.
        EXPECT_EQ(mesh->drawable_vertices.upload_pending, c.w0 != 0 || c.skinned);
        EXPECT_NEAR(v[1].position[0], 1 + 4 * c.w1, 1e-5);
        EXPECT_NEAR(v[2].position[1], 1 + 2 * c.w0, 1e-5);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(v[i].position[2], z, 1e-5) << i;
        // The tilted normal (0, w0, 1) has to be brought back to unit length. At weight 0.5 the
        // length is about 1.118 and the normal about (0, 0.447, 0.894).
        const float length = std::sqrt(1 + c.w0 * c.w0);
        EXPECT_NEAR(v[2].normal[1], c.w0 / length, 1e-5);
        EXPECT_NEAR(v[2].normal[2], 1 / length, 1e-5);
        if (c.skinned) { // GPU skinning: the drawable vertices hold the blended bind shape
            // Changing the mode rewrites the drawable vertices at once, without another
            // refresh_pose: the blend stays and the joint's 5 along z disappears. The pointer v
            // remains usable because the array is rewritten in place.
            model_set_cpu_skinning(model, false);
            EXPECT_NEAR(v[2].position[1], 1 + 2 * c.w0, 1e-5);
            EXPECT_NEAR(v[2].position[2], 0, 1e-5);
        }
        // The last keyframe: (1, 0.5).
        pose_last_keyframe(model);
        EXPECT_NEAR(v[1].position[0], 3, 1e-5);
        EXPECT_NEAR(v[2].position[1], 3, 1e-5);
        // Blending can move vertices out of the old bounds, so an unskinned mesh must have them
        // marked for recomputing.
        EXPECT_TRUE(mesh->bounds_stale || c.skinned);
    }
}

TEST(GltfAnimations, EveryAnimationIsAClip) {
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int short_times = f.floats({0, 1}, "SCALAR"), long_times = f.floats({0, 4}, "SCALAR");
    const int moves = f.floats({0, 0, 0, 3, 0, 0}, "VEC3");
    // Both animations move the same node by the same values and differ in name and key times. A
    // null name leaves the member out, to see what the importer calls a clip without one.
    auto animation = [&](const char *name, int times) {
        return std::string("{") + (name ? std::string("\"name\": \"") + name + "\", " : "") +
               "\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"translation\"}}], "
               "\"samplers\": [{\"input\": " +
               std::to_string(times) + ", \"output\": " + std::to_string(moves) + "}]}";
    };
    const std::string members =
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], \"nodes\": [{\"mesh\": 0}], "
        "\"animations\": [" +
        animation("walk", short_times) + ", " + animation(nullptr, long_times) + "]";
    // The third choice lies past the end of the list. Nothing is played then, but the import
    // succeeds and the report still lists both clips.
    for (int chosen : {0, 1, 2}) {
        SCOPED_TRACE(chosen);
        IMPORT in(f.gltf_data_uri(members), chosen);
        ASSERT_TRUE(in.ok) << in.said();
        ASSERT_EQ(in.report.clips.size(), 2u);
        EXPECT_EQ(in.report.clips[0].name, "walk");
        // A clip without a name is called after its index in the file, counted from 0.
        EXPECT_EQ(in.report.clips[1].name, "animation 1");
        EXPECT_FLOAT_EQ(in.report.clips[1].duration, 4);
        const ANIMATION_PLAYER *player = static_cast<MODEL3D *>(in.root.children)->player;
        if (chosen == 2) {
            EXPECT_EQ(player, nullptr);
            continue;
        }
        ASSERT_NE(player, nullptr);
        // The player advances by a fraction of the loop for each step, at 90 steps a second. One
        // second takes 90 steps, and the clip of four seconds takes 360, so its step is a quarter
        // as long.
        EXPECT_NEAR(player->step, 1.0f / (90 * (chosen == 0 ? 1 : 4)), 1e-7);
    }
}

// A channel that cannot be read is left out with a warning; the file, and the animation's other
// channels, are still read. The good channel moves the node from x 0 to 3 over a second.
TEST(GltfAnimations, AChannelThatCannotBeReadIsLeftOut) {
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int times = f.floats({0, 1}, "SCALAR"), moves = f.floats({0, 0, 0, 3, 0, 0}, "VEC3");
    // Key times that run from 1 down to 0, and three output values where the two key times call
    // for two.
    const int backwards = f.floats({1, 0}, "SCALAR"), three = f.floats({0, 0, 0, 1, 1, 1, 2, 2, 2}, "VEC3");
    // Serves as sampler 0 in each file. Two cases also use it as sampler 1, where the fault lies
    // in the channel and not in the sampler.
    const std::string good = "{\"input\": " + std::to_string(times) + ", \"output\": " + std::to_string(moves) + "}";
    struct CASE {
        const char *what;
        std::string channel; // the second channel, scaling node 0
        std::string sampler; // its sampler, sampler 1
        const char *said;
    } cases[] = {
        {"target node missing", "{\"sampler\": 1, \"target\": {\"node\": 9, \"path\": \"scale\"}}", good,
         "channel target node 9 does not exist"},
        {"sampler missing", "{\"sampler\": 5, \"target\": {\"node\": 0, \"path\": \"scale\"}}", good,
         "sampler 5 does not exist"},
        {"key times backwards", "{\"sampler\": 1, \"target\": {\"node\": 0, \"path\": \"scale\"}}",
         "{\"input\": " + std::to_string(backwards) + ", \"output\": " + std::to_string(moves) + "}",
         "key times are not finite and ascending"},
        {"output count", "{\"sampler\": 1, \"target\": {\"node\": 0, \"path\": \"scale\"}}",
         "{\"input\": " + std::to_string(times) + ", \"output\": " + std::to_string(three) + "}",
         "output has 3 elements for 2 key times"},
        {"accessor missing", "{\"sampler\": 1, \"target\": {\"node\": 0, \"path\": \"scale\"}}",
         "{\"input\": 40, \"output\": " + std::to_string(moves) + "}", "accessor 40 does not exist"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], \"nodes\": [{\"mesh\": 0}], "
            "\"animations\": [{\"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": "
            "\"translation\"}}, " +
            c.channel + "], \"samplers\": [" + good + ", " + c.sampler + "]}]";
        IMPORT in(f.gltf_data_uri(members));
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_NE(in.said().find(c.said), std::string::npos) << in.said();
        // Whatever the reason given, the same closing words tell the user the consequence: the
        // channel is not played.
        EXPECT_NE(in.said().find("the channel is not played"), std::string::npos) << in.said();
        EXPECT_EQ(triangle_count(&in.root), 1u);
        const ANIMATION_PLAYER *player = static_cast<MODEL3D *>(in.root.children)->player;
        ASSERT_NE(player, nullptr);
        // The good channel takes x to 3 in element 12. Where the faulty channel borrows the same
        // output values as scales, applying it would put 3 in element 0; the 1 there shows that it
        // was left out.
        const MATRIX &last = player->keyframes[player->keyframe_count - 1].matrices[0];
        EXPECT_FLOAT_EQ(last[12], 3);
        EXPECT_FLOAT_EQ(last[0], 1); // the node's own scale
    }
}

// ---------------------------------------------------------------- materials

TEST(GltfMaterials, FactorsModesAndEmbeddedTexture) {
    // A 2 x 1 PNG: alpha 200 and 50.
    PNG_FIXTURE png;
    png.width = 2;
    png.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    png.samples = {10, 20, 30, 200, 40, 50, 60, 50};
    const BYTES image = encode_png(png);
    ASSERT_FALSE(image.empty());
    struct CASE {
        const char *material;
        int cull, blend, depth;
        float diffuse_alpha; // the drawn alpha is the texel's times this
        uint8_t alpha[2];    // of the texture's texels
    } cases[] = {
        {"", CULL_BACK, BLEND_OFF, DEPTH_TEST_AND_WRITE, 0.8f, {200, 50}},
        // Cutoff 0.5 on texel × 0.8: texels from 160 on pass, wholly opaque.
        {", \"alphaMode\": \"MASK\"", CULL_BACK, BLEND_ALPHA, DEPTH_TEST_AND_WRITE, 1, {255, 0}},
        {", \"alphaMode\": \"MASK\", \"alphaCutoff\": 0.1",
         CULL_BACK,
         BLEND_ALPHA,
         DEPTH_TEST_AND_WRITE,
         1,
         {255, 255}},
        {", \"alphaMode\": \"BLEND\", \"doubleSided\": true", CULL_NONE, BLEND_ALPHA, DEPTH_TEST_ONLY, 0.8f, {200, 50}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.material);
        GLTF_FIXTURE f;
        f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        f.floats({0, 0, 1, 0, 0, 1}, "VEC2");
        const int view = f.view(image.data(), image.size());
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"TEXCOORD_0\": 1}, \"material\": "
            "0}]}], "
            "\"nodes\": [{\"mesh\": 0}], \"images\": [{\"bufferView\": " +
            std::to_string(view) +
            ", \"mimeType\": \"image/png\"}], "
            "\"samplers\": [{\"magFilter\": 9728, \"wrapS\": 33071}], \"textures\": [{\"source\": 0, \"sampler\": 0}], "
            "\"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.5, 0.25, 1, 0.8], "
            "\"baseColorTexture\": {\"index\": 0, "
            "\"extensions\": {\"KHR_texture_transform\": {\"offset\": [0.5, 0], \"scale\": [2, 2]}}}}, "
            "\"emissiveFactor\": [0.1, 0.2, 0.3], \"normalTexture\": {\"index\": 0}" +
            std::string(c.material) + "}]";
        IMPORT in(f.glb(members), "material.glb");
        ASSERT_TRUE(in.ok) << in.said();
        EXPECT_EQ(in.said().find("textures are not drawn"), std::string::npos) << in.said();
        MESH *mesh = meshes_of(&in.root)[0];
        const MATERIAL *m = mesh->submeshes->material;
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->diffuse[1], 0.25f);
        EXPECT_FLOAT_EQ(m->emission[2], 0.3f);
        EXPECT_EQ(m->cull_mode, c.cull);
        EXPECT_EQ(m->blend_mode, c.blend);
        EXPECT_EQ(m->depth_mode, c.depth);
        EXPECT_FLOAT_EQ(m->diffuse[3], c.diffuse_alpha);
        EXPECT_FLOAT_EQ(m->transparency, 1);
        // The base colour at unit 0, nothing at unit 1 (the Blinn-Phong programs multiply both), then the
        // normal map.
        ASSERT_EQ(m->texture_count, 3);
        EXPECT_EQ(m->textures[1], nullptr);
        ASSERT_NE(m->pbr, nullptr);
        EXPECT_EQ(m->pbr->base_color_map.texture, 0);
        EXPECT_EQ(m->pbr->normal_map.texture, 2);
        const IMAGE_DATA &texels = m->textures[0]->image;
        ASSERT_EQ(texels.width, 2);
        EXPECT_EQ(texels.pixels[3], c.alpha[0]);
        EXPECT_EQ(texels.pixels[7], c.alpha[1]);
        EXPECT_EQ(texels.pixels[4], 40);
        // uv (1, 0) scaled by 2 and moved by (0.5, 0): (2.5, 0); made normals keep corner order.
        EXPECT_FLOAT_EQ(mesh->drawable_vertices.data[1].uv0[0], 2.5f);
        EXPECT_FLOAT_EQ(mesh->drawable_vertices.data[2].uv0[1], 2.0f);
    }
}

TEST(GltfMaterials, SpecularGlossinessAndEmissiveStrength) {
    PNG_FIXTURE png;
    png.samples = {10, 20, 30};
    const BYTES image = encode_png(png);
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int view = f.view(image.data(), image.size());
    const std::string members =
        "\"extensionsUsed\": [\"KHR_materials_pbrSpecularGlossiness\", \"KHR_materials_emissive_strength\"], "
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}], \"nodes\": "
        "[{\"mesh\": 0}], "
        "\"images\": [{\"bufferView\": " +
        std::to_string(view) +
        "}], \"textures\": [{\"source\": 0}], "
        "\"materials\": [{\"extensions\": {\"KHR_materials_pbrSpecularGlossiness\": {\"diffuseFactor\": [0.5, 0.5, "
        "0.25, 1], "
        "\"diffuseTexture\": {\"index\": 0}}, \"KHR_materials_emissive_strength\": {\"emissiveStrength\": 4}}, "
        "\"emissiveFactor\": [0.25, 0, 0]}]";
    IMPORT in(f.glb(members), "gloss.glb");
    ASSERT_TRUE(in.ok) << in.said();
    // Both extensions are listed as used and both are read, so nothing is logged. The image entry
    // gives no mimeType, and that does not cause a warning either.
    EXPECT_TRUE(in.log.empty()) << in.said();
    const MATERIAL *m = meshes_of(&in.root)[0]->submeshes->material;
    // The material has no pbrMetallicRoughness, so colour and texture can come just from the
    // specular-glossiness extension.
    EXPECT_FLOAT_EQ(m->diffuse[2], 0.25f);
    // The emissive factor 0.25 times the strength 4.
    EXPECT_FLOAT_EQ(m->emission[0], 1.0f);
    ASSERT_EQ(m->texture_count, 1);
    EXPECT_EQ(m->textures[0]->image.pixels[1], 20);
}

// Image files named as converters write them: percent-encoded, or with the authoring machine's folders;
// one that is not there keeps its name.
TEST(GltfMaterials, ImageFilesFoundAsNamedOrBesideTheFile) {
    PNG_FIXTURE png;
    png.width = 1;
    png.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    png.samples = {10, 20, 30, 255};
    const BYTES image = encode_png(png);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("gltf_test_images-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub dir");
    for (const char *name : {"sub dir/wood tex.png", "wood.png"})
        std::ofstream((dir / name).string(), std::ios::binary)
            .write((const char *)image.data(), (std::streamsize)image.size());
    const GLTF_FIXTURE f = triangle_fixture();
    struct CASE {
        const char *uri;   // as written in the JSON
        const char *found; // under dir; "" for none
    } cases[] = {
        {"sub%20dir/wood%20tex.png", "sub dir/wood tex.png"},
        {"C:/Users/artist/maps/wood.png", "wood.png"},
        {"maps\\\\wood.png", "wood.png"},
        {"maps/gone.png", ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1, \"material\": 0}]}], "
            "\"nodes\": [{\"mesh\": 0}], \"images\": [{\"uri\": \"" +
            std::string(c.uri) +
            "\"}], \"textures\": [{\"source\": 0}], "
            "\"materials\": [{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}}]";
        std::ofstream((dir / "model.gltf").string()) << f.gltf_data_uri(members);
        MODEL3D root;
        model_init(&root, nullptr);
        LOG_CAPTURE capture;
        GLTF_OPTIONS options;
        IMPORT_REPORT report;
        ASSERT_TRUE(import_gltf_file(&root, (dir / "model.gltf").c_str(), options, &report));
        const std::vector<MESH *> meshes = meshes_of(&root);
        ASSERT_EQ(meshes.size(), 1u);
        const MATERIAL *m = meshes[0]->submeshes[0].material;
        ASSERT_EQ(m->texture_count, 1);
        if (!*c.found) { // kept by its name, as a COLLADA document's is, and drawn untextured
            EXPECT_EQ(m->textures[0]->full_path, (dir / "maps/gone.png").string());
            EXPECT_EQ(m->textures[0]->name, "gone.png");
            EXPECT_EQ(m->textures[0]->image.pixels, nullptr);
            EXPECT_EQ(m->textures[0]->upload, TEXTURE_UPLOAD::NONE);
            const std::string said = capture.lines.empty() ? "" : capture.lines[0];
            EXPECT_NE(said.find((dir / "maps/gone.png").string() + "\" nor \"" + (dir / "gone.png").string()),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(m->textures[0]->full_path, (dir / c.found).string());
        ASSERT_NE(m->textures[0]->image.pixels, nullptr);
        EXPECT_EQ(m->textures[0]->image.pixels[1], 20);
    }
    std::filesystem::remove_all(dir);
}

// A tool that draws nothing has an image file decoded only where the material's alpha depends on it.
TEST(GltfMaterials, ImageFilesDecodedOnlyWhereTheAlphaDependsOnThem) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("gltf_test_pixels-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    PNG_FIXTURE rgb, rgba, opaque_rgba;
    rgb.samples = {10, 20, 30};
    rgba.color_type = opaque_rgba.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.samples = {10, 20, 30, 128};
    opaque_rgba.samples = {10, 20, 30, 255};
    JPEG_FIXTURE jpeg;
    jpeg.samples = {10, 20, 30};
    const struct {
        const char *name;
        BYTES bytes;
        bool decoded_for_tools; // pixels read with pixels = false, for a material whose alpha matters
        bool alpha;
    } cases[] = {
        {"rgb.png", encode_png(rgb), false, false},
        {"photo.jpg", encode_jpeg(jpeg), false, false},
        {"rgba.png", encode_png(rgba), true, true},
        {"opaque-rgba.png", encode_png(opaque_rgba), true, false},
    };
    const GLTF_FIXTURE f = triangle_fixture();
    for (const auto &c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        std::ofstream((dir / c.name).string(), std::ios::binary)
            .write((const char *)c.bytes.data(), (std::streamsize)c.bytes.size());
        // An OPAQUE material's alpha is ignored, so a tool never decodes its image.
        for (const char *mode : {"OPAQUE", "BLEND", "MASK"}) {
            std::ofstream((dir / "model.gltf").string()) << f.gltf_data_uri(
                "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1, \"material\": "
                "0}]}], \"nodes\": [{\"mesh\": 0}], \"images\": [{\"uri\": \"" +
                std::string(c.name) +
                "\"}], \"textures\": [{\"source\": 0}], "
                "\"materials\": [{\"alphaMode\": \"" +
                mode + "\", \"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}}]");
            const bool alpha_matters = strcmp(mode, "OPAQUE") != 0;
            for (const bool pixels : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " " + mode + (pixels ? ", pixels" : ", no pixels"));
                MODEL3D root;
                model_init(&root, nullptr);
                GLTF_OPTIONS options;
                options.pixels = pixels;
                ASSERT_TRUE(import_gltf_file(&root, (dir / "model.gltf").c_str(), options));
                const MATERIAL *m = meshes_of(&root)[0]->submeshes->material;
                ASSERT_EQ(m->texture_count, 1);
                const TEXTURE *texture = m->textures[0];
                EXPECT_EQ(texture->full_path, (dir / c.name).string());
                const bool decoded = pixels || (c.decoded_for_tools && alpha_matters);
                EXPECT_EQ(texture->image.pixels != nullptr, decoded);
                EXPECT_EQ(texture->has_alpha, c.alpha && decoded);
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- bake

// An image drawn as the file holds it is written as its own bytes, under its own kind's extension;
// a mask's, whose cutoff changes the texels, is encoded again from them.
TEST(GltfBake, EmbeddedImageBecomesAFileBesideTheModel) {
    PNG_FIXTURE png;
    png.width = 2;
    png.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    png.samples = {10, 20, 30, 255, 40, 50, 60, 100};
    JPEG_FIXTURE jpeg;
    jpeg.width = 2;
    jpeg.samples = {10, 20, 30, 40, 50, 60};
    const struct {
        const char *name;
        BYTES image;
        const char *mode;
        const char *written; // the file bake writes beside robot.bin
        bool as_embedded;    // its bytes are the image's in the file
        bool in_uri;         // the image is a data: URI, else a buffer view
    } cases[] = {
        {"PNG, opaque", encode_png(png), "OPAQUE", "robot-texture0.png", true, false},
        {"JPEG, opaque", encode_jpeg(jpeg), "OPAQUE", "robot-texture0.jpg", true, false},
        {"PNG in a data: URI, opaque", encode_png(png), "OPAQUE", "robot-texture0.png", true, true},
        {"PNG, blended", encode_png(png), "BLEND", "robot-texture0.png", true, false},
        {"PNG, masked", encode_png(png), "MASK", "robot-texture0.png", false, false},
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("gltf_test_bake-" + std::to_string(getpid()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.empty());
        GLTF_FIXTURE f;
        f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        f.floats({0, 0, 1, 0, 0, 1}, "VEC2");
        const std::string image = c.in_uri
                                      ? "\"uri\": \"data:image/png;base64," + base64(c.image) + "\""
                                      : "\"bufferView\": " + std::to_string(f.view(c.image.data(), c.image.size()));
        const std::string members =
            "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"TEXCOORD_0\": 1}, \"material\": "
            "0}]}], \"nodes\": [{\"mesh\": 0}], \"images\": [{" +
            image +
            "}], "
            "\"textures\": [{\"source\": 0}], \"materials\": [{\"alphaMode\": \"" +
            c.mode + "\", \"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}}]";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> glb = f.glb(members);
        std::ofstream((dir / "in.data").string(), std::ios::binary)
            .write((const char *)glb.data(), (std::streamsize)glb.size());
        // Named neither .gltf nor .glb: read by its signature.
        const COMMAND_RUN run = run_command(std::string(BUILD_DIR) + "/bake '" + (dir / "in.data").string() + "' '" +
                                            (dir / "robot.bin").string() + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(std::filesystem::exists(dir / c.written));
        std::ifstream written((dir / c.written).string(), std::ios::binary);
        const BYTES bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes == c.image, c.as_embedded);
        // The file itself through the engine's GL path, found by its signature.
        const COMMAND_RUN direct =
            run_command(std::string(BUILD_DIR) + "/inspect model '" + (dir / "in.data").string() + "'");
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_NE(direct.out.find("\"textures\": [\"\"]"), std::string::npos) << direct.out; // inside the file: no path
        EXPECT_NE(direct.out.find("\"clips\": []"), std::string::npos) << direct.out;
        // The model file names the texture, and its loader decodes it.
        const COMMAND_RUN inspect =
            run_command(std::string(BUILD_DIR) + "/inspect model '" + (dir / "robot.bin").string() + "'");
        ASSERT_EQ(inspect.status, 0) << inspect.err;
        EXPECT_NE(inspect.out.find(std::string(c.written) + "\"]"), std::string::npos) << inspect.out;
        EXPECT_EQ(inspect.err, "");
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- compressed meshes

// Two triangles of a quad, as both compressions are given them.
const std::vector<float> QUAD = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// The quad is split along the diagonal from corner 0 to corner 2, so these two corners are used
// twice and the other two once.
const std::vector<uint16_t> QUAD_INDICES = {0, 1, 2, 0, 2, 3};

// Compression may store triangles and their corners in another order, so corners are compared
// after sorting. That tells whether the right positions occur the right number of times, not how
// they are grouped into triangles.
std::vector<std::array<float, 3>> sorted_corners(MESH *mesh) {
    std::vector<std::array<float, 3>> corners = corner_positions(mesh);
    std::sort(corners.begin(), corners.end());
    return corners;
}

// Works the expected corners out of the same arrays that are given to the encoders: six in all,
// with (0, 0, 0) and (1, 1, 0) each occurring twice.
std::vector<std::array<float, 3>> quad_corners() {
    std::vector<std::array<float, 3>> corners;
    for (uint16_t i : QUAD_INDICES) corners.push_back({QUAD[i * 3], QUAD[i * 3 + 1], QUAD[i * 3 + 2]});
    std::sort(corners.begin(), corners.end());
    return corners;
}

TEST(GltfCompressed, MeshoptViews) {
    GLTF_FIXTURE f;
    // The encoder needs a buffer of the worst-case size. It returns the bytes it used, or 0 on
    // failure, and the vector is cut to that; the checks for empty vectors below therefore catch a
    // failed encoding.
    std::vector<uint8_t> vertices(meshopt_encodeVertexBufferBound(4, 12));
    vertices.resize(meshopt_encodeVertexBuffer(vertices.data(), vertices.size(), QUAD.data(), 4, 12));
    std::vector<uint8_t> indices(meshopt_encodeIndexBufferBound(6, 4));
    indices.resize(meshopt_encodeIndexBuffer(indices.data(), indices.size(), QUAD_INDICES.data(), 6));
    ASSERT_FALSE(vertices.empty());
    ASSERT_FALSE(indices.empty());
    f.view(vertices.data(), vertices.size());
    f.view(indices.data(), indices.size());
    // The second view starts at the next multiple of four after the first, since the fixture
    // aligns its views. The meshopt extension carries its own offset into buffer 0, so it has to
    // be worked out here.
    size_t vertex_offset = 0, index_offset = (vertices.size() + 3) / 4 * 4;
    // Views 2 and 3 decode from views 0 and 1's bytes; their own buffer is a fallback without data.
    auto compressed_view = [&](size_t offset, size_t length, int stride, int count, const char *mode) {
        // The outer view describes the decoded data: 12 × 4 = 48 bytes of positions or 2 × 6 = 12
        // bytes of indices. The extension inside it says where the compressed bytes are, in buffer
        // 0, and how to decode them.
        f.views.push_back("{\"buffer\": 1, \"byteLength\": " + std::to_string(stride * count) +
                          ", \"extensions\": {\"EXT_meshopt_compression\": {\"buffer\": 0, \"byteOffset\": " +
                          std::to_string(offset) + ", \"byteLength\": " + std::to_string(length) +
                          ", \"byteStride\": " + std::to_string(stride) + ", \"count\": " + std::to_string(count) +
                          ", \"mode\": \"" + mode + "\"}}}");
        return (int)f.views.size() - 1;
    };
    const int positions =
        f.accessor(compressed_view(vertex_offset, vertices.size(), 12, 4, "ATTRIBUTES"), FLOAT, 4, "VEC3");
    const int corners =
        f.accessor(compressed_view(index_offset, indices.size(), 2, 6, "TRIANGLES"), USHORT, 6, "SCALAR");
    std::string text = f.gltf_data_uri(
        "\"extensionsUsed\": [\"EXT_meshopt_compression\"], \"extensionsRequired\": [\"EXT_meshopt_compression\"], "
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " +
        std::to_string(positions) + "}, \"indices\": " + std::to_string(corners) + "}]}], \"nodes\": [{\"mesh\": 0}]");
    // The fallback buffer: no uri, no data.
    text.insert(text.find("]", text.find("\"buffers\"")),
                ", {\"byteLength\": 72, \"extensions\": {\"EXT_meshopt_compression\": {\"fallback\": true}}}");
    IMPORT in(text);
    ASSERT_TRUE(in.ok) << in.said();
    // The fallback buffer has no uri and no data. It is marked as a fallback, so it must be
    // neither an error nor a warning.
    EXPECT_TRUE(in.log.empty()) << in.said();
    ASSERT_EQ(meshes_of(&in.root).size(), 1u);
    EXPECT_EQ(sorted_corners(meshes_of(&in.root)[0]), quad_corners());

    // Compressed bytes cut short are refused, not read past.
    std::string cut = text;
    // The stride of 12 after the length makes the searched text match the compressed position view
    // and not the index view or the plain view of the same bytes.
    const std::string length = "\"byteLength\": " + std::to_string(vertices.size()) + ", \"byteStride\": 12";
    cut.replace(cut.find(length), length.size(), "\"byteLength\": 3, \"byteStride\": 12");
    IMPORT refused(cut);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.said().find("meshopt data cannot be decoded"), std::string::npos) << refused.said();
}

TEST(GltfCompressed, DracoPrimitive) {
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(2);
    const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    // Sets the three corner positions of each face, looked up through the quad's indices. The
    // builder takes a pointer to the three floats of each corner.
    for (int face = 0; face < 2; face++)
        builder.SetAttributeValuesForFace(position, draco::FaceIndex(face), &QUAD[QUAD_INDICES[face * 3] * 3],
                                          &QUAD[QUAD_INDICES[face * 3 + 1] * 3], &QUAD[QUAD_INDICES[face * 3 + 2] * 3]);
    const std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    ASSERT_NE(mesh, nullptr);
    draco::Encoder encoder;
    encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
    draco::EncoderBuffer encoded;
    ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());
    // The glTF extension names attributes by the id Draco gives them in the stream, which is
    // neither an accessor number nor necessarily a position in a list, so it is read from the
    // mesh.
    const unsigned id = mesh->attribute(position)->unique_id();

    GLTF_FIXTURE f;
    const int view = f.view(encoded.data(), encoded.size());
    // Accessors without a bufferView: they state type and count, and the data comes from the Draco
    // stream. The point count is taken from the built mesh because the builder may merge the
    // corners that two faces share.
    const int positions = f.accessor(-1, FLOAT, mesh->num_points(), "VEC3");
    const int corners = f.accessor(-1, USHORT, 6, "SCALAR");
    const std::string members =
        "\"extensionsUsed\": [\"KHR_draco_mesh_compression\"], \"extensionsRequired\": "
        "[\"KHR_draco_mesh_compression\"], "
        "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " +
        std::to_string(positions) + "}, \"indices\": " + std::to_string(corners) +
        ", \"extensions\": {\"KHR_draco_mesh_compression\": {\"bufferView\": " + std::to_string(view) +
        ", \"attributes\": {\"POSITION\": " + std::to_string(id) + "}}}}]}], \"nodes\": [{\"mesh\": 0}]";
    IMPORT in(f.glb(members), "draco.glb");
    ASSERT_TRUE(in.ok) << in.said();
    ASSERT_EQ(meshes_of(&in.root).size(), 1u);
    EXPECT_EQ(sorted_corners(meshes_of(&in.root)[0]), quad_corners());

    // A stream whose vertex count is not the accessor's is refused.
    GLTF_FIXTURE g;
    // The view and the accessors are added in the same order as in the first fixture, so the
    // numbers in members still fit and the text can be used again.
    g.view(encoded.data(), encoded.size());
    // Five more vertices than the stream holds. The stream itself is intact, so it is the
    // comparison with the accessor that has to refuse the file.
    g.accessor(-1, FLOAT, mesh->num_points() + 5, "VEC3");
    g.accessor(-1, USHORT, 6, "SCALAR");
    IMPORT refused(g.glb(members), "draco.glb");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.said().find("the Draco data holds"), std::string::npos) << refused.said();
}

} // namespace
