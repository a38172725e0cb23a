// glTF out: every file written (.glb, .gltf, meshopt- or Draco-compressed) passes the Khronos validator with
// no error, and reading it back
// gives the tree that was written (drawn nodes, triangles, materials, skins, and the vertices in
// the world after some steps of playback); writing is all or nothing, the same bytes every time,
// and bake picks the writer by the output's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/gltf/gltf_write.h"
#include "export/gltf/trs.h"
#include "import/gltf/gltf.h"
#include "import/model_loaders.h"
#include "gltf_fixture.h"
#include "gltf_validator.h"
#include "image_fixtures.h"
#include "log_capture.h"
#include "model/model.h"
#include "model/skeleton.h"
#include "run_command.h"

namespace {

const std::string OUT_DIR = std::string(BUILD_DIR) + "/export_test";

LOAD_RESULT load(const std::string &path, COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE) {
    LOAD_OPTIONS options;
    options.conventions = conventions;
    options.pixels = false;
    return model_loader_for(path.c_str())->load(path.c_str(), options);
}

// What a tree draws, node by drawn node in walk order, after the steps.
struct DRAWN {
    size_t vertices = 0, triangles = 0; // corners, triangles
    std::vector<float> world;           // every corner in the world, xyz
    std::vector<std::string> materials; // per submesh: the diffuse colour, and whether it is textured
    uint32_t joints = 0;
};

size_t model_count(const MODEL3D *model) {
    size_t count = 1;
    for (const ACTOR *child = model->children; child; child = child->next)
        count += model_count(static_cast<const MODEL3D *>(child));
    return count;
}

// A texture is there when its image was read, or its file can be.
bool textured(const MATERIAL *m) {
    const TEXTURE *t = m->texture_count > 0 && m->textures ? m->textures[0] : nullptr;
    return t && (t->image.pixels || (!t->full_path.empty() && std::filesystem::exists(t->full_path)));
}

// Corners of the triangles, in the world: readers may lay vertices out differently.
void collect(const MODEL3D *model, MATRIX world, std::vector<DRAWN> &drawn) {
    mat_multiply(world, mat_compose(model->position, model->rotation, model->scale));
    mat_multiply(world, model->local_matrix);
    const MESH *mesh = model->mesh;
    DRAWN d;
    for (const SUBMESH *part = mesh ? mesh->submeshes : nullptr; part; part = part->next) {
        if (part->kind != PRIMITIVE_KIND::TRIANGLES || part->indices.count < 3) continue;
        d.triangles += part->indices.count / 3;
        for (uint32_t i = 0; i < part->indices.count / 3 * 3; i++) {
            const float *p = mesh->drawable_vertices.data[part->indices.data[i]].position;
            const float in[4] = {p[0], p[1], p[2], 1};
            float out[4];
            mat_transform(world, in, out);
            d.world.insert(d.world.end(), out, out + 3);
        }
        // As drawn: a surface lit by its emission alone may come back as an unlit colour.
        const MATERIAL *m = part->material;
        char text[160];
        snprintf(text, sizeof text, "%.3f %.3f %.3f %s, specular %.3f %.3f %.3f ^ %.3g", m->diffuse[0] + m->emission[0],
                 m->diffuse[1] + m->emission[1], m->diffuse[2] + m->emission[2], textured(m) ? "textured" : "plain",
                 m->specular[0], m->specular[1], m->specular[2], m->shininess);
        d.materials.push_back(text);
    }
    if (d.triangles) {
        d.vertices = d.world.size() / 3;
        d.joints = model->skeleton ? model->skeleton->joint_count : 0;
        drawn.push_back(d);
    }
    for (const ACTOR *child = model->children; child; child = child->next)
        collect(static_cast<const MODEL3D *>(child), world, drawn);
}

// The first player met in walk order: its keyframe count sets the time the trees are posed at.
const ANIMATION_PLAYER *first_player(const MODEL3D *model) {
    if (model->player && model->player->keyframe_count > 0) return model->player;
    for (const ACTOR *child = model->children; child; child = child->next)
        if (const ANIMATION_PLAYER *found = first_player(static_cast<const MODEL3D *>(child))) return found;
    return nullptr;
}

void pose(MODEL3D *model, float time) {
    if (model->player) model->player->time = time;
    model->last_keyframe = &pose_never_applied;
    if (model->skeleton || model->player) refresh_pose(model);
    for (ACTOR *child = model->children; child; child = child->next) pose(static_cast<MODEL3D *>(child), time);
}

// glTF wants weights that sum to 1; the engine uses them as they are.
void normalise_weights(MODEL3D *model) {
    if (MESH *mesh = model->mesh)
        for (uint32_t v = 0; mesh->skinned && v < mesh->bind_vertices.count; v++) {
            float *w = mesh->bind_vertices.data[v].joint_weights, sum = 0;
            for (int k = 0; k < 4; k++) sum += w[k] > 0 ? w[k] : 0;
            for (int k = 0; sum > 0 && k < 4; k++) w[k] = w[k] > 0 ? w[k] / sum : 0;
        }
    for (ACTOR *child = model->children; child; child = child->next) normalise_weights(static_cast<MODEL3D *>(child));
}

// Both trees posed at a keyframe of the source's player, half-way through: the writer's curves
// pass through every keyframe, and a reading samples them there (between keyframes it
// interpolates where the engine's player holds a keyframe whole).
std::pair<std::vector<DRAWN>, std::vector<DRAWN>> drawn_alike(MODEL3D *source, MODEL3D *back) {
    const ANIMATION_PLAYER *player = first_player(source);
    const int32_t n = player ? player->keyframe_count : 1;
    const float time = n > 1 ? (float)((n - 1) / 2) / (float)(n - 1) + 1e-6f : 0;
    normalise_weights(source);
    pose(source, time);
    pose(back, time);
    std::pair<std::vector<DRAWN>, std::vector<DRAWN>> drawn;
    collect(source, MATRIX{}, drawn.first);
    collect(back, MATRIX{}, drawn.second);
    return drawn;
}

float box_size(const std::vector<DRAWN> &drawn) {
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const DRAWN &d : drawn)
        for (size_t i = 0; i < d.world.size(); i++)
            low[i % 3] = std::min(low[i % 3], d.world[i]), high[i % 3] = std::max(high[i % 3], d.world[i]);
    float size = 0;
    for (int c = 0; c < 3; c++) size = std::max(size, high[c] - low[c]);
    return size;
}

