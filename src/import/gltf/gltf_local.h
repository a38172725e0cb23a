// Shared by the glTF import files: the document as plain records (indices into its arrays kept as
// written, checked once by check_references before any use), the import state, the refusal that
// ends an import, and the import steps.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/animation_sampling.h"
#include "import/gltf/gltf.h"
#include "math/math3d.h"
#include "model/material_pbr.h"
#include "platform/image/image.h"

struct MATERIAL;
struct MODEL3D;
struct TEXTURE;
struct JSON_PARSER; // document.cpp
struct VERTEX;

constexpr int64_t NONE = -1;
constexpr size_t GLTF_JSON_PADDING = 64; // the JSON parser reads this far past the text's end

// Component types, as glTF numbers them (GL's enumerants).
enum : int {
    GL_BYTE_TYPE = 5120,
    GL_UNSIGNED_BYTE_TYPE = 5121,
    GL_SHORT_TYPE = 5122,
    GL_UNSIGNED_SHORT_TYPE = 5123,
    GL_UNSIGNED_INT_TYPE = 5125,
    GL_FLOAT_TYPE = 5126,
};

struct GLTF_BUFFER {
    std::string_view uri; // into the parsed document; empty: the GLB BIN chunk (buffer 0)
    bool has_uri = false;
    uint64_t byte_length = 0;
    const uint8_t *data = nullptr; // where the bytes lie: the file itself, or owned below
    uint64_t size = 0;
    std::vector<uint8_t> owned; // decoded data: URI or external file
};

// EXT_meshopt_compression on a buffer view: where the compressed bytes are and what they decode to.
struct GLTF_MESHOPT {
    int64_t buffer = NONE;
    uint64_t offset = 0, length = 0, stride = 0, count = 0;
    std::string_view mode, filter;
};

struct GLTF_BUFFER_VIEW {
    int64_t buffer = NONE;
    uint64_t offset = 0, length = 0, stride = 0; // stride 0: tightly packed
    bool meshopt = false;
    GLTF_MESHOPT compressed;
    std::vector<uint8_t> decoded; // the meshopt view once decoded
};

struct GLTF_SPARSE {
    uint64_t count = 0;
    int64_t indices_view = NONE, values_view = NONE;
    uint64_t indices_offset = 0, values_offset = 0;
    int indices_type = 0;
};

struct GLTF_ACCESSOR {
    int64_t view = NONE;
    uint64_t offset = 0, count = 0;
    int type = 0;       // component type
    int components = 0; // 1, 2, 3, 4, 4 (MAT2), 9 (MAT3), 16 (MAT4)
    int columns = 1;    // matrices: columns, each padded to 4 bytes
    bool normalized = false;
    bool sparse = false;
    GLTF_SPARSE sparse_data;
    const char *unreadable = nullptr; // why it is left out (its type is not glTF's); nothing may use it
};

using GLTF_ATTRIBUTES = std::vector<std::pair<std::string_view, int64_t>>;

struct GLTF_PRIMITIVE {
    GLTF_ATTRIBUTES attributes;
    int64_t indices = NONE, material = NONE;
    int mode = 4;
    std::vector<GLTF_ATTRIBUTES> targets;
    bool draco = false; // KHR_draco_mesh_compression
    int64_t draco_view = NONE;
    GLTF_ATTRIBUTES draco_attributes; // attribute name to Draco's unique id
};

struct GLTF_MESH {
    std::string_view name;
    std::vector<GLTF_PRIMITIVE> primitives;
    std::vector<float> weights;
};

struct GLTF_NODE {
    std::string_view name;
    std::vector<int64_t> children;
    int64_t mesh = NONE, skin = NONE, camera = NONE;
    int64_t light = NONE; // KHR_lights_punctual
    bool has_matrix = false;
    MATRIX matrix;
    float translation[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1}; // rotation x, y, z, w
    std::vector<float> weights;
    bool has_weights = false;
};

// KHR_lights_punctual's defaults; type is empty when the file gives none.
struct GLTF_LIGHT {
    std::string_view type;
    float color[3] = {1, 1, 1};
    float intensity = 1;
    float range = 0;                               // none: the light has no end
    float inner_cone = 0, outer_cone = 0.7853982f; // spot: radians from the axis
};

struct GLTF_SKIN {
    int64_t inverse_bind_matrices = NONE, skeleton = NONE;
    std::vector<int64_t> joints;
};

