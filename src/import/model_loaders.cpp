#include "import/model_loaders.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "model/model_file.h"
#include "platform/file_kind.h"

static std::unique_ptr<MODEL3D> new_root() {
    std::unique_ptr<MODEL3D> root = std::make_unique<MODEL3D>();
    model_init(root.get(), nullptr);
    return root;
}

// A clip the file does not offer is refused, naming those it does; one past the last plays none.
static void refuse_missing_clip(LOAD_RESULT &result, const char *format, const char *path, int clip) {
    const size_t count = result.report.clips.size();
    if (!result.tree || clip < 0 || size_t(clip) <= count) return;
    const std::string asked = "clip " + std::to_string(clip) + " asked for, but the file offers ";
    const std::string offered = count == 0 ? "none"
                                           : std::to_string(count) + " (0 to " + std::to_string(count - 1) + "; " +
                                                 std::to_string(count) + " plays none)";
    result.tree.reset();
    import_refuse(&result.report, format, path + (": " + asked) + offered);
}

static LOAD_RESULT load_collada(const char *path, const LOAD_OPTIONS &options) {
    LOAD_RESULT result;
    result.tree = new_root();
    if (!import_collada_scene(result.tree.get(), path, options.conventions, options.clip, &result.report,
                              options.progress))
        result.tree.reset();
    // Only the clips a document has are listed (under schema conventions); --clip means nothing otherwise.
    if (!result.report.clips.empty()) refuse_missing_clip(result, "collada", path, options.clip);
    return result;
}

static LOAD_RESULT load_gltf(const char *path, const LOAD_OPTIONS &options) {
    LOAD_RESULT result;
    GLTF_OPTIONS gltf;
    gltf.animation = options.clip;
    gltf.progress = options.progress;
    gltf.pixels = options.pixels;
    result.tree = new_root();
    if (!import_gltf_file(result.tree.get(), path, gltf, &result.report)) result.tree.reset();
    refuse_missing_clip(result, "gltf", path, options.clip);
    return result;
}

static LOAD_RESULT load_model_file(const char *path, const LOAD_OPTIONS &options) {
    LOAD_RESULT result;
    result.tree = new_root();
    MODEL_FILE_READER reader;
    bool loaded = open_model_file(path, &reader);
    report_progress(options.progress, 0.5f); // read: decoding is the other half
    loaded = loaded && load_model_file(&reader, result.tree.get());
    close_model_file(&reader);
    if (loaded) {
        report_progress(options.progress, 1);
    } else {
        result.tree.reset();
        result.report = std::move(reader.report);
    }
    return result;
}

// Order matters: the first entry is the fallback of model_loader_of, and a format with two endings
// is represented by its earlier one, so GLTF yields the .gltf entry.
static const MODEL_LOADER loaders[] = {
    {".bin", "binary model file (the default for any other ending)", MODEL_FORMAT::MODEL_FILE, load_model_file},
    {".dae", "COLLADA document", MODEL_FORMAT::COLLADA, load_collada},
    {".gltf", "glTF 2.0 document (JSON, with its buffers and images)", MODEL_FORMAT::GLTF, load_gltf},
    {".glb", "glTF 2.0 binary container", MODEL_FORMAT::GLTF, load_gltf},
};

const MODEL_LOADER *model_loaders(int *count) {
    *count = (int)(sizeof loaders / sizeof loaders[0]);
    return loaders;
}

const MODEL_LOADER *model_loader_of(MODEL_FORMAT format) {
    for (const MODEL_LOADER &loader : loaders)
        if (loader.format == format) return &loader;
    return &loaders[0];
}

// What the file's first bytes say it is (UNKNOWN when it cannot be read).
static FILE_KIND file_kind_at(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) return FILE_KIND::UNKNOWN;
    uint8_t start[64];
    const size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return file_kind_of(start, got);
}

const MODEL_LOADER *model_loader_for(const char *path) {
    const size_t length = strlen(path);
    for (const MODEL_LOADER &loader : loaders) {
        const size_t ending = strlen(loader.ending);
        // The length test keeps the pointer from starting before the name. For "a.GLB", 5 - 4 = 1,
        // so the comparison starts at ".GLB".
        if (length >= ending && strcasecmp(path + length - ending, loader.ending) == 0) return &loader;
    }
    // Among the formats read, glTF is the only JSON one and COLLADA the only XML one.
    const FILE_KIND kind = file_kind_at(path);
    if (kind == FILE_KIND::GLTF_BINARY || kind == FILE_KIND::JSON) return model_loader_of(MODEL_FORMAT::GLTF);
    if (kind == FILE_KIND::XML) return model_loader_of(MODEL_FORMAT::COLLADA);
    // Unknown and unreadable files end here as well, so the result is never null and the refusal
    // is left to the load.
    return model_loader_of(MODEL_FORMAT::MODEL_FILE);
}
