#include "import/model_loaders.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "model/model_file.h"
#include "platform/file_kind.h"

static bool load_collada(const char *path, MODEL3D *root, const LOAD_OPTIONS &options) {
    return import_collada_scene(root, path, options.conventions, options.clip);
}

static bool load_gltf(const char *path, MODEL3D *root, const LOAD_OPTIONS &options) {
    GLTF_OPTIONS gltf;
    gltf.animation = options.clip;
    return import_gltf_file(root, path, gltf);
}

static bool load_model_file(const char *path, MODEL3D *root, const LOAD_OPTIONS &) { return model_file_load(path, root); }

template <typename CLIP> static std::vector<MODEL_CLIP> clips_of(const std::vector<CLIP> &clips) {
    std::vector<MODEL_CLIP> out;
    for (const CLIP &clip : clips) out.push_back(MODEL_CLIP{clip.name, clip.duration});
    return out;
}

static std::vector<MODEL_CLIP> collada_model_clips() { return clips_of(collada_clips()); }
static std::vector<MODEL_CLIP> gltf_model_clips() { return clips_of(gltf_clips()); }

static const MODEL_LOADER loaders[] = {
    {".bin", "binary model file (the default for any other ending)", load_model_file, nullptr, nullptr},
    {".dae", "COLLADA document", load_collada, collada_warning_lines, collada_model_clips},
    {".gltf", "glTF 2.0 document (JSON, with its buffers and images)", load_gltf, gltf_warning_lines, gltf_model_clips},
    {".glb", "glTF 2.0 binary container", load_gltf, gltf_warning_lines, gltf_model_clips},
};

const MODEL_LOADER *model_loaders(int *count) {
    *count = (int)(sizeof loaders / sizeof loaders[0]);
    return loaders;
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
        if (length >= ending && strcasecmp(path + length - ending, loader.ending) == 0) return &loader;
    }
    // Among the formats read, glTF is the only JSON one and COLLADA the only XML one.
    const FILE_KIND kind = file_kind_at(path);
    if (kind == FILE_KIND::GLTF_BINARY || kind == FILE_KIND::JSON) return &loaders[2];
    if (kind == FILE_KIND::XML) return &loaders[1];
    return &loaders[0];
}