// The source and its reading back agree; the tolerance is 1e-5 of the world box.
void expect_same_drawing(const std::vector<DRAWN> &source, const std::vector<DRAWN> &back, const std::string &what) {
    ASSERT_EQ(source.size(), back.size()) << what << ": drawn nodes";
    const float tolerance = 1e-5f * std::max(box_size(source), 1e-3f);
    for (size_t n = 0; n < source.size(); n++) {
        EXPECT_EQ(source[n].triangles, back[n].triangles) << what << ": node " << n;
        EXPECT_EQ(source[n].materials, back[n].materials) << what << ": node " << n;
        EXPECT_LE(source[n].joints, back[n].joints) << what << ": node " << n; // and the extra joints
        ASSERT_EQ(source[n].vertices, back[n].vertices) << what << ": node " << n;
        // A compressor may start a triangle at another corner (meshopt does): the same triangle,
        // drawn alike. Each is compared at the turn that suits it best.
        float worst = 0;
        for (size_t t = 0; t + 9 <= source[n].world.size(); t += 9) {
            float best = INFINITY;
            for (int turn = 0; turn < 3; turn++) {
                float apart = 0;
                for (int c = 0; c < 3; c++)
                    for (int k = 0; k < 3; k++)
                        apart = std::max(apart, std::fabs(source[n].world[t + 3 * c + k] -
                                                          back[n].world[t + 3 * ((c + turn) % 3) + k]));
                best = std::min(best, apart);
            }
            worst = std::max(worst, best);
        }
        EXPECT_LE(worst, tolerance) << what << ": node " << n;
    }
}

struct SOURCE {
    const char *path;
    COLLADA_CONVENTIONS conventions;
};

std::vector<SOURCE> sources() {
    std::vector<SOURCE> list;
    static std::vector<std::string> paths;
    paths.clear();
    for (const auto &entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/data"))
        if (entry.path().extension() == ".DAE" || entry.path().extension() == ".bin")
            paths.push_back(entry.path().string());
    for (const char *folder : {"/tests/fixtures", "/fuzz/seeds"})
        for (const auto &entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".dae" || ext == ".glb" || ext == ".gltf") paths.push_back(entry.path().string());
        }
    std::sort(paths.begin(), paths.end());
    for (const std::string &path : paths) {
        list.push_back({path.c_str(), COLLADA_CONVENTIONS::ENGINE});
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dae") == 0)
            list.push_back({path.c_str(), COLLADA_CONVENTIONS::SCHEMA});
    }
    return list;
}

