// CPU skinning throughput against the memory floor, at 100 000 and 1 000 000 vertices.
//   skin_on_cpu  every vertex has four influences among 40 joints; vertices per second
//   floor        the same bytes streamed with plain loads and stores: each bind vertex's position,
//                normal, joint numbers and weights read, its position and normal written into the
//                drawable block; what any skinning pass costs at least. The copy reads the
//                position's w too, which skinning does not need, but it lies between numbers that
//                must be read: both passes touch the same cache lines, every line of the bind
//                block read and every line of the drawable block read for ownership and written
//                back (the numbers left alone between written ones are fewer than a line), so
//                neither can leave a line out or stream it past the cache.
// Each runs five times; the program ends with the medians of CPU time as skinning over floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "median_reporter.h"
#include "model/model.h"
#include "model/skinning.h"

static void fill(VERTEXBUFFER &buffer, uint32_t count) {
    buffer.data = (VERTEX *)calloc(count, sizeof(VERTEX));
    buffer.capacity = count * (uint32_t)sizeof(VERTEX);
    buffer.count = count;
}

static std::unique_ptr<MODEL3D> skinned_model(uint32_t vertices) {
    const uint32_t joints = 40;
    std::unique_ptr<MODEL3D> model(new MODEL3D);
    model_init(model.get(), nullptr);
    model->mesh = new MESH;
    model->mesh->skinned = true;
    fill(model->mesh->bind_vertices, vertices);
    fill(model->mesh->drawable_vertices, vertices);
    model->skeleton = new SKELETON;
    skeleton_init(model->skeleton, joints);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (uint32_t j = 0; j < joints; j++) {
        JOINT *joint = model->skeleton->joints[j] = new JOINT;
        joint->index = (int32_t)j;
        joint->pose_matrix =
            mat_compose({unit(rng), unit(rng), unit(rng)}, {unit(rng), unit(rng), unit(rng)}, {1, 1, 1});
        mat_invert(mat_compose({unit(rng), unit(rng), unit(rng)}, {0, unit(rng), 0}, {1, 1, 1}),
                   joint->inverse_bind_matrix);
        const int elements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 9; i++) joint->inverse_bind_rotation[i] = joint->inverse_bind_matrix[elements[i]];
    }
    for (uint32_t v = 0; v < vertices; v++) {
        VERTEX &vertex = model->mesh->bind_vertices.data[v];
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
    return model;
}

static void skinning(benchmark::State &state) {
    const uint32_t vertices = (uint32_t)state.range(0);
    std::unique_ptr<MODEL3D> model = skinned_model(vertices);
    for (auto _ : state) {
        skin_on_cpu(model.get());
        benchmark::DoNotOptimize(model->mesh->drawable_vertices.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(skinning)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The read side keeps a running sum of the joint numbers and weights, so that they are loaded.
static void floor(benchmark::State &state) {
    const uint32_t vertices = (uint32_t)state.range(0);
    std::unique_ptr<MODEL3D> model = skinned_model(vertices);
    const VERTEX *in = model->mesh->bind_vertices.data;
    VERTEX *out = model->mesh->drawable_vertices.data;
    constexpr size_t MOVED = sizeof(VERTEX::position) + sizeof(VERTEX::normal);
    for (auto _ : state) {
        float influences[4] = {0, 0, 0, 0};
        for (uint32_t v = 0; v < vertices; v++) {
            memcpy(&out[v], &in[v], MOVED);
            for (int k = 0; k < 4; k++) influences[k] += in[v].joint_indices[k] + in[v].joint_weights[k];
        }
        benchmark::DoNotOptimize(influences);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(floor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    MEDIAN_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"100000", "1000000"}) {
        const double skin = reporter.median(std::string("skinning/") + size);
        const double floor = reporter.median(std::string("floor/") + size);
        if (skin > 0 && floor > 0) printf("skinning / floor at %s: %.2f\n", size, skin / floor);
    }
    benchmark::Shutdown();
    return 0;
}
