// glTF import (no GL) of arbitrary bytes, .gltf text or .glb container alike, then a few animation
// steps on whatever it accepted.
#include "import/gltf/gltf.h"
#include "math/math3d.h"
#include "model/model.h"
#include "model/skeleton.h"
#include "platform/log.h"
#include "render/render_world.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    engine.matrix_stack = stack_create(MATRIX_STACK_SLOTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    GLTF_OPTIONS options;
    options.target = GLTF_CPU_ONLY;
    MODEL3D root;
    model_init(&root, nullptr);
    // External buffers and images are looked up beside a file that does not exist.
    if (import_gltf_memory(&root, "/nonexistent/fuzz.gltf", data, size, options))
        for (int step = 0; step < 4; step++) model_step(&root);
    return 0;
}