struct GLTF_TEXTURE_REF {
    int64_t index = NONE;
    int64_t tex_coord = 0;
    bool transformed = false; // KHR_texture_transform
    float offset[2] = {0, 0}, scale[2] = {1, 1}, rotation = 0;
    float strength = 1; // a normal texture's scale, an occlusion texture's strength
};

// The textures of a material besides the base colour and emissive ones, as MATERIAL_PBR names them.
enum {
    GLTF_MAP_METALLIC_ROUGHNESS,
    GLTF_MAP_NORMAL,
    GLTF_MAP_OCCLUSION,
    GLTF_MAP_SPECULAR,
    GLTF_MAP_SPECULAR_COLOR,
    GLTF_MAP_CLEARCOAT,
    GLTF_MAP_CLEARCOAT_ROUGHNESS,
    GLTF_MAP_CLEARCOAT_NORMAL,
    GLTF_MAP_COUNT
};

struct GLTF_MATERIAL {
    std::string_view name;
    float base_color[4] = {1, 1, 1, 1};
    float emissive[3] = {0, 0, 0}; // times KHR_materials_emissive_strength
    GLTF_TEXTURE_REF base_texture, emissive_texture;
    GLTF_TEXTURE_REF maps[GLTF_MAP_COUNT];
    MATERIAL_PBR pbr; // every factor as read; the maps' texture numbers are the MATERIAL's, set when it is made
    bool undrawn_textures = false; // KHR_materials_pbrSpecularGlossiness's specularGlossinessTexture
    ALPHA_MODE alpha_mode = ALPHA_MODE::OPAQUE;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    bool unlit = false;
    bool specular = false; // KHR_materials_specular is given: pbr.specular_color is the specular colour
};

struct GLTF_TEXTURE {
    int64_t sampler = NONE, source = NONE;
};

struct GLTF_IMAGE {
    std::string_view uri;
    int64_t view = NONE;
};

struct GLTF_SAMPLER {
    int64_t mag_filter = 0, min_filter = 0, wrap_s = 10497, wrap_t = 10497;
};

enum class CHANNEL_PATH {
    TRANSLATION,
    ROTATION,
    SCALE,
    WEIGHTS,
    OTHER
};

struct GLTF_CHANNEL {
    int64_t sampler = NONE, node = NONE;
    CHANNEL_PATH path = CHANNEL_PATH::OTHER;
};

struct GLTF_SAMPLER_ANIM {
    int64_t input = NONE, output = NONE;
    INTERPOLATION interpolation = INTERPOLATION::LINEAR;
    std::string_view unknown_interpolation; // a name an extension may define: its channels are not played
};

struct GLTF_ANIMATION {
    std::string_view name;
    std::vector<GLTF_CHANNEL> channels;
    std::vector<GLTF_SAMPLER_ANIM> samplers;
};

struct GLTF_DOCUMENT {
    std::string_view version, min_version;
    std::vector<std::string_view> extensions_used, extensions_required;
    int64_t scene = NONE;
    std::vector<std::vector<int64_t>> scenes; // root nodes of each
    std::vector<GLTF_BUFFER> buffers;
    std::vector<GLTF_BUFFER_VIEW> views;
    std::vector<GLTF_ACCESSOR> accessors;
    std::vector<GLTF_MESH> meshes;
    std::vector<GLTF_NODE> nodes;
    std::vector<GLTF_SKIN> skins;
    std::vector<GLTF_MATERIAL> materials;
    std::vector<GLTF_TEXTURE> textures;
    std::vector<GLTF_IMAGE> images;
    std::vector<GLTF_SAMPLER> samplers;
    std::vector<GLTF_ANIMATION> animations;
    std::vector<GLTF_LIGHT> lights; // KHR_lights_punctual
};

// A skinned model's skeleton as the animation sees it: per joint entry, what premultiplies the
// joint node's local matrix (the nodes between it and its parent joint), and that parent's entry.
struct SKIN_BINDING {
    MODEL3D *model;
    int64_t skin;
    std::vector<MATRIX> prefix;
    std::vector<int64_t> parent_entry;
};

// An image decoded once for every texture made from it.
struct DECODED_IMAGE {
    bool tried = false;        // its bytes were looked at
    bool pixels_tried = false; // for a material whose alpha matters (the pixels decoded if they say it)
    bool unreadable = false;   // its bytes could not be had
    IMAGE_DATA image;
    std::string full_path;        // of an image file; empty for one inside the glTF file
    std::vector<uint8_t> encoded; // a decoded image's bytes inside the file, kept for a tool (see TEXTURE::encoded)
};

