#include "import/model_loaders.h"

#include <strings.h>

#include <cstring>

#include "import/collada/collada.h"
#include "model/model_file.h"

static bool load_collada(const char *path, MODEL3D *root) { return import_collada_scene(root, path); }

static const MODEL_LOADER loaders[] = {
    {".bin", "binary model file (the default for any other ending)", model_file_load},
    {".dae", "COLLADA document", load_collada},
};

const MODEL_LOADER *model_loaders(int *count) {
    *count = (int)(sizeof loaders / sizeof loaders[0]);
    return loaders;
}

const MODEL_LOADER *model_loader_for(const char *path) {
    const size_t length = strlen(path);
    for (const MODEL_LOADER &loader : loaders) {
        const size_t ending = strlen(loader.ending);
        if (length >= ending && strcasecmp(path + length - ending, loader.ending) == 0) return &loader;
    }
    return &loaders[0];
}
