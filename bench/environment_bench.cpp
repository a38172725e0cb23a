// Making an environment at load: decoding a 1024 x 512 Radiance HDR file (new-style run-length
// scanlines) and building its harmonics and prefiltered specular chain, on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hdr_fixture.h"
#include "platform/image/hdr.h"
#include "scene/environment.h"

// A sky with a small sun and a darker ground, as outdoor captures look.
static std::vector<uint8_t> sky_file() {
    HDR_FIXTURE f;
    f.width = 1024;
    f.height = 512;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            float d[3];
            environment_uv_direction((x + 0.5f) / f.width, 1 - (y + 0.5f) / f.height, d);
            const float sun = d[0] * 0.6f + d[1] * 0.8f > 0.999f ? 5000.0f : 0.0f;
            const float rgb[3] = {d[1] > 0 ? 0.4f + sun : 0.1f, d[1] > 0 ? 0.6f + sun : 0.09f,
                                  d[1] > 0 ? 1.0f + sun : 0.08f};
            uint8_t rgbe[4];
            float_to_rgbe(rgb, rgbe);
            f.rgbe.insert(f.rgbe.end(), rgbe, rgbe + 4);
        }
    return encode_hdr(f);
}

static void bm_hdr_decode_1k(benchmark::State &state) {
    const std::vector<uint8_t> file = sky_file();
    for (auto _ : state) {
        HDR_IMAGE image;
        decode_hdr(&image, file.data(), file.size(), "sky.hdr");
        benchmark::DoNotOptimize(image.rgb.data());
    }
}
BENCHMARK(bm_hdr_decode_1k)->Unit(benchmark::kMillisecond);

static void bm_environment_prefilter_1k(benchmark::State &state) {
    const std::vector<uint8_t> file = sky_file();
    HDR_IMAGE image;
    decode_hdr(&image, file.data(), file.size(), "sky.hdr");
    ENVIRONMENT_IMAGE radiance{image.width, image.height, image.rgb};
    for (auto _ : state) {
        ENVIRONMENT env = environment_from_image(radiance);
        benchmark::DoNotOptimize(env.sh);
    }
}
BENCHMARK(bm_environment_prefilter_1k)->Unit(benchmark::kMillisecond);

static void bm_environment_studio(benchmark::State &state) {
    for (auto _ : state) {
        ENVIRONMENT env = environment_studio();
        benchmark::DoNotOptimize(env.sh);
    }
}
BENCHMARK(bm_environment_studio)->Unit(benchmark::kMillisecond);
