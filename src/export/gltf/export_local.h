// Shared by the glTF writer's files: the state of one write, the records written at the end
// (nodes, which name their children, and the animations), and the steps.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/gltf/gltf_write.h"
#include "export/gltf/json_out.h"
#include "export/gltf/trs.h"
#include "math/math3d.h"

struct MATERIAL;
struct MESH;
struct MODEL3D;
struct MODEL_LIGHT;
struct TEXTURE;

// GL enumerants as glTF numbers them.
enum : int {
    COMPONENT_UNSIGNED_BYTE = 5121,
    COMPONENT_UNSIGNED_SHORT = 5123,
    COMPONENT_UNSIGNED_INT = 5125,
    COMPONENT_FLOAT = 5126,
    TARGET_ARRAY_BUFFER = 34962,
    TARGET_ELEMENT_ARRAY_BUFFER = 34963,
};

// One array of the document (nodes excepted): its elements' JSON, written as they are made.
struct JSON_LIST {
    JSON_OUT json;
    int count = 0;
};
int list_open(JSON_LIST &list); // opens the next element's object; returns its index
void list_close(JSON_LIST &list);

struct NODE_OUT {
    std::string name;
    TRS trs;
    int mesh = -1, skin = -1, light = -1;
    std::vector<int> children;
    std::vector<float> weights; // a morphed mesh's default weights
};

// A model as the walk met it: what it shows on its node, in an order every tree of the same file
// shares (clip trees are matched by it).
struct MODEL_VISIT {
    const MODEL3D *model = nullptr;
    std::vector<const MODEL3D *> pieces; // whose meshes are written on this node: the model, or its cut pieces
    int parent = -1;                     // visit index; -1 for the root
};

// The nodes a visited model became.
struct VISIT_NODES {
    int outer = -1;          // carries the model's transform (and its name)
    int inner = -1;          // carries its mesh, skin, joints and children: outer unless split
    MATRIX inner_inverse;    // a key for the outer node is multiplied by this
    std::vector<int> joints; // per joint table entry of its skeleton
    // Per joint: what premultiplies a key of the joint's node (none: the keys as they are). A joint
    // written as a model's own node below other nodes takes its keys relative to them.
    std::vector<MATRIX> joint_prefixes;
    uint32_t morph_targets = 0;
};

// A buffer view, written with the document: how its bytes may be compressed (EXT_meshopt_compression).
enum class VIEW_KIND {
    PLAIN,      // kept as it is (images, inverse bind matrices, animation)
    ATTRIBUTES, // vertex attributes, stride bytes per vertex
    TRIANGLES,  // triangle indices, stride 2 or 4
    INDICES     // other indices
};
struct VIEW_OUT {
    size_t offset = 0, size = 0;
    int target = 0;
    VIEW_KIND kind = VIEW_KIND::PLAIN;
    uint32_t stride = 0;
};

struct CHANNEL_OUT {
    int sampler = 0, node = 0;
    const char *path = "";
};
struct ANIMATION_OUT {
    std::string name;
    JSON_OUT samplers; // the array's elements
    int sampler_count = 0;
    std::vector<CHANNEL_OUT> channels;
};

struct GLTF_EXPORT {
    GLTF_WRITE_OPTIONS options;
    std::string path, directory, stem; // of the output
    std::vector<uint8_t> bin;
    JSON_LIST accessors, meshes, materials, textures, images, samplers, skins;
    std::vector<VIEW_OUT> views;
    std::vector<NODE_OUT> nodes;
    std::vector<int> scene;
    std::set<std::string> extensions;
    std::vector<MODEL_VISIT> visits;
    std::vector<VISIT_NODES> visit_nodes;
    std::vector<MATRIX> visit_worlds;                  // each visited model's world matrix, unposed
    std::unordered_map<std::string, int> joint_models; // a name to the one empty model that has it; -1: several
    std::unordered_map<const MATERIAL *, int> material_of;
    std::map<std::string, int> material_by_text;
    std::unordered_map<const TEXTURE *, int> texture_of; // -1: left out
    std::vector<bool> texture_alpha;                     // per texture: its image has texels below opaque
    std::map<std::string, int> texture_by_text;
    std::map<std::string, int> image_of;              // by file path, or by pixels
    std::map<std::string, const TEXTURE *> pixels_of; // the texture whose pixels gave a pixels key
    std::vector<bool> image_alpha;                    // per image
    std::map<std::string, int> sampler_of;            // by its JSON
    JSON_LIST lights;                                 // KHR_lights_punctual's
    std::map<std::string, int> light_of;              // by its JSON
    std::set<std::string> beside_names;
    std::vector<ANIMATION_OUT> animations;
    GLTF_WRITTEN written;
    std::map<std::string, uint32_t> warnings; // text to count, said once each at the end
};