// A texture record made for a material, and the sampler it is to be drawn with.
struct MADE_TEXTURE {
    TEXTURE *texture;
    GLTF_SAMPLER sampler;
};

// A mesh read for one node, kept for the next nodes that use it alike (meshes.cpp).
struct READ_MESH;
struct MESH_USES {
    uint32_t left = 0; // nodes of the document still to read it
    std::shared_ptr<READ_MESH> kept;
};

// One import's state, made afresh for each import and passed to every step.
struct GLTF_IMPORT {
    std::string path;      // for messages
    std::string directory; // of the file, with its separator; "" for none
    GLTF_OPTIONS options;
    const uint8_t *bin = nullptr; // the GLB BIN chunk, in the file's bytes
    uint64_t bin_size = 0;
    bool glb = false;
    // A GLB cut short (a partial download): the bytes its header declares and those present.
    uint64_t glb_declared = 0, glb_present = 0;
    bool json_cut = false; // the cut falls inside the JSON chunk
    uint64_t budget = 0;   // bytes the import may still allocate for what the file describes
    GLTF_DOCUMENT document;
    std::shared_ptr<JSON_PARSER> parser; // holds the strings the document's views point into
    std::vector<MATERIAL *> materials;   // made per material index on first use; the last is the default
    std::vector<DECODED_IMAGE> images;   // per image index, decoded on first use
    std::vector<MADE_TEXTURE> made_textures;
    std::vector<MODEL3D *> node_models; // the model made for each node of the scene
    std::vector<MESH_USES> mesh_uses;   // per mesh index
    size_t nodes_walked = 0;
    std::vector<int64_t> parents; // of each node (NONE for a root)
    std::vector<MATRIX> worlds;   // of each node, once known
    std::vector<bool> world_known;
    std::vector<SKIN_BINDING> skin_bindings;
    std::vector<std::pair<int64_t, MODEL3D *>> morph_models; // node, model whose mesh keeps its morph
    IMPORT_REPORT report;                                    // its warnings and the file's animations
    // Kinds of things passed over that are said once per import.
    bool warned_undrawn = false, warned_camera = false;
};

