#include "import/model_loaders.h"

#include <strings.h>

#include <cstring>

#include "import/collada/collada.h"
#include "model/model_file.h"

static bool load_collada(const char *path, MODEL3D *root, int conventions) {
    return import_collada_scene(root, path, COLLADA_GL, conventions);
}

static bool load_model_file(const char *path, MODEL3D *root, int) { return model_file_load(path, root); }

static const MODEL_LOADER loaders[] = {
    {".bin", "binary model file (the default for any other ending)", load_model_file, nullptr},
    {".dae", "COLLADA document", load_collada, collada_warning_lines},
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
