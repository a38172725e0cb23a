// How the tools read a model file into a root model: a loader is picked by the file name's
// ending (compared without regard to case); a name that matches none is read by what its first
// bytes say: glTF for the GLB magic or a JSON text, COLLADA for an XML one, and otherwise a binary
// model file, whose version text then says whether it is one. A loader returns false after logging
// the reason in one line.
#pragma once
#include <string>
#include <vector>

#include "import/collada/collada.h"

struct MODEL3D;

// What the tools ask of a load.
struct LOAD_OPTIONS {
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE; // of a COLLADA import
    int clip = 0; // the animation (clip) played (one past the last: none)
};

// An animation a file offers: a COLLADA clip or a glTF animation.
struct MODEL_CLIP {
    std::string name;
    float duration = 0; // seconds
};

struct MODEL_LOADER {
    const char *ending;      // ".bin"
    const char *description; // for --help
    bool (*load)(const char *path, MODEL3D *root, const LOAD_OPTIONS &options);
    std::vector<std::string> (*warnings)(); // of the last load; null: the reader has none
    std::vector<MODEL_CLIP> (*clips)();     // of the last load; null: the reader has none
};

const MODEL_LOADER *model_loader_for(const char *path);
const MODEL_LOADER *model_loaders(int *count); // the table, for --help
