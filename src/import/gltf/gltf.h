// glTF 2.0 import: a .gltf document (with external or data: URI buffers and images) or a .glb
// container becomes a tree of MODEL3D nodes below a root the caller supplies: the scene's nodes
// with their transforms, triangle meshes with their materials and textures, skins with their
// skeletons and weights, and one animation sampled into keyframes.
// glTF is right-handed, Y up and in metres, as the engine's model space is: nothing is converted.
// A refused file returns false, attaches nothing to the root and says why in one line on stderr
// (log_warning "gltf"), in the format's own terms ("accessor 3: bufferView 7 does not exist");
// no file, however malformed, makes the import read outside its buffers, and none allocates much
// more than its size justifies.
// Nothing here touches GL: buffers keep their CPU copies, and every texture is a record of its
// material's own (use count 0, outside the texture cache) holding the decoded image, images
// being often inside the file, until the upload pass (render/model_upload.h) gives them GL objects.
// Each import works on a context of its own (GLTF_IMPORT, gltf_local.h), so imports on different
// threads do not meet and nothing of one import carries into the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/load_progress.h"
#include "platform/import_report.h"

struct MODEL3D;

struct GLTF_OPTIONS {
    int animation = 0;                 // the animation (clip) played; one past the last plays none
    LOAD_PROGRESS *progress = nullptr; // when given, rises to 1 as the file is read
    // Image files decoded for drawing. false (a tool that draws nothing): decoded only where the
    // tree depends on their pixels, which is a material's alpha: a JPEG has none, and a PNG's header
    // says whether it can have any. Images inside the file are decoded either way.
    bool pixels = true;
};

// report, when given, receives what the import says: its clips are the animations the file holds,
// in file order, their names (or "animation N") and durations in seconds.
bool import_gltf_file(MODEL3D *root, const char *path, const GLTF_OPTIONS &options = {},
                      IMPORT_REPORT *report = nullptr);
// The same for a file already in memory; path names it and gives the directory of external files.
bool import_gltf_memory(MODEL3D *root, const char *path, const uint8_t *data, size_t size,
                        const GLTF_OPTIONS &options = {}, IMPORT_REPORT *report = nullptr);
