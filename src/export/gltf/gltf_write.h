// glTF 2.0 out: a model tree written as a .glb (one binary file, images inside) or a .gltf (JSON,
// one .bin and the images beside it). What is written: the node tree with names and local
// transforms, meshes (one primitive per material and primitive kind; the pieces an importer cut a
// large mesh into become one mesh again; optionally meshopt-compressed), materials (Blinn-Phong fields as metallic-roughness with the
// extensions that keep them, or a glTF material's own record), textures (PNG and JPEG files
// byte for byte, other images as PNG), skins, morph targets and the animation of each clip.
// The same tree gives the same bytes on every run. Output is written to a temporary file and
// renamed, so a failure leaves no partial file. Nothing here touches GL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MODEL3D;

enum class GLTF_CONTAINER {
    GLB,
    GLTF
};

// A clip: the same file read with another animation chosen. Its tree has the shape of the one
// written; only its players are read.
struct GLTF_CLIP_TREE {
    std::string name;
    const MODEL3D *tree = nullptr;
};

// EXT_meshopt_compression: vertex attributes and indices encoded with meshoptimizer;
// KHR_draco_mesh_compression: each triangle primitive of a mesh without morph targets a Draco
// stream. Either way the file then requires the extension.
enum class GLTF_COMPRESSION {
    NONE,
    MESHOPT,
    DRACO
};

struct GLTF_WRITE_OPTIONS {
    GLTF_CONTAINER container = GLTF_CONTAINER::GLB;
    GLTF_COMPRESSION compression = GLTF_COMPRESSION::NONE;
    std::string generator = "bake";
    // The animations, in order; none: the players of the tree written, as one animation.
    std::vector<GLTF_CLIP_TREE> clips;
};

// What one write made, for the tools and tests.
struct GLTF_WRITTEN {
    std::vector<uint8_t> json; // the document (inside the .glb, or the .gltf file's text)
    std::vector<uint8_t> bin;  // the binary buffer
    struct FILE_BESIDE {
        std::string name; // relative to the document
        std::vector<uint8_t> bytes;
    };
    std::vector<FILE_BESIDE> beside;   // .gltf: the images, as the document names them (the .bin is bin)
    std::vector<std::string> read;     // image files read, for dependency lists
    std::vector<std::string> warnings; // each kind once, "text (N times)" when repeated
};

// The document for a file called path (its name gives the .bin's and images' names), in memory.
GLTF_WRITTEN gltf_encode(const MODEL3D *root, const std::string &path, const GLTF_WRITE_OPTIONS &options = {});
// The .glb container of a document and its buffer.
std::vector<uint8_t> glb_container(const GLTF_WRITTEN &written);
// The .bin's name beside a .gltf file called path.
std::string gltf_bin_name(const std::string &path);
// Encodes and writes path (and, for .gltf, the files beside it). false, with one line logged
// under "gltf" naming the file and the system's reason, when a file could not be written; no
// file is then left half-written. written, when given, receives what was made.
bool gltf_write(const MODEL3D *root, const std::string &path, const GLTF_WRITE_OPTIONS &options = {},
                GLTF_WRITTEN *written = nullptr);
