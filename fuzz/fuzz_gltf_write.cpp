// The glTF writer on whatever a loader accepts: arbitrary bytes are read as the loaders pick a
// format by the first bytes (glTF for the GLB magic or JSON, COLLADA for XML, else a model file),
// the tree is written as a .glb in memory, and the glTF reader must take that back without
// refusal: the reader accepts all the writer writes.
#include "export/gltf/gltf_write.h"
#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "math/math3d.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/file_kind.h"
#include "platform/log.h"
#include "render/render_world.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    engine.matrix_stack = stack_create(MATRIX_STACK_SLOTS);
    return 0;
}

// Image files are looked up beside a file that does not exist.
static bool read_any(MODEL3D *root, const uint8_t *data, size_t size) {
    const FILE_KIND kind = file_kind_of(data, size);
    if (kind == FILE_KIND::GLTF_BINARY || kind == FILE_KIND::JSON) {
        GLTF_OPTIONS options;
        options.pixels = false;
        return import_gltf_memory(root, "/nonexistent/fuzz.gltf", data, size, options);
    }
    if (kind == FILE_KIND::XML)
        return import_collada_text(root, "/nonexistent/fuzz.dae",
                                   std::string(reinterpret_cast<const char *>(data), size),
                                   COLLADA_CONVENTIONS::SCHEMA);
    MODEL_FILE_READER reader;
    const bool read =
        open_model_buffer(data, size, "/nonexistent/fuzz.DAE.bin", &reader) && load_model_file(&reader, root);
    close_model_file(&reader);
    return read;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MODEL3D source;
    model_init(&source, nullptr);
    if (!read_any(&source, data, size)) return 0;
    const std::vector<uint8_t> glb = glb_container(gltf_encode(&source, "/nonexistent/out.glb"));
    MODEL3D back;
    model_init(&back, nullptr);
    GLTF_OPTIONS options;
    options.pixels = false;
    GLTF_REPORT report;
    if (!import_gltf_memory(&back, "/nonexistent/out.glb", glb.data(), glb.size(), options, &report)) {
        fprintf(stderr, "the reader refused what the writer wrote: %s\n", report.refusal.c_str());
        abort();
    }
    return 0;
}