std::string output_name(const std::string &source, COLLADA_CONVENTIONS conventions, const char *ending) {
    std::string name = std::filesystem::path(source).filename().string();
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return OUT_DIR + "/" + name + (conventions == COLLADA_CONVENTIONS::SCHEMA ? "-schema" : "") + ending;
}

TEST(GltfExport, EveryFixtureAndDemoDocumentReadsBackAsWrittenAndPassesTheValidator) {
    std::filesystem::create_directories(OUT_DIR);
    std::vector<std::string> written;
    for (const SOURCE &source : sources()) {
        LOAD_RESULT read = load(source.path, source.conventions);
        if (!read.tree) continue; // a document its conventions refuse
        const struct {
            const char *ending;
            GLTF_CONTAINER container;
            GLTF_COMPRESSION compression;
        } forms[] = {{".glb", GLTF_CONTAINER::GLB, GLTF_COMPRESSION::NONE},
                     {".gltf", GLTF_CONTAINER::GLTF, GLTF_COMPRESSION::NONE},
                     {"-meshopt.glb", GLTF_CONTAINER::GLB, GLTF_COMPRESSION::MESHOPT},
                     {"-draco.glb", GLTF_CONTAINER::GLB, GLTF_COMPRESSION::DRACO}};
        for (const auto &form : forms) {
            const std::string out = output_name(source.path, source.conventions, form.ending);
            GLTF_WRITE_OPTIONS options;
            options.container = form.container;
            options.compression = form.compression;
            ASSERT_TRUE(gltf_write(read.tree.get(), out, options)) << out;
            written.push_back(out);
            LOAD_RESULT back = load(out);
            ASSERT_TRUE(back.tree) << out << ": " << back.report.refusal;
            // glTF in, glTF out: the nodes as they were, a skin's joints on the file's own nodes.
            const std::string ext = std::filesystem::path(source.path).extension().string();
            if (ext == ".glb" || ext == ".gltf") {
                EXPECT_EQ(model_count(read.tree.get()), model_count(back.tree.get())) << out;
            }
            LOAD_RESULT fresh = load(source.path, source.conventions);
            const auto [before, after] = drawn_alike(fresh.tree.get(), back.tree.get());
            expect_same_drawing(before, after, out);
        }
    }
    EXPECT_GT(written.size(), 60u);
    EXPECT_EQ("", validator_errors(written));
}

TEST(GltfExport, SameBytesOnEveryRun) {
    const std::string source = std::string(SOURCE_DIR) + "/data/PruebaAnimacion - SaludaYEstiraFalda.DAE";
    LOAD_RESULT a = load(source), b = load(source);
    ASSERT_TRUE(a.tree && b.tree);
    const GLTF_WRITTEN first = gltf_encode(a.tree.get(), "x.glb"), second = gltf_encode(b.tree.get(), "x.glb");
    EXPECT_GT(first.bin.size(), 10000u);
    EXPECT_TRUE(first.json == second.json && first.bin == second.bin);
}

TEST(GltfExport, AFileThatCannotBeWrittenLeavesNothingAndSaysWhy) {
    const std::string source = std::string(SOURCE_DIR) + "/data/teapot.DAE";
    LOAD_RESULT read = load(source);
    ASSERT_TRUE(read.tree);
    const std::string out = OUT_DIR + "/no-such-folder/teapot.glb";
    LOG_CAPTURE log;
    EXPECT_FALSE(gltf_write(read.tree.get(), out));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ("gltf: " + out + ": cannot write: No such file or directory", log.lines[0]);
    EXPECT_FALSE(std::filesystem::exists(OUT_DIR + "/no-such-folder"));
}