// Ends the import: the file is refused with this reason (IMPORT_REFUSAL, caught by the import).
[[noreturn]] void gltf_refuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void gltf_warn(GLTF_IMPORT &in, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Counts bytes the import is about to allocate for what the file describes; refuses past the budget.
void charge(GLTF_IMPORT &in, uint64_t bytes, const char *what);

// Reading the JSON text (simdjson on demand) into the document's records. The text must stay
// alive, and padded, while the document is used: string views point into the parser's buffers.
void parse_document(GLTF_IMPORT &in, const uint8_t *json, size_t size, size_t capacity);
// Every index of the parsed document checked (references.cpp): afterwards each is NONE or names an
// element that exists.
void check_references(GLTF_IMPORT &in);
// Containers: the GLB chunks, and each buffer's bytes (BIN chunk, data: URI or external file).
// Returns the JSON text of a GLB, or the whole file's for a .gltf.
std::pair<const uint8_t *, size_t> open_container(GLTF_IMPORT &in, const uint8_t *data, size_t size);
bool glb_truncated(const GLTF_IMPORT &in);
[[noreturn]] void refuse_truncated_json(const GLTF_IMPORT &in); // a cut JSON chunk, in place of the parser's terms
void load_buffers(GLTF_IMPORT &in);
// data: URI payload (base64 or percent-encoded) or an external file's bytes (read_path, when given,
// receives the file's path as read, or as the URI names it when it cannot be read); false, with a
// warning naming what, when they cannot be had.
bool load_uri(GLTF_IMPORT &in, std::string_view uri, std::vector<uint8_t> &bytes, const std::string &what,
              std::string *read_path = nullptr);
bool is_data_uri(std::string_view uri);

// The bytes of a buffer view, checked against its buffer (meshopt views decoded on first use).
struct BYTES {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
};
BYTES view_bytes(GLTF_IMPORT &in, int64_t view);
// length bytes from offset of a buffer, checked; kind ("" or "meshopt ") names the reference in refusals.
BYTES buffer_range(GLTF_IMPORT &in, int64_t view, const char *kind, int64_t buffer, uint64_t offset, uint64_t length);

// Accessors. Each checks the accessor's layout against its buffer view before reading.
const GLTF_ACCESSOR &accessor_at(const GLTF_IMPORT &in, int64_t index);
// count × components floats, integers converted (normalized ones to [0, 1] or [-1, 1]).
std::vector<float> read_floats(GLTF_IMPORT &in, int64_t accessor, const char *user);
std::vector<uint32_t> read_indices(GLTF_IMPORT &in, int64_t accessor, const char *user);
// A vertex attribute's elements where they lie, to be read a run at a time straight into the
// vertices: in the file, or decoded beforehand (sparse accessors, Draco) into the vectors here.
struct ATTRIBUTE_READER {
    const uint8_t *first = nullptr; // nullptr: every element is zero
    uint64_t stride = 0;
    int type = GL_FLOAT_TYPE;
    bool normalized = false;
    int components = 0;
    std::vector<float> floats;
    std::vector<uint32_t> integers;
    ATTRIBUTE_READER() = default;
    ATTRIBUTE_READER(const ATTRIBUTE_READER &) = delete; // first may point into the vectors,
    ATTRIBUTE_READER(ATTRIBUTE_READER &&) = default;     // whose storage a move keeps
};
// The accessor checked against its buffer view; integers: its values are unsigned integers
// (joints), read as read_indices reads them.
void attribute_reader(GLTF_IMPORT &in, int64_t accessor, const char *user, bool integers, ATTRIBUTE_READER &reader);
// Elements start to start + count - 1: as floats, element i at out + i × stride (in floats);
// as integers, packed.
void read_run(const ATTRIBUTE_READER &reader, size_t start, size_t count, float *out, size_t stride);
void read_run_integers(const ATTRIBUTE_READER &reader, size_t start, size_t count, uint32_t *out);
// Whether the accessor has elements of one of the component counts; a matrix never suits four.
bool accessor_suits(const GLTF_IMPORT &in, int64_t accessor, std::initializer_list<int> component_counts);
void require_accessor(GLTF_IMPORT &in, int64_t accessor, const char *user, std::initializer_list<int> component_counts);

// Meshes: the node's mesh on its model (or on children of it, when cut); returns the models that
// hold skinned meshes.
std::vector<MODEL3D *> import_node_mesh(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index);
void count_mesh_uses(GLTF_IMPORT &in);            // before the scene's meshes are imported
size_t morph_target_count(const GLTF_MESH &mesh); // the most any primitive has
// Materials: the engine's material for a glTF material index (NONE: the default material).
MATERIAL *material_for(GLTF_IMPORT &in, int64_t index);
// A map (not the base colour) a tool that draws nothing leaves out: its image lies inside the file,
// so its record could only hold pixels, decoded to be encoded again beside the tool's output.
bool map_left_out(const GLTF_IMPORT &in, const GLTF_TEXTURE_REF &ref);
void apply_texture_transform(const GLTF_TEXTURE_REF &ref, VERTEX *vertices, size_t count);
void load_material_textures(
    GLTF_IMPORT &in); // gives the textures their samplers for the upload pass, then forgets them
void clear_material_state(GLTF_IMPORT &in);

// Nodes: local matrices, and the scene walk.
MATRIX node_local_matrix(const GLTF_NODE &node);
MATRIX trs_matrix(const float translation[3], const float rotation[4], const float scale[3]);
void import_scene(GLTF_IMPORT &in, MODEL3D *root);
// The node's parent (NONE for a root), for every node; refuses cycles and shared children.
const std::vector<int64_t> &node_parents(const GLTF_IMPORT &in);
MATRIX node_world_matrix(GLTF_IMPORT &in, int64_t node);

// Lights: a node's KHR_lights_punctual light on its model.
void import_node_light(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index);

// Skins: the skeleton of a skinned model made from a node.
void import_skin(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index, const MATRIX &model_world);
// Animations: the chosen animation sampled into players.
void import_animation(GLTF_IMPORT &in);
bool weights_animated(const GLTF_IMPORT &in, int64_t node); // the chosen animation drives the node's morph weights

// Compressed meshes: a Draco primitive's attributes and indices, by attribute name, as floats.
struct DECODED_PRIMITIVE {
    std::vector<std::pair<std::string_view, std::vector<float>>> attributes;
    std::vector<uint32_t> indices;
    uint32_t vertex_count = 0;
};
void decode_draco(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, DECODED_PRIMITIVE &out, const char *user);
void decode_meshopt_view(GLTF_IMPORT &in, GLTF_BUFFER_VIEW &view, int64_t index);
