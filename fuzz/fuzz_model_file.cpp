// The binary model file's decode pass (no GL) on arbitrary bytes, then a few animation steps on
// whatever it accepted: an accepted file must be safe to animate and skin.
#include "math/math3d.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "platform/log.h"
#include "render/render_world.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    engine.matrix_stack = stack_create(MATRIX_STACK_SLOTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MODEL_FILE_READER reader;
    MODEL3D root;
    model_init(&root, nullptr);
    if (open_model_buffer(data, size, "fuzz/model.DAE.bin", &reader) && decode_model_file(&reader, &root))
        for (int step = 0; step < 4; step++) model_step(&root);
    close_model_file(&reader);
    return 0;
}
