// COLLADA import time against Assimp importing the same document in the same run. The document is
// generated: a Z-up 3ds Max-style skinned grid of 62 500 vertices (position, normal and map1
// sources sharing one index, 124 002 triangles), 40 joints in a chain with four influences per
// vertex, and a rotation and a translation channel of 60 keys for every joint.
//   collada_import  import_collada_text on the document's text, without GL
//   assimp_import   Assimp::Importer::ReadFile on the file (no post-processing)
// The program ends by printing both mean times and their ratio.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "import/collada/collada.h"
#include "model/model.h"
#include "platform/log.h"

namespace {

// 250 * 250 gives 62 500 vertices, which stays below the 65 536 that 16-bit submesh indices can
// address. The check in collada_import expects all of them in the first model's one mesh, so a
// larger grid needs that check looked at too.
constexpr int GRID = 250; // vertices per side
constexpr int JOINTS = 40;
constexpr int KEYS = 60;

// main fills both before it runs the benchmarks: collada_import parses the text from memory,
// assimp_import opens the path.
std::string document_path;
std::string document_text;

// Sums over every pass of a timing loop, including those of the short trial runs the benchmark
// library makes to choose its iteration count, so the mean can differ slightly from the library's
// own figure.
struct MEAN {
    double seconds = 0;
    int64_t runs = 0;
    double ms() const { return runs ? 1000 * seconds / (double)runs : 0; }
};
MEAN collada_time, assimp_time;

// count is the number of single values, not of elements: the accessor gets count / stride, so 187
// 500 floats at stride 3 become 62 500 elements. It must be a multiple of stride.
std::string numbers_source(const std::string &id, const std::string &numbers, size_t count, int stride,
                           const char *param = nullptr, const char *array = "float_array") {
    std::ostringstream s;
    s << "<source id=\"" << id << "\"><" << array << " id=\"" << id << "-array\" count=\"" << count << "\">" << numbers
      << "</" << array << "><technique_common><accessor source=\"#" << id << "-array\" count=\"" << count / stride
      << "\" stride=\"" << stride << "\">";
    if (param)
        s << "<param name=\"" << param << "\" type=\"" << (std::string(array) == "Name_array" ? "name" : "float")
          << "\"/>";
    s << "</accessor></technique_common></source>";
    return s.str();
}

std::string make_document() {
    std::ostringstream positions, normals, uvs, indices, names, binds, weights, vcount, v, joints, animation_sources,
        samplers, channels;
    const int vertices = GRID * GRID;
    for (int y = 0; y < GRID; y++) {
        for (int x = 0; x < GRID; x++) {
            const float height = std::sin(x * 0.1f) * std::cos(y * 0.1f);
            positions << x * 0.5f << ' ' << y * 0.5f << ' ' << height << ' ';
            normals << "0 0 1 ";
            // Dividing by GRID - 1 makes the last column and row land exactly on 1. The third
            // value is padding, because the map1 source is written with stride 3.
            uvs << x / float(GRID - 1) << ' ' << y / float(GRID - 1) << " 0 ";
        }
    }
    int triangles = 0;
    for (int y = 0; y + 1 < GRID; y++) {
        for (int x = 0; x + 1 < GRID; x++) {
            // a and b are neighbours along x, c and d lie above them in the next row. The first
            // cell gives 0 1 251 and 0 251 250, both counter-clockwise seen from +Z, which agrees
            // with the normals.
            const int a = y * GRID + x, b = a + 1, c = a + GRID, d = c + 1;
            indices << a << ' ' << b << ' ' << d << ' ' << a << ' ' << d << ' ' << c << ' ';
            triangles += 2;
        }
    }
    for (int j = 0; j < JOINTS; j++) {
        names << "bone" << j << ' ';
        // Row-major inverse bind matrix, with the translation in the fourth column. Each joint
        // sits 3 above its parent, so bone 2 rests at y = 6 and needs -6 here. Changing the
        // spacing means changing the chain and the translation keys too.
        binds << "1 0 0 0 0 1 0 " << -j * 3.0f << " 0 0 1 0 0 0 0 1 ";
    }
    // All vertices share these four weights, which add up to 1; the second number of each pair in
    // v picks one of them.
    weights << "0.4 0.3 0.2 0.1";
    for (int i = 0; i < vertices; i++) {
        // i / GRID is the vertex's row, scaled to a joint: row 100 gives 100 * 40 / 250 = 16 and
        // the last row, 249, gives 39. The modulo below keeps the following three influences in
        // range, so row 249 uses joints 39, 0, 1 and 2.
        const int joint = (i / GRID) * JOINTS / GRID;
        vcount << "4 ";
        for (int k = 0; k < 4; k++) v << (joint + k) % JOINTS << ' ' << k << ' ';
    }
    std::string chain;
    // Built from the innermost joint outwards: each pass wraps the chain so far in its parent's
    // node, which is why j counts down and bone0 ends up as the root.
    for (int j = JOINTS - 1; j >= 0; j--)
        chain = "<node id=\"bone" + std::to_string(j) + "\" sid=\"bone" + std::to_string(j) +
                "\" type=\"JOINT\"><translate sid=\"translation\">0 " + (j ? "3" : "0") +
                " 0</translate><rotate sid=\"rotationZ\">0 0 1 0</rotate>" + chain + "</node>";
    std::ostringstream times;
    for (int k = 0; k < KEYS; k++) times << k / 30.0 << ' ';
    for (int j = 0; j < JOINTS; j++) {
        std::ostringstream angles, moves;
        for (int k = 0; k < KEYS; k++) {
            // Adding j shifts the phase, so the joints don't all share one curve; the angles are
            // degrees, within 20 either way.
            angles << std::sin(k * 0.1 + j) * 20 << ' ';
            // The y value repeats the node's own translate, 3 or 0 for the root, because the
            // channel replaces the whole vector. Only z moves, from 0 to 0.59.
            moves << "0 " << (j ? 3 : 0) << ' ' << k * 0.01 << ' ';
        }
        for (const char *kind : {"rotate", "move"}) {
            const std::string id = "bone" + std::to_string(j) + "-" + kind;
            const bool rotate = std::string(kind) == "rotate";
            // Both kinds must come out at 60 elements to match the key times: 60 angles at stride
            // 1, or 180 coordinates at stride 3.
            animation_sources << numbers_source(id + "-input", times.str(), KEYS, 1, "TIME")
                              << numbers_source(id + "-output", rotate ? angles.str() : moves.str(),
                                                rotate ? KEYS : 3 * KEYS, rotate ? 1 : 3, "X");
            samplers << "<sampler id=\"" << id << "-sampler\"><input semantic=\"INPUT\" source=\"#" << id
                     << "-input\"/><input semantic=\"OUTPUT\" source=\"#" << id << "-output\"/></sampler>";
            // The part after the slash has to match a sid in the node chain. ".ANGLE" drives only
            // the angle of the rotate element, hence one value per key, while the translation is
            // driven as a whole.
            channels << "<channel source=\"#" << id << "-sampler\" target=\"bone" << j
                     << (rotate ? "/rotationZ.ANGLE" : "/translation") << "\"/>";
        }
    }

    std::ostringstream doc;
    // The three triangle inputs share offset 0, so p holds one index per corner, 372 006 in all.
    // The skin's inputs use offsets 0 and 1, so v holds joint and weight pairs.
    doc << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Z_UP</up_axis></asset>"
           "<library_effects/><library_materials/><library_geometries><geometry id=\"grid\"><mesh>"
        << numbers_source("grid-POSITION", positions.str(), 3 * vertices, 3)
        << numbers_source("grid-Normal0", normals.str(), 3 * vertices, 3)
        << numbers_source("grid-map1", uvs.str(), 3 * vertices, 3)
        << "<vertices id=\"grid-VERTEX\"><input semantic=\"POSITION\" source=\"#grid-POSITION\"/></vertices>"
        << "<triangles count=\"" << triangles << "\"><input semantic=\"VERTEX\" source=\"#grid-VERTEX\" offset=\"0\"/>"
        << "<input semantic=\"NORMAL\" source=\"#grid-Normal0\" offset=\"0\"/>"
        << "<input semantic=\"TEXCOORD\" source=\"#grid-map1\" offset=\"0\" set=\"0\"/><p>" << indices.str()
        << "</p></triangles></mesh></geometry></library_geometries>"
        << "<library_controllers><controller id=\"skin\"><skin source=\"#grid\">"
        << "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
        << numbers_source("skin-joints", names.str(), JOINTS, 1, "JOINT", "Name_array")
        << numbers_source("skin-binds", binds.str(), 16 * JOINTS, 16, "TRANSFORM")
        << numbers_source("skin-weights", weights.str(), 4, 1, "WEIGHT")
        << "<joints><input semantic=\"JOINT\" source=\"#skin-joints\"/>"
           "<input semantic=\"INV_BIND_MATRIX\" source=\"#skin-binds\"/></joints>"
        << "<vertex_weights count=\"" << vertices
        << "\"><input semantic=\"JOINT\" source=\"#skin-joints\" offset=\"0\"/>"
        << "<input semantic=\"WEIGHT\" source=\"#skin-weights\" offset=\"1\"/><vcount>" << vcount.str()
        << "</vcount><v>" << v.str() << "</v></vertex_weights></skin></controller></library_controllers>"
        << "<library_animations><animation id=\"motion\">" << animation_sources.str() << samplers.str()
        << channels.str() << "</animation></library_animations>"
        << "<library_visual_scenes><visual_scene id=\"scene\">" << chain
        << "<node id=\"skinned\"><instance_controller url=\"#skin\"><skeleton>#bone0</skeleton></instance_controller>"
           "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#scene\"/></scene>"
           "</COLLADA>\n";
    return doc.str();
}

void collada_import(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MODEL3D root;
        model_init(&root, nullptr);
        const bool imported = import_collada_text(&root, document_path.c_str(), document_text);
        // The clock stops before the checks and before root goes out of scope, so this mean leaves
        // out tearing the tree down. The library's own timing covers the whole loop body.
        collada_time.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        collada_time.runs++;
        const MODEL3D *model = static_cast<const MODEL3D *>(root.children);
        // Guards against a fast but incomplete import counting as a result: the vertex and
        // keyframe counts must be exactly those generated.
        if (!imported || !model || model->mesh->drawable_vertices.count != GRID * GRID || !model->player ||
            model->player->keyframe_count != KEYS)
            state.SkipWithError("the document did not import as generated");
    }
}
BENCHMARK(collada_import)->Unit(benchmark::kMillisecond);