// Matrices with shear become two nodes whose product is the matrix; key matrices the nearest TRS.
TEST(GltfExport, ShearIsSplitIntoTwoRotationsAroundAScale) {
    MATRIX m;
    m[4] = 0.5f; // x += 0.5 y
    m[12] = 3;
    TRS trs;
    EXPECT_FALSE(matrix_trs(m, trs));
    const TRS_SPLIT split = matrix_split(m);
    ASSERT_TRUE(split.split);
    MODEL3D root;
    MODEL3D *outer = model_add_child(&root);
    const float *r = split.outer.rotation, *q = split.inner_rotation;
    auto rotation = [](const float *x) {
        MATRIX out;
        out[0] = 1 - 2 * (x[1] * x[1] + x[2] * x[2]), out[1] = 2 * (x[0] * x[1] + x[2] * x[3]),
        out[2] = 2 * (x[0] * x[2] - x[1] * x[3]);
        out[4] = 2 * (x[0] * x[1] - x[2] * x[3]), out[5] = 1 - 2 * (x[0] * x[0] + x[2] * x[2]),
        out[6] = 2 * (x[1] * x[2] + x[0] * x[3]);
        out[8] = 2 * (x[0] * x[2] + x[1] * x[3]), out[9] = 2 * (x[1] * x[2] - x[0] * x[3]),
        out[10] = 1 - 2 * (x[0] * x[0] + x[1] * x[1]);
        return out;
    };
    MATRIX product;
    mat_translate(product, split.outer.translation[0], split.outer.translation[1], split.outer.translation[2]);
    mat_multiply(product, rotation(r));
    mat_scale(product, split.outer.scale[0], split.outer.scale[1], split.outer.scale[2]);
    mat_multiply(product, rotation(q));
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], product[i], 1e-5f) << i;
    (void)outer;

    MATRIX turned = mat_rotation(1.0f, 1, 2, 3);
    mat_scale(turned, 2, -3, 4);
    ASSERT_TRUE(matrix_trs(turned, trs));
    MATRIX again;
    mat_translate(again, trs.translation[0], trs.translation[1], trs.translation[2]);
    mat_multiply(again, rotation(trs.rotation));
    mat_scale(again, trs.scale[0], trs.scale[1], trs.scale[2]);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(turned[i], again[i], 1e-5f) << i;
}

// Writes bytes to OUT_DIR/name, for the validator; the path.
std::string saved(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(OUT_DIR);
    const std::string path = OUT_DIR + "/" + name;
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

// A skin whose joint source names no joint, so that every influence is the bind shape's: the
// skeleton root must still name a node (it named node -1, which the reader refused).
TEST(GltfExport, ASkinWithoutJointsIsWrittenSoTheReaderAndValidatorTakeIt) {
    std::filesystem::create_directories(OUT_DIR);
    const std::string source = OUT_DIR + "/skin-without-joints.dae", out = OUT_DIR + "/skin-without-joints.glb";
    std::ofstream(source, std::ios::binary) << R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="body"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>
<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>
<param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_controllers><controller id="skin"><skin source="#body">
<source id="j"><technique_common><accessor source="#none" count="0" stride="1">
<param name="JOINT" type="name"/></accessor></technique_common></source>
<source id="w"><float_array id="wa" count="1">1</float_array><technique_common>
<accessor source="#wa" count="1" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
<joints><input semantic="JOINT" source="#j"/></joints>
<vertex_weights count="3"><input semantic="JOINT" source="#j" offset="0"/><input semantic="WEIGHT" source="#w" offset="1"/>
<vcount>1 1 1</vcount><v>-1 0 -1 0 -1 0</v></vertex_weights></skin></controller></library_controllers>
<library_visual_scenes><visual_scene id="scene"><node id="figure"><instance_controller url="#skin"/></node>
</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>)";
    LOAD_RESULT read = load(source, COLLADA_CONVENTIONS::SCHEMA);
    ASSERT_TRUE(read.tree) << read.report.refusal;
    ASSERT_TRUE(gltf_write(read.tree.get(), out));
    LOAD_RESULT back = load(out);
    ASSERT_TRUE(back.tree) << back.report.refusal;
    LOAD_RESULT fresh = load(source, COLLADA_CONVENTIONS::SCHEMA);
    const auto [before, after] = drawn_alike(fresh.tree.get(), back.tree.get());
    expect_same_drawing(before, after, out);
    EXPECT_EQ("", validator_errors({out}));
}

size_t occurrences(const std::vector<uint8_t> &text, const std::string &what) {
    const std::string all(text.begin(), text.end());
    size_t count = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) count++;
    return count;
}

