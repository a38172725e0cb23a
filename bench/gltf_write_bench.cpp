// glTF writing against the least any writer costs. The tree: eight nodes, each a mesh of 60 000
// vertices in two submeshes of 50 000 triangles, and one skinned mesh of 40 000 vertices on 40
// joints with 120 keyframes: about 23 MB of .glb. Three measurements:
//   copy_floor         one memcpy of as many bytes as the .glb holds into fresh memory, then
//                      writing them to a file
//   copy_floor_reused  the same into one destination kept for every run, its pages already made
//   gltf_write         gltf_write of the tree to a .glb (encoding, then the same file written)
// gltf_write makes its output in a new buffer on every call, so the floor it is held to copies
// into new memory too: pages taken from the system and advised to huge pages, as the writer's
// buffer is. The reused floor, which spares itself the page faults, is printed beside it.
// Each runs five times; the program ends with the ratios of their median CPU times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "export/gltf/gltf_write.h"
#include "median_reporter.h"
#include "model/model.h"
#include "model/skeleton.h"
#include "platform/memory.h"

namespace {

std::string out_path;
MODEL3D tree;
size_t glb_size = 0;

void fill(MESH *mesh, VERTEXBUFFER &buffer, uint32_t vertices, uint32_t triangles, MATERIAL *material,
          std::mt19937 &rng) {
    std::uniform_real_distribution<float> unit(-1, 1);
    buffer_fill_cpu(&buffer, vertices, BUFFER_USAGE_STATIC);
    for (uint32_t v = 0; v < vertices; v++) {
        VERTEX &x = buffer.data[v];
        for (int c = 0; c < 3; c++) x.position[c] = unit(rng) * 10, x.normal[c] = unit(rng);
        x.position[3] = 1;
        x.uv0[0] = x.uv1[0] = (unit(rng) + 1) / 2, x.uv0[1] = x.uv1[1] = (unit(rng) + 1) / 2;
        x.joint_indices[0] = (float)(v % 40), x.joint_weights[0] = 1;
    }
    std::uniform_int_distribution<uint32_t> any(0, vertices - 1);
    for (int s = 0; s < 2; s++) {
        SUBMESH *part = mesh_add_submesh(mesh);
        submesh_set_material(part, material);
        buffer_fill_cpu(&part->indices, triangles / 2 * 3, BUFFER_USAGE_STATIC);
        for (uint32_t i = 0; i < part->indices.count; i++) part->indices.data[i] = (uint16_t)any(rng);
    }
}

void make_tree() {
    std::mt19937 rng(7);
    model_init(&tree, nullptr);
    MATERIAL *material = new MATERIAL;
    for (int n = 0; n < 8; n++) {
        MODEL3D *model = model_add_child(&tree);
        model->local_matrix[12] = (float)n;
        model->mesh = new MESH;
        fill(model->mesh, model->mesh->drawable_vertices, 60000, 100000, material, rng);
    }
    MODEL3D *skinned = model_add_child(&tree);
    skinned->mesh = new MESH;
    skinned->mesh->skinned = true;
    fill(skinned->mesh, skinned->mesh->bind_vertices, 40000, 60000, material, rng);
    buffer_fill_cpu(&skinned->mesh->drawable_vertices, 40000, BUFFER_USAGE_STATIC);
    SKELETON *skeleton = skinned->skeleton = new SKELETON;
    skeleton_init(skeleton, 40);
    JOINT *parent = skeleton_add_root(skeleton)->joint = new JOINT;
    skeleton->joints[0] = parent;
    parent->index = 0, parent->animated = true;
    for (uint32_t j = 1; j < 40; j++) {
        JOINT *joint = joint_add_child(parent);
        joint->index = (int32_t)j, joint->animated = true;
        joint->rest_matrix[13] = 1;
        skeleton->joints[j] = parent = joint;
    }
    skinned->player = new ANIMATION_PLAYER;
    player_alloc_keyframes(skinned->player, 120, 40);
    for (int32_t k = 0; k < 120; k++)
        for (int32_t j = 0; j < 40; j++) skinned->player->keyframes[k].matrices[j] = mat_rotation(0.01f * k, 0, 0, 1);
}

void write_out(const uint8_t *bytes) {
    FILE *file = fopen(out_path.c_str(), "wb");
    fwrite(bytes, 1, glb_size, file);
    fclose(file);
}

void copy_floor(benchmark::State &state) {
    std::vector<uint8_t> from(glb_size, 7);
    for (auto _ : state) {
        void *to = mmap(nullptr, glb_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (to == MAP_FAILED) {
            state.SkipWithError("no memory for the copy");
            break;
        }
        advise_huge_pages(to, glb_size);
        memcpy(to, from.data(), glb_size);
        write_out((const uint8_t *)to);
        munmap(to, glb_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)glb_size);
}
BENCHMARK(copy_floor)->Unit(benchmark::kMillisecond)->Repetitions(5);

void copy_floor_reused(benchmark::State &state) {
    std::vector<uint8_t> from(glb_size, 7), to(glb_size);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), glb_size);
        write_out(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)glb_size);
}
BENCHMARK(copy_floor_reused)->Unit(benchmark::kMillisecond)->Repetitions(5);

void gltf_write(benchmark::State &state) {
    for (auto _ : state) gltf_write(&tree, out_path);
    state.SetBytesProcessed(state.iterations() * (int64_t)glb_size);
}
BENCHMARK(gltf_write)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    make_tree();
    out_path = (std::filesystem::temp_directory_path() / "gltf_write_bench.glb").string();
    if (!gltf_write(&tree, out_path)) return 1;
    glb_size = (size_t)std::filesystem::file_size(out_path);
    MEDIAN_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.median("copy_floor"), reused = reporter.median("copy_floor_reused");
    const double write = reporter.median("gltf_write");
    if (floor > 0 && reused > 0 && write > 0) {
        printf("gltf write / copy_floor: %.2f (file of %zu bytes)\n", write / floor, glb_size);
        printf("gltf write / copy_floor_reused: %.2f (the floor's destination kept warm)\n", write / reused);
    }
    std::filesystem::remove(out_path);
    benchmark::Shutdown();
    return 0;
}
