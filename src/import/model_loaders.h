// How the tools read a model file: a loader is picked by the file name's ending (compared without
// regard to case); a name that matches none is read by what its first bytes say: glTF for the GLB
// magic or a JSON text, COLLADA for an XML one, and otherwise a binary model file, whose version
// text then says whether it is one. A loader returns what it read, or why it refused the file.
// Loaders touch no GL and share nothing between loads: a load may run on any thread.
#pragma once
#include <memory>
#include "import/collada/collada.h"
#include "import/load_progress.h"
#include "model/model.h"
#include "platform/import_report.h"

// What the tools ask of a load.
struct LOAD_OPTIONS {
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::AUTO; // of a COLLADA import
    int clip = 0;                      // the animation (clip) played (one past the last: none)
    LOAD_PROGRESS *progress = nullptr; // when given, rises to 1 as the file is read
    // false (a tool that draws nothing): a glTF file's image files are decoded only where the tree
    // depends on their pixels (GLTF_OPTIONS::pixels); COLLADA imports never decode more than that.
    bool pixels = true;
};

// One load's outcome. The refusal and the warnings also went to stderr.
struct LOAD_RESULT {
    std::unique_ptr<MODEL3D> tree; // the file's model, its root a model of its own; none when refused
    IMPORT_REPORT report;
};

enum class MODEL_FORMAT {
    MODEL_FILE,
    COLLADA,
    GLTF
};

struct MODEL_LOADER {
    const char *ending;      // ".bin"
    const char *description; // for --help
    MODEL_FORMAT format;
    LOAD_RESULT (*load)(const char *path, const LOAD_OPTIONS &options);
};

const MODEL_LOADER *model_loader_for(const char *path);
const MODEL_LOADER *model_loader_of(MODEL_FORMAT format); // the first of the table that reads it
const MODEL_LOADER *model_loaders(int *count);            // the table, for --help
