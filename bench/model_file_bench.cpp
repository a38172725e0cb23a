// Binary model file load throughput against the time it takes just to read the same file into
// memory. The file (about 9 MB) holds a skinned mesh of 65 536 vertices with two texture
// coordinate sets, four submeshes of 30 000 triangles, 40 joints and 120 keyframes, plus ten
// static child meshes of 5 000 vertices. Four measurements:
//   read_file    fread of the whole file into memory
//   copy_floor   read_file, then one memcpy of as many bytes as the decode pass writes (vertices,
//                bind poses, indices, keyframes), between buffers already in use: what any decode
//                pass costs at least, before it does anything but move bytes
//   decode       open_model_file + the decode pass (records filled and checked, no GL)
//   load         open_model_file + load_model_file + upload_model (decode, GL buffers created and uploaded)
// Each reports bytes per second and runs five times; the program ends with the medians of CPU time
// over read_file's and, last, the two goals' ratios over copy_floor's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "median_reporter.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "render/model_upload.h"
#include "runtime/resources.h"

static std::string bench_file;
static size_t bench_file_size = 0;
static bool gl_available = false;

static void fill_mesh(MESH *mesh, uint32_t vertices, uint32_t submeshes, uint32_t triangles, MATERIAL *material,
                      std::mt19937 &rng) {
    std::uniform_real_distribution<float> unit(-1, 1);
    VERTEXBUFFER &buffer = mesh->skinned ? mesh->bind_vertices : mesh->drawable_vertices;
    buffer_fill_cpu(&buffer, vertices, BUFFER_USAGE_STATIC);
    for (uint32_t v = 0; v < vertices; v++) {
        VERTEX &vertex = buffer.data[v];
        for (int i = 0; i < 3; i++) vertex.position[i] = 10 * unit(rng), vertex.normal[i] = unit(rng);
        vertex.position[3] = 1;
        for (int i = 0; i < 2; i++) vertex.uv0[i] = unit(rng), vertex.uv1[i] = unit(rng);
        if (mesh->skinned)
            for (int k = 0; k < 4; k++) vertex.joint_indices[k] = (float)(rng() % 40), vertex.joint_weights[k] = 0.25f;
    }
    for (uint32_t s = 0; s < submeshes; s++) {
        SUBMESH *part = mesh_add_submesh(mesh);
        submesh_set_material(part, material);
        buffer_fill_cpu(&part->indices, 3 * triangles, BUFFER_USAGE_STATIC);
        for (uint32_t i = 0; i < 3 * triangles; i++) part->indices.data[i] = (uint16_t)(rng() % vertices);
    }
}

static bool write_bench_file() {
    std::mt19937 rng(7);
    MODEL3D root;
    model_init(&root, nullptr);
    MATERIAL *material = new MATERIAL;
    root.mesh = new MESH;
    root.mesh->skinned = true;
    fill_mesh(root.mesh, 65536, 4, 30000, material, rng);
    root.skeleton = new SKELETON;
    skeleton_init(root.skeleton, 40);
    for (uint32_t j = 0; j < 40; j++) {
        JOINT *joint = root.skeleton->joints[j] = new JOINT;
        joint->index = (int32_t)j;
        joint->animated = true;
    }
    for (uint32_t j = 1; j < 40; j++) root.skeleton->joints[j - 1]->next_sibling = root.skeleton->joints[j];
    skeleton_add_root(root.skeleton)->joint = root.skeleton->joints[0];
    root.player = new ANIMATION_PLAYER;
    player_alloc_keyframes(root.player, 120, 40);
    for (int i = 0; i < 10; i++) {
        MODEL3D *child = model_add_child(&root);
        child->mesh = new MESH;
        fill_mesh(child->mesh, 5000, 1, 3000, material, rng);
    }
    bench_file = (std::filesystem::temp_directory_path() / "model_file_bench.DAE.bin").string();
    if (!model_file_write(&root, bench_file.c_str())) return false;
    bench_file_size = std::filesystem::file_size(bench_file);
    return true;
}