// The pieces an importer cut a mesh into for 16-bit indices are one mesh again when written, and
// come back cut alike; a name in another encoding than UTF-8 keeps its valid part.
// A mesh of 90 000 vertices as an importer cuts it: two pieces below a model of their own (named).
constexpr uint32_t PIECE_VERTICES = 45000;
void cut_mesh_tree(MODEL3D &source) {
    model_init(&source, nullptr);
    MODEL3D *holder = model_add_child(&source);
    holder->name = "caf\xC3\xA9 \xE9 \"q\"";
    MATERIAL *material = new MATERIAL;
    constexpr uint32_t VERTICES = PIECE_VERTICES;
    for (int p = 0; p < 2; p++) {
        MODEL3D *piece = model_add_child(holder);
        piece->mesh = new MESH;
        buffer_fill_cpu(&piece->mesh->drawable_vertices, VERTICES, BUFFER_USAGE_STATIC);
        for (uint32_t v = 0; v < VERTICES; v++) {
            VERTEX &x = piece->mesh->drawable_vertices.data[v];
            x.position[0] = (float)(v % 300), x.position[1] = (float)(v / 300), x.position[2] = (float)p;
            x.position[3] = 1, x.normal[2] = 1;
        }
        SUBMESH *part = mesh_add_submesh(piece->mesh);
        submesh_set_material(part, material);
        buffer_fill_cpu(&part->indices, 3 * (VERTICES - 2), BUFFER_USAGE_STATIC);
        for (uint32_t t = 0; t + 2 < VERTICES; t++)
            for (uint32_t c = 0; c < 3; c++) part->indices.data[3 * t + c] = (uint16_t)(t + c);
    }
}

TEST(GltfExport, PiecesOfACutMeshAreOneMeshAgainAndNamesAreUtf8) {
    MODEL3D source;
    cut_mesh_tree(source);
    const GLTF_WRITTEN first = gltf_encode(&source, "big.glb");
    EXPECT_EQ(1u, occurrences(first.json, "\"primitives\""));
    EXPECT_EQ(1u, occurrences(first.json, "\"mesh\":"));
    EXPECT_EQ(1u, occurrences(first.json, "\"componentType\":5125")); // 32-bit indices
    MODEL3D back;
    model_init(&back, nullptr);
    const std::vector<uint8_t> glb = glb_container(first);
    ASSERT_TRUE(import_gltf_memory(&back, "big.glb", glb.data(), glb.size()));
    const MODEL3D *read = back.children;
    ASSERT_TRUE(read);
    EXPECT_EQ("caf\xC3\xA9 \xEF\xBF\xBD \"q\"", read->name);
    EXPECT_FALSE(read->mesh);
    EXPECT_GE(read->child_count, 2);
    const GLTF_WRITTEN second = gltf_encode(&back, "big.glb");
    EXPECT_EQ(1u, occurrences(second.json, "\"primitives\""));
    EXPECT_EQ(1u, occurrences(second.json, "\"mesh\":"));
    EXPECT_EQ(1u, occurrences(second.json, "\"name\":"));
    EXPECT_EQ("", validator_errors({saved("big-first.glb", glb), saved("big-second.glb", glb_container(second))}));
}

// An image is written once for every material that shows it: a glTF reading gives each material
// a copy of the pixels of its own.
TEST(GltfExport, AnImageIsWrittenOnceWhateverNumberOfMaterialsShowIt) {
    MODEL3D root;
    model_init(&root, nullptr);
    MODEL3D *model = model_add_child(&root);
    model->mesh = new MESH;
    buffer_fill_cpu(&model->mesh->drawable_vertices, 3, BUFFER_USAGE_STATIC);
    for (uint32_t v = 0; v < 3; v++) model->mesh->drawable_vertices.data[v].position[v % 2] = 1;
    const uint8_t red = 200, blue = 10;
    for (const uint8_t shade : {red, red, blue}) {
        MATERIAL *material = new MATERIAL;
        material->texture_count = 1;
        material->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
        TEXTURE *texture = material->textures[0] = new TEXTURE;
        IMAGE_DATA &image = texture->image;
        image.width = image.height = image.stored_width = image.stored_height = 2;
        image.row_pitch = 8, image.bits_per_pixel = 32, image.byte_size = 16;
        image.pixels = (uint8_t *)malloc(16);
        memset(image.pixels, shade, 16);
        SUBMESH *part = mesh_add_submesh(model->mesh);
        submesh_set_material(part, material);
        buffer_fill_cpu(&part->indices, 3, BUFFER_USAGE_STATIC);
        for (uint16_t i = 0; i < 3; i++) part->indices.data[i] = i;
    }
    const GLTF_WRITTEN written = gltf_encode(&root, "shared.glb");
    EXPECT_EQ(2u, occurrences(written.json, "\"mimeType\""));         // images
    EXPECT_EQ(2u, occurrences(written.json, "\"source\""));           // textures
    EXPECT_EQ(2u, occurrences(written.json, "\"baseColorTexture\"")); // materials
    EXPECT_EQ("", validator_errors({saved("shared.glb", glb_container(written))}));
}

