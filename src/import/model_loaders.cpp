#include "import/model_loaders.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "model/model_file.h"

static bool load_collada(const char *path, MODEL3D *root, int conventions) {
    return import_collada_scene(root, path, COLLADA_GL, conventions);
}

static bool load_gltf(const char *path, MODEL3D *root, int) { return import_gltf_file(root, path); }

static bool load_model_file(const char *path, MODEL3D *root, int) { return model_file_load(path, root); }

static const MODEL_LOADER loaders[] = {
    {".bin", "binary model file (the default for any other ending)", load_model_file, nullptr},
    {".dae", "COLLADA document", load_collada, collada_warning_lines},
    {".gltf", "glTF 2.0 document (JSON, with its buffers and images)", load_gltf, gltf_warning_lines},
    {".glb", "glTF 2.0 binary container", load_gltf, gltf_warning_lines},
};

const MODEL_LOADER *model_loaders(int *count) {
    *count = (int)(sizeof loaders / sizeof loaders[0]);
    return loaders;
}

bool file_looks_like_gltf(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) return false;
    uint8_t start[4096];
    const size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return looks_like_gltf(start, got);
}

const MODEL_LOADER *model_loader_for(const char *path) {
    const size_t length = strlen(path);
    for (const MODEL_LOADER &loader : loaders) {
        const size_t ending = strlen(loader.ending);
        if (length >= ending && strcasecmp(path + length - ending, loader.ending) == 0) return &loader;
    }
    if (file_looks_like_gltf(path)) return &loaders[2];
    return &loaders[0];
}
