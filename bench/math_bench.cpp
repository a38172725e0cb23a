// The matrix kit's hot operations: the product every transform goes through, the inverse and
// the node matrix composition of the drawing walk.
#include <benchmark/benchmark.h>

#include <vector>

#include "math/math3d.h"

// A few distinct, invertible matrices, so that the loop cannot fold to a constant.
static std::vector<MATRIX> sample_matrices() {
    std::vector<MATRIX> matrices;
    for (int i = 0; i < 8; i++)
        matrices.push_back(
            mat_compose({float(i), 2.0f - i, 0.5f * i}, {0.1f * i, 0.7f, -0.3f * i}, {1.0f + 0.1f * i, 1, 2}));
    return matrices;
}

static void bm_mat_multiply(benchmark::State &state) {
    std::vector<MATRIX> matrices = sample_matrices();
    size_t i = 0;
    for (auto _ : state) {
        MATRIX m = matrices[i & 7]; // a fresh product each time: repeated products overflow
        mat_multiply(m, matrices[++i & 7]);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(bm_mat_multiply);

static void bm_mat_invert(benchmark::State &state) {
    std::vector<MATRIX> matrices = sample_matrices();
    MATRIX out;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mat_invert(matrices[i++ & 7], out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(bm_mat_invert);

static void bm_mat_compose(benchmark::State &state) {
    float angle = 0;
    for (auto _ : state) {
        MATRIX m = mat_compose({1, 2, 3}, {angle, 0.5f, -angle}, {1, 2, 1});
        benchmark::DoNotOptimize(m);
        angle += 0.001f;
    }
}
BENCHMARK(bm_mat_compose);
