// glTF out: whatever the glTF and COLLADA importers accept from arbitrary bytes is written as a
// .glb and must be read back; a written file the reader refuses is a finding.
#include "export/gltf/gltf_write.h"
#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "math/math3d.h"
#include "model/model.h"
#include "model/skeleton.h"
#include "platform/log.h"
#include "render/render_world.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void write_and_read_back(MODEL3D *root) {
    for (int step = 0; step < 2; step++) model_step(root);
    const GLTF_WRITTEN written = gltf_encode(root, "/nonexistent/fuzz.glb");
    const std::vector<uint8_t> glb = glb_container(written);
    MODEL3D back;
    model_init(&back, nullptr);
    GLTF_REPORT report;
    if (!import_gltf_memory(&back, "/nonexistent/fuzz.glb", glb.data(), glb.size(), GLTF_OPTIONS{}, &report)) {
        fprintf(stderr, "the written file is refused: %s\n%.*s\n", report.refusal.c_str(), (int)written.json.size(),
                (const char *)written.json.data());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    engine.matrix_stack = stack_create(MATRIX_STACK_SLOTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        MODEL3D root;
        model_init(&root, nullptr);
        if (import_gltf_memory(&root, "/nonexistent/fuzz.gltf", data, size, GLTF_OPTIONS{})) write_and_read_back(&root);
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (COLLADA_CONVENTIONS conventions : {COLLADA_CONVENTIONS::ENGINE, COLLADA_CONVENTIONS::SCHEMA}) {
        MODEL3D root;
        model_init(&root, nullptr);
        if (import_collada_text(&root, "fuzz/document.dae", text, conventions)) write_and_read_back(&root);
    }
    return 0;
}