static void read_file(benchmark::State &state) {
    std::vector<uint8_t> contents;
    for (auto _ : state) {
        FILE *file = fopen(bench_file.c_str(), "rb");
        contents.resize(bench_file_size);
        const size_t read = fread(contents.data(), 1, contents.size(), file);
        fclose(file);
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bench_file_size);
}
BENCHMARK(read_file)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Bytes the decode pass writes for a tree: the records' arrays, which dwarf everything else.
static size_t decoded_bytes(const MODEL3D *model) {
    size_t bytes = 0;
    if (const MESH *mesh = model->mesh) {
        bytes += ((size_t)mesh->drawable_vertices.count + mesh->bind_vertices.count) * sizeof(VERTEX);
        for (const SUBMESH *part = mesh->submeshes; part; part = part->next)
            bytes += (size_t)part->indices.count * sizeof(uint16_t);
    }
    if (const ANIMATION_PLAYER *player = model->player)
        bytes += (size_t)player->keyframe_count * ((size_t)player->joint_count * sizeof(MATRIX) + sizeof(KEYFRAME));
    for (const ACTOR *child = model->children; child; child = child->next)
        bytes += decoded_bytes(static_cast<const MODEL3D *>(child));
    return bytes;
}

static void copy_floor(benchmark::State &state) {
    MODEL_FILE_READER reader;
    MODEL3D root;
    model_init(&root, nullptr);
    if (!open_model_file(bench_file.c_str(), &reader) || !decode_model_file(&reader, &root)) {
        state.SkipWithError("the file did not decode");
        return;
    }
    std::vector<uint8_t> contents(bench_file_size), from(decoded_bytes(&root), 1), to(from.size(), 0);
    for (auto _ : state) {
        FILE *file = fopen(bench_file.c_str(), "rb");
        const size_t read = fread(contents.data(), 1, contents.size(), file);
        fclose(file);
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bench_file_size);
}
BENCHMARK(copy_floor)->Unit(benchmark::kMillisecond)->Repetitions(5);

static void decode(benchmark::State &state) {
    for (auto _ : state) {
        MODEL_FILE_READER reader;
        MODEL3D root;
        model_init(&root, nullptr);
        const bool ok = open_model_file(bench_file.c_str(), &reader) && decode_model_file(&reader, &root);
        if (!ok) state.SkipWithError("the file did not decode");
        benchmark::DoNotOptimize(root.mesh);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bench_file_size);
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->Repetitions(5);

static void load(benchmark::State &state) {
    if (!gl_available) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state) {
        MODEL3D root;
        model_init(&root, nullptr);
        if (!model_file_load(bench_file.c_str(), &root)) state.SkipWithError("the file did not load");
        upload_model(&root);
        benchmark::DoNotOptimize(root.mesh);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bench_file_size);
}
BENCHMARK(load)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!write_bench_file()) return 1;
    log_set_hook([](const std::string &) {}); // the renderer's shader complaints do not matter here
    register_window_class(true);
    gl_available = create_display(64, 64) != nullptr && enter_program_resources("model_file_bench");
    if (gl_available) renderer_init();
    log_set_hook(nullptr);

    MEDIAN_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double read = reporter.median("read_file"), floor = reporter.median("copy_floor");
    for (const char *name : {"copy_floor", "decode", "load"})
        if (read > 0 && reporter.median(name) > 0)
            printf("%s / read_file: %.2f (file of %zu bytes)\n", name, reporter.median(name) / read, bench_file_size);
    for (const char *name : {"decode", "load"})
        if (floor > 0 && reporter.median(name) > 0)
            printf("%s / copy_floor: %.2f\n", name, reporter.median(name) / floor);
    std::filesystem::remove(bench_file);
    benchmark::Shutdown();
    return 0;
}