void assimp_import(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The importer owns the scene, so it has to outlive the checks below. Its construction is
        // timed, its destruction is not, as with root in collada_import.
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(document_path, 0);
        assimp_time.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        assimp_time.runs++;
        if (!scene || scene->mNumMeshes != 1 || !scene->mMeshes[0]->HasBones() || scene->mNumAnimations == 0)
            state.SkipWithError(
                ("Assimp did not import the document: " + std::string(importer.GetErrorString())).c_str());
    }
}
BENCHMARK(assimp_import)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    document_text = make_document();
    document_path = (std::filesystem::temp_directory_path() / "collada_bench.dae").string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Assimp opens it. Binary mode keeps its bytes identical to document_text.
    std::ofstream(document_path, std::ios::binary) << document_text;
    printf("document: %s, %zu bytes, %d vertices, %d joints, %d keys\n", document_path.c_str(), document_text.size(),
           GRID * GRID, JOINTS, KEYS);
    benchmark::RunSpecifiedBenchmarks();
    // A benchmark filter on the command line can leave one side without runs, and then there is no
    // ratio to print. Below 1 means collada_import was the faster.
    if (collada_time.runs && assimp_time.runs)
        printf("collada import %.1f ms, Assimp %.1f ms, ratio (ours / Assimp) %.2f\n", collada_time.ms(),
               assimp_time.ms(), collada_time.ms() / assimp_time.ms());
    // Setting the variable to anything, even an empty value, keeps the document for inspection.
    if (!getenv("COLLADA_BENCH_KEEP")) std::filesystem::remove(document_path);
    return 0;
}
