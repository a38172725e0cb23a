// glTF out: whatever a loader accepts from arbitrary bytes is written as a .glb (uncompressed, or
// meshopt- or Draco-compressed) and must be read back; a written file the reader refuses is a
// finding. The loader is picked by the first bytes, as the tools pick it for a name they do not
// know: glTF for the GLB magic or JSON, COLLADA (under each set of conventions) for XML, else a
// model file.
#include "export/gltf/gltf_write.h"
#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "math/math3d.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "platform/file_kind.h"
#include "platform/log.h"
#include "render/render_world.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Written uncompressed, or (by the input's size, so that each input is written one way every run)
// with meshopt or Draco compression, which the reader decodes.
void write_and_read_back(MODEL3D *root, size_t size) {
    for (int step = 0; step < 2; step++) model_step(root);
    const GLTF_COMPRESSION compressions[] = {GLTF_COMPRESSION::NONE, GLTF_COMPRESSION::MESHOPT,
                                             GLTF_COMPRESSION::DRACO};
    GLTF_WRITE_OPTIONS options;
    options.compression = compressions[size % 3];
    const GLTF_WRITTEN written = gltf_encode(root, "/nonexistent/fuzz.glb", options);
    const std::vector<uint8_t> glb = glb_container(written);
    MODEL3D back;
    model_init(&back, nullptr);
    IMPORT_REPORT report;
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

// External buffers and images are looked up beside files that do not exist.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const FILE_KIND kind = file_kind_of(data, size);
    if (kind == FILE_KIND::GLTF_BINARY || kind == FILE_KIND::JSON) {
        MODEL3D root;
        model_init(&root, nullptr);
        if (import_gltf_memory(&root, "/nonexistent/fuzz.gltf", data, size, GLTF_OPTIONS{}))
            write_and_read_back(&root, size);
    } else if (kind == FILE_KIND::XML) {
        const std::string text(reinterpret_cast<const char *>(data), size);
        for (COLLADA_CONVENTIONS conventions : {COLLADA_CONVENTIONS::ENGINE, COLLADA_CONVENTIONS::SCHEMA}) {
            MODEL3D root;
            model_init(&root, nullptr);
            if (import_collada_text(&root, "/nonexistent/fuzz.dae", text, conventions))
                write_and_read_back(&root, size);
        }
    } else {
        MODEL_FILE_READER reader;
        MODEL3D root;
        model_init(&root, nullptr);
        if (open_model_buffer(data, size, "/nonexistent/fuzz.DAE.bin", &reader) && load_model_file(&reader, &root))
            write_and_read_back(&root, size);
        close_model_file(&reader);
    }
    return 0;
}
