// COLLADA import (no GL) of arbitrary document text under each set of conventions, then a few
// animation steps on whatever it accepted.
#include "import/collada/collada.h"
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
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (int conventions : {COLLADA_ENGINE_CONVENTIONS, COLLADA_SCHEMA_CONVENTIONS}) {
        MODEL3D root;
        model_init(&root, nullptr);
        if (import_collada_text(&root, "fuzz/document.dae", text, COLLADA_CPU_ONLY, conventions))
            for (int step = 0; step < 4; step++) model_step(&root);
    }
    return 0;
}