void export_warn(GLTF_EXPORT &ex, const std::string &text);
void warn_non_trs(GLTF_EXPORT &ex); // a joint or key matrix with shear, written as the nearest TRS

// Buffers: bytes appended to the binary buffer (4-byte aligned) as a buffer view; accessors on them.
size_t bin_alloc(GLTF_EXPORT &ex, size_t size); // room for size bytes, to be filled; their offset
int view_at(GLTF_EXPORT &ex, size_t offset, size_t size, int target, VIEW_KIND kind = VIEW_KIND::PLAIN,
            uint32_t stride = 0);
int add_view(GLTF_EXPORT &ex, const void *data, size_t size, int target);
int float_accessor_at(GLTF_EXPORT &ex, size_t offset, size_t count, int components, bool bounds, int target);
// count elements of components floats each; with bounds, the accessor's min and max.
int float_accessor(GLTF_EXPORT &ex, const float *values, size_t count, int components, bool bounds, int target);
// 16- or 32-bit indices there; triangles: three to a triangle.
int index_accessor_at(GLTF_EXPORT &ex, size_t offset, size_t count, bool narrow, bool triangles);
// Unsigned integers of the given component type, components per element.
int integer_accessor(GLTF_EXPORT &ex, const std::vector<uint32_t> &values, int components, int component_type,
                     int target);

// The walk: which models become which nodes (visits, in preorder), and the models of a tree in that order.
std::vector<MODEL_VISIT> visit_models(const MODEL3D *root);
MATRIX model_matrix(const MODEL3D *model);  // ACTOR transform times local matrix
bool keys_own_matrix(const MODEL3D *model); // its player keys its local matrix
void write_nodes(GLTF_EXPORT &ex, const MODEL3D *root);
// Joints a skin has beyond its skeleton's, after them in this order: the bind joint (an unposed
// node at the model's place, for influences of the bind shape alone) and the zero joint (there
// too, its inverse bind matrix taking every point to the origin, for vertices without weight).
struct EXTRA_JOINTS {
    bool bind = false, zero = false;
};
EXTRA_JOINTS mesh_extra_joints(const MODEL_VISIT &visit);
// A piece written as a skin: skinned, with a skeleton and bind vertices for every drawable one.
bool skinned_piece(const MODEL3D *piece);
// A mesh from the visit's pieces; -1 when it draws nothing. Skinned: the skin's vertices, entry j
// of the skeleton's table joint j, the extra joints after them.
int write_mesh(GLTF_EXPORT &ex, const MODEL_VISIT &visit, const EXTRA_JOINTS &extra, uint32_t *morph_targets,
               std::vector<float> *default_weights);
int write_material(GLTF_EXPORT &ex, const MATERIAL *material);
// The light's index in KHR_lights_punctual's list; -1 when glTF has no such light.
int write_light(GLTF_EXPORT &ex, const MODEL_LIGHT &light);
// The texture for a material's texture table entry (-1: none, or left out).
int write_texture(GLTF_EXPORT &ex, const TEXTURE *texture);
// The skin of visit number v's skeleton: joint nodes under parent, or the tree's own nodes where
// they stand for the joints; the skin written; its index.
int write_skin(GLTF_EXPORT &ex, size_t v, int parent, const EXTRA_JOINTS &extra);
// The animations: of each clip tree, or of the tree written.
void write_animations(GLTF_EXPORT &ex, const MODEL3D *root);
// KHR_draco_mesh_compression (compress_draco.cpp). The mark: the buffer, views and accessors as
// they were before a mesh's indices and attributes were written, so that they can be taken back.
struct DRACO_MARK {
    size_t bin = 0, views = 0, accessors_text = 0;
    int accessor_count = 0;
    std::vector<bool> accessors_open;
};
DRACO_MARK draco_mark(const GLTF_EXPORT &ex);
// A compressed primitive's members.
struct DRACO_PRIMITIVE {
    std::string attributes; // the attributes object, on accessors without views
    int indices = -1;
    std::string extensions; // the extensions object
};
// Each triangle list (an index accessor written since mark, on the mesh's vertices, whose
// attributes were written since mark too, as the JSON object attributes names them) as a Draco
// stream, and everything since mark taken back. None, and nothing changed, when a stream cannot
// be made.
std::vector<DRACO_PRIMITIVE> draco_primitives(GLTF_EXPORT &ex, const DRACO_MARK &mark, const std::string &attributes,
                                              const std::vector<int> &triangles);
// "SCALAR", "VEC2" to "VEC4", "MAT4".
const char *accessor_type(int components);

// The buffer views, and the buffer, with what GLTF_WRITE_OPTIONS::compression asks of them.
void write_views(GLTF_EXPORT &ex, JSON_OUT &json);
// The assembled document.
std::string document_json(GLTF_EXPORT &ex);