// Maps whose images lie inside a glTF file reach the written file too: a tool that draws nothing
// leaves them out for a model file, never for glTF output.
TEST(GltfExport, BakeKeepsTheMapsOfImagesInsideTheFile) {
    std::filesystem::create_directories(OUT_DIR);
    GLTF_FIXTURE f;
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    f.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    PNG_FIXTURE png;
    png.samples = {128, 128, 255};
    const BYTES image = encode_png(png);
    const int view = f.view(image.data(), image.size());
    const std::string members =
        "\"images\": [{\"bufferView\": " + std::to_string(view) +
        ", \"mimeType\": \"image/png\"}], \"textures\": [{\"source\": 0}], \"materials\": "
        "[{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}}, \"normalTexture\": {\"index\": 0}, "
        "\"occlusionTexture\": {\"index\": 0}}], \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, "
        "\"NORMAL\": 1, \"TEXCOORD_0\": 2}, \"material\": 0}]}], \"nodes\": [{\"mesh\": 0}]";
    const std::string in = saved("maps.glb", f.glb(members)), out = OUT_DIR + "/maps-out.glb";
    const COMMAND_RUN run = run_command(std::string(BUILD_DIR) + "/bake '" + in + "' '" + out + "'");
    ASSERT_EQ(0, run.status) << run.err;
    std::ifstream written(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    for (const char *map : {"\"baseColorTexture\"", "\"normalTexture\"", "\"occlusionTexture\""})
        EXPECT_NE(std::string::npos, bytes.find(map)) << map;
    EXPECT_EQ("", validator_errors({out}));
}

// Draco: every triangle primitive is a stream (the plain attributes taken back), the file requires
// the extension, and bake offers it.
TEST(GltfExport, DracoStreamsReplaceThePlainTriangles) {
    const std::string source = std::string(SOURCE_DIR) + "/data/teapot.DAE";
    LOAD_RESULT read = load(source);
    ASSERT_TRUE(read.tree);
    GLTF_WRITE_OPTIONS options;
    const GLTF_WRITTEN plain = gltf_encode(read.tree.get(), "x.glb", options);
    options.compression = GLTF_COMPRESSION::DRACO;
    const GLTF_WRITTEN draco = gltf_encode(read.tree.get(), "x.glb", options);
    EXPECT_EQ(1u, occurrences(draco.json, "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"]"));
    const size_t primitives = occurrences(plain.json, "\"indices\":");
    EXPECT_GT(primitives, 0u);
    EXPECT_EQ(primitives, occurrences(draco.json, "{\"KHR_draco_mesh_compression\":{\"bufferView\":"));
    EXPECT_LT(draco.bin.size() * 2, plain.bin.size());
    const std::string bake = std::string(BUILD_DIR) + "/bake", out = OUT_DIR + "/teapot-draco.glb";
    std::filesystem::create_directories(OUT_DIR);
    EXPECT_EQ(0, run_command(bake + " --compress draco '" + source + "' '" + out + "'").status);
    EXPECT_EQ(2, run_command(bake + " --compress zip '" + source + "' '" + out + "'").status);

    // A stream of more vertices than 16-bit indices name, read back as the same triangles.
    MODEL3D big;
    cut_mesh_tree(big);
    const GLTF_WRITTEN big_draco = gltf_encode(&big, "big.glb", options);
    EXPECT_EQ(1u, occurrences(big_draco.json, "{\"KHR_draco_mesh_compression\":{\"bufferView\":"));
    EXPECT_EQ(1u, occurrences(big_draco.json, "\"componentType\":5125"));
    const std::vector<uint8_t> glb = glb_container(big_draco);
    MODEL3D back;
    model_init(&back, nullptr);
    ASSERT_TRUE(import_gltf_memory(&back, "big.glb", glb.data(), glb.size()));
    MODEL3D fresh;
    cut_mesh_tree(fresh);
    // The reader cuts it again where it likes: the corners are compared in one run.
    const auto [before, after] = drawn_alike(&fresh, &back);
    std::vector<DRAWN> whole(2);
    for (int side = 0; side < 2; side++)
        for (const DRAWN &d : side ? after : before) {
            whole[side].triangles += d.triangles, whole[side].vertices += d.vertices;
            whole[side].world.insert(whole[side].world.end(), d.world.begin(), d.world.end());
            whole[side].materials = d.materials;
        }
    EXPECT_EQ(2 * (PIECE_VERTICES - 2), whole[0].triangles);
    expect_same_drawing({whole[0]}, {whole[1]}, "cut mesh, Draco");
}

// A tree of any depth is written and read back whole.
TEST(GltfExport, AChainOfTwentyThousandNodesIsWrittenWhole) {
    MODEL3D root;
    model_init(&root, nullptr);
    MODEL3D *tip = &root;
    for (int i = 0; i < 20000; i++) {
        tip = model_add_child(tip);
        tip->local_matrix[12] = 1;
    }
    const std::vector<uint8_t> glb = glb_container(gltf_encode(&root, "chain.glb"));
    MODEL3D back;
    model_init(&back, nullptr);
    ASSERT_TRUE(import_gltf_memory(&back, "chain.glb", glb.data(), glb.size()));
    int depth = 0;
    for (const MODEL3D *at = back.children; at; at = at->children) depth++;
    EXPECT_EQ(20000, depth);
}

// Each clip of the source is an animation of the file, under its name, and reads back as a clip.
TEST(GltfExport, BakeWritesEveryClipAsAnAnimation) {
    std::filesystem::create_directories(OUT_DIR);
    const std::string source = std::string(SOURCE_DIR) + "/tests/fixtures/collada-clips.dae";
    const std::string out = OUT_DIR + "/clips.glb";
    const COMMAND_RUN run =
        run_command(std::string(BUILD_DIR) + "/bake --conventions schema '" + source + "' '" + out + "'");
    ASSERT_EQ(0, run.status) << run.err;
    const LOAD_RESULT original = load(source, COLLADA_CONVENTIONS::SCHEMA), back = load(out);
    ASSERT_TRUE(original.tree && back.tree) << back.report.refusal;
    ASSERT_GE(original.report.clips.size(), 2u);
    ASSERT_EQ(original.report.clips.size(), back.report.clips.size());
    for (size_t i = 0; i < original.report.clips.size(); i++) {
        EXPECT_EQ(original.report.clips[i].name, back.report.clips[i].name);
        EXPECT_NEAR(original.report.clips[i].duration, back.report.clips[i].duration, 0.05f)
            << original.report.clips[i].name;
    }
    EXPECT_EQ("", validator_errors({out}));
}

TEST(GltfExport, BakeChoosesTheWriterByTheOutputsName) {
    std::filesystem::create_directories(OUT_DIR);
    const std::string bake = std::string(BUILD_DIR) + "/bake";
    const std::string source = "'" + std::string(SOURCE_DIR) + "/data/PruebaAnimacion - TuboCuadrado.DAE'";
    struct {
        const char *out, *option, *magic;
    } cases[] = {{"tube.glb", "", "glTF"},
                 {"tube.gltf", "", "{\"as"},
                 {"tube-glb.bin", "--format glb", "glTF"},
                 {"tube.x", "--format gltf", "{\"as"},
                 {"tube.glb2", "", "2012"}};
    for (const auto &c : cases) {
        const std::string out = OUT_DIR + "/" + c.out;
        const COMMAND_RUN run =
            run_command(bake + " " + c.option + " --depfile '" + out + ".d' " + source + " '" + out + "'");
        ASSERT_EQ(0, run.status) << c.out << ": " << run.err;
        std::ifstream in(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(c.magic, bytes.substr(0, 4)) << c.out;
        std::ifstream depfile(out + ".d");
        const std::string rule((std::istreambuf_iterator<char>(depfile)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, rule.find("figuras.png")) << c.out << ": " << rule;
    }
    EXPECT_TRUE(std::filesystem::exists(OUT_DIR + "/tube.bin"));
    EXPECT_TRUE(std::filesystem::exists(OUT_DIR + "/figuras.png"));
    EXPECT_EQ("", validator_errors({OUT_DIR + "/tube.glb", OUT_DIR + "/tube.gltf", OUT_DIR + "/tube-glb.bin"}));
    const COMMAND_RUN wrong = run_command(bake + " --format obj " + source + " x.obj");
    EXPECT_EQ(2, wrong.status);
}

// Faults the validator found in the writer's output of accepted inputs, one source tree each.
MODEL3D *first_skinned(MODEL3D *model) {
    if (model->skeleton && model->skeleton->joint_count >= 2) return model;
    for (ACTOR *child = model->children; child; child = child->next)
        if (MODEL3D *found = first_skinned(static_cast<MODEL3D *>(child))) return found;
    return nullptr;
}

struct WRITER_FAULT {
    const char *name;
    // Fills the tree; false when the source did not load.
    bool (*source)(LOAD_RESULT &loaded);
};

const WRITER_FAULT WRITER_FAULTS[] = {
    // Normals that are all zero are not written, so the targets' normal deltas must not be either
    // (a target may only move what the primitive has). The targets are kept for animated weights.
    {"morph-normals-without-base",
     [](LOAD_RESULT &loaded) {
         GLTF_FIXTURE f;
         const int positions = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
         const int normals = f.floats(std::vector<float>(9, 0.0f), "VEC3");
         const int moved = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
         const int times = f.floats({0, 1}, "SCALAR"), weights = f.floats({0, 1}, "SCALAR");
         const std::vector<uint8_t> glb = f.glb(
             "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(positions) +
             ", \"NORMAL\": " + std::to_string(normals) + "}, \"targets\": [{\"POSITION\": " + std::to_string(moved) +
             ", \"NORMAL\": " + std::to_string(moved) +
             "}]}]}], \"nodes\": [{\"mesh\": 0}], \"scenes\": [{\"nodes\": [0]}], \"scene\": 0, \"animations\": "
             "[{\"samplers\": [{\"input\": " +
             std::to_string(times) + ", \"output\": " + std::to_string(weights) +
             "}], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"weights\"}}]}]");
         loaded.tree = std::make_unique<MODEL3D>();
         model_init(loaded.tree.get(), nullptr);
         return import_gltf_memory(loaded.tree.get(), "morph.glb", glb.data(), glb.size());
     }},
    // A root link naming a joint that has a parent: that joint and the parent no link reaches both
    // stand below the model's node, so the skeleton root is that node, not one of them.
    {"root-link-to-a-child-joint",
     [](LOAD_RESULT &loaded) {
         loaded = load(std::string(SOURCE_DIR) + "/tests/fixtures/collada-skin-under-animated-group.dae");
         MODEL3D *skinned = loaded.tree ? first_skinned(loaded.tree.get()) : nullptr;
         if (!skinned) return false;
         const SKELETON *skeleton = skinned->skeleton;
         for (uint32_t j = 0; j < skeleton->joint_count; j++)
             if (skeleton->joints[j]->parent && !skeleton->joints[j]->parent->parent)
                 for (ROOT_LINK *link = skeleton->roots; link; link = link->next) link->joint = skeleton->joints[j];
         return true;
     }},
};

TEST(GltfExport, FaultsFoundByTheValidatorAreGone) {
    for (const WRITER_FAULT &fault : WRITER_FAULTS) {
        LOAD_RESULT loaded;
        ASSERT_TRUE(fault.source(loaded)) << fault.name;
        const std::vector<uint8_t> glb =
            glb_container(gltf_encode(loaded.tree.get(), std::string(fault.name) + ".glb"));
        MODEL3D back;
        model_init(&back, nullptr);
        EXPECT_TRUE(import_gltf_memory(&back, fault.name, glb.data(), glb.size())) << fault.name;
        EXPECT_EQ("", validator_errors({saved(std::string(fault.name) + ".glb", glb)})) << fault.name;
    }
}

} // namespace
