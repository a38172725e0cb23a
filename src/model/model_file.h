// Binary model files (".DAE.bin"): a whole model tree — node matrices, meshes, materials with
// texture references, skeletons and keyframes — in the layout of the in-memory records.
// Integers are big-endian unsigned 32-bit, reals little-endian IEEE singles.
//
// Reading runs in two passes, neither touching GL. The decode pass reads the file (mapped into
// memory whole, or read in one go) into the records and checks every count, number and offset
// against the file and its tables. Only a file that decoded completely reaches the second pass, which gives each
// material's texture references records naming their files (the upload pass, render/model_upload.h,
// reads them through the texture cache); the meshes' bounds are left to their first use
// (MESH::bounds_stale). A refused file logs one line naming the file and the reason and leaves the
// root as it was.
//
// The writer produces the same format from a tree in memory (the bake tool, test fixtures).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/import_report.h"

struct JOINT;
struct MAPPED_FILE;
struct MATERIAL;
struct MODEL3D;
struct SKELETON;
struct TEXTURE;

constexpr char MODEL_FILE_VERSION[8] = {'2', '0', '1', '2', '0', '3', '2', '9'};
constexpr uint32_t SECTION_MARKER = 0xCA55E77E;
constexpr uint32_t MODEL_FILE_NO_JOINT = 0xFFFFFFFF;
constexpr int MODEL_FILE_PATH_MAX = 1024;   // characters of the path kept by the reader
constexpr uint32_t TEXTURE_NAME_MAX = 2047; // bytes of a texture reference's name
constexpr uint32_t TEXCOORD_SETS_MAX = 2;

enum {
    TEXTURE_PATH_RELATIVE = 0,
    TEXTURE_PATH_AS_IS = 1
}; // texture reference path kinds

struct MODEL_FILE_TEXTURE_REF {
    uint32_t kind = TEXTURE_PATH_AS_IS; // any kind but the two above yields no texture
    std::string name;
};

// The state of one read.
struct MODEL_FILE_READER {
    std::vector<MATERIAL *> materials; // by file number; unused materials are freed after decoding
    std::vector<MODEL_FILE_TEXTURE_REF> texture_refs;
    std::vector<std::vector<uint32_t>> material_texture_refs; // texture reference numbers per material
    // The whole file: a regular file mapped where it lies, other bytes held in contents.
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    std::shared_ptr<const MAPPED_FILE> mapped;
    std::vector<uint8_t> contents;
    uint32_t node_offset = 0;
    uint32_t material_offset = 0;
    uint32_t animation_offset = 0; // 0: no animation section
    // The header's reserved word. This engine's writer keeps the players' step there (the bits of
    // a 32-bit float, which sets how long one loop lasts) when it is not the default 1/240; a
    // reader that ignores the word still loads the file, and 0 means the default.
    uint32_t reserved = 0;
    char path[MODEL_FILE_PATH_MAX + 1] = {};
    std::string directory; // up to and including the last separator of path, or "./"
    IMPORT_REPORT report;  // its refusal, once the file is refused
};

// Reads the file into the reader (mapped, when it is a regular file) and checks its version text.
bool open_model_file(const char *path, MODEL_FILE_READER *reader);
// The same from bytes already in memory (copied); path names them in messages and gives the
// directory of relative texture references.
bool open_model_buffer(const uint8_t *data, size_t size, const char *path, MODEL_FILE_READER *reader);
// The same from bytes handed over: they stay in reader->contents until it is closed.
bool open_model_bytes(std::vector<uint8_t> &&bytes, const char *path, MODEL_FILE_READER *reader);
// Both passes. root is initialised and placed by the caller; the file's root node fills it (its
// local matrix, mesh, skeleton and player are replaced, the file's children appended).
bool load_model_file(MODEL_FILE_READER *reader, MODEL3D *root);
// The decode pass alone: material texture tables hold no records.
bool decode_model_file(MODEL_FILE_READER *reader, MODEL3D *root);
// Every check of the decode pass, the tree it makes dropped: the vertices are checked where they
// lie, not decoded. What the writer runs on what it encoded.
bool check_model_file(MODEL_FILE_READER *reader);
void close_model_file(MODEL_FILE_READER *reader); // drops the contents and the lookup tables
// open, load and close in one.
bool model_file_load(const char *path, MODEL3D *root);

// How the writer names textures. RELATIVE: a texture whose full path lies below the output's
// directory is written relative to it (path kind 0), any other as its full path (kind 1).
// FULL_PATH: every texture as its full path.
enum class MODEL_FILE_TEXTURES {
    RELATIVE,
    FULL_PATH
};

// Encodes the tree as a model file to be stored at path (path only places relative texture
// names). It refuses (false, one line logged) only what cannot be encoded: a submesh without
// material, an absurd nesting, more than 4 GiB. It does not check what the reader checks, so a
// tree can be encoded into a file the reader refuses (test fixtures do that on purpose).
// Line and point submeshes are left out, with one line logged saying how many.
bool model_file_encode(const MODEL3D *root, const char *path, MODEL_FILE_TEXTURES texture_paths,
                       std::vector<uint8_t> *out);
// Encodes, runs the reader's checks on the result, and writes the file only if they pass.
bool model_file_write(const MODEL3D *root, const char *path,
                      MODEL_FILE_TEXTURES texture_paths = MODEL_FILE_TEXTURES::RELATIVE);

// The joints of a skeleton numbered as in a file: the joint table in order (an empty entry stays
// empty), then the joints the table lacks that root links or child lists lead to.
std::vector<const JOINT *> skeleton_joint_order(const SKELETON *skeleton);
