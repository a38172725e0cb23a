// CPU skinning throughput: skin_on_cpu on a 100 000-vertex mesh whose every vertex has four
// influences, reported as vertices per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "model/model.h"
#include "model/skinning.h"

static void fill(VERTEXBUFFER &buffer, uint32_t count) {
    buffer.data = (VERTEX *)calloc(count, sizeof(VERTEX));
    buffer.capacity = count * (uint32_t)sizeof(VERTEX);
    buffer.count = count;
}

static void skin_on_cpu_100k(benchmark::State &state) {
    const uint32_t vertices = 100000, joints = 40;
    MODEL3D model;
    model_init(&model, nullptr);
    model.mesh = new MESH;
    model.mesh->skinned = true;
    fill(model.mesh->bind_vertices, vertices);
    fill(model.mesh->drawable_vertices, vertices);
    model.skeleton = new SKELETON;
    skeleton_init(model.skeleton, joints);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (uint32_t j = 0; j < joints; j++) {
        JOINT *joint = model.skeleton->joints[j] = new JOINT;
        joint->index = (int32_t)j;
        joint->pose_matrix = mat_compose({unit(rng), unit(rng), unit(rng)}, {unit(rng), unit(rng), unit(rng)}, {1, 1, 1});
        mat_invert(mat_compose({unit(rng), unit(rng), unit(rng)}, {0, unit(rng), 0}, {1, 1, 1}),
                   joint->inverse_bind_matrix);
        const int elements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 9; i++) joint->inverse_bind_rotation[i] = joint->inverse_bind_matrix[elements[i]];
    }
    for (uint32_t v = 0; v < vertices; v++) {
        VERTEX &vertex = model.mesh->bind_vertices.data[v];
        for (int i = 0; i < 3; i++) {
            vertex.position[i] = unit(rng) * 10;
            vertex.normal[i] = unit(rng);
        }
        vertex.position[3] = 1;
        for (int k = 0; k < 4; k++) {
            vertex.joint_indices[k] = (float)(rng() % joints);
            vertex.joint_weights[k] = 0.25f;
        }
    }

    for (auto _ : state) {
        skin_on_cpu(&model);
        benchmark::DoNotOptimize(model.mesh->drawable_vertices.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(skin_on_cpu_100k)->Unit(benchmark::kMillisecond);
