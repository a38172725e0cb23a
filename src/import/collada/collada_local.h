// Shared by the COLLADA import files: element access on the parsed tree (by element name, never by
// path), number lists from character data, the refusal that ends an import, and the import steps.
#pragma once
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/collada/collada.h"
#include "import/collada/rules.h"
#include "import/mesh_parts.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/morph.h"

struct MESH;
struct MODEL3D;
struct SKELETON;
struct SUBMESH;
struct MATERIAL;
struct JOINT;

// A model made from a scene node (an instanced node makes one per instance).
struct NODE_MODEL {
    pugi::xml_node node;
    MODEL3D *model;
    bool top_level;
};

// Schema conventions: a skeleton's root joint, which the scene places by the nodes above it.
struct SKELETON_ROOT {
    MODEL3D *model; // the skinned model whose skeleton holds the joint
    JOINT *joint;
    pugi::xml_node node; // the joint's node
    MATRIX parent_world; // of the joint's parent node, unanimated
    MATRIX placement;    // parent_world as the model sees it: what premultiplies the joint's matrices
    MATRIX local;        // the joint's own rest matrix, before placement
    bool placed = false; // the placement is not the identity
    // Where the animation moves the nodes above the joint or the model: the placement per keyframe.
    std::vector<MATRIX> key_placements;
};

using ELEMENT = pugi::xml_node; // an empty node stands for none

// A texture a material names, found and loaded once the document has been read.
struct PENDING_TEXTURE {
    MATERIAL *material;
    int32_t entry;    // in the material's texture table
    bool second;      // found from the profile's second parameter on
    std::string name; // as the document gives it
    bool map = false; // a physically based map (a normal map): no bearing on the material's alpha
};

// One import's state, made afresh for each import and passed to every step.
struct COLLADA_IMPORT {
    std::string path;          // the document being imported, for messages
    std::vector<uint8_t> text; // the document's text, parsed in place: element texts point into it
    pugi::xml_document document;
    std::unordered_map<std::string_view, ELEMENT> ids;        // the first element of each id
    std::unordered_map<std::string_view, ELEMENT> node_names; // schema conventions: the first node of each name
    ELEMENT root;                                             // elements of the open document; none outside an import
    ELEMENT asset;
    ELEMENT library_visual_scenes;
    ELEMENT library_geometries;
    ELEMENT library_effects;
    ELEMENT library_materials;
    ELEMENT library_images;
    ELEMENT library_controllers;
    ELEMENT library_animations;
    ELEMENT library_lights;
    ELEMENT library_cameras;
    ELEMENT visual_scene;
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE; // as asked, then as AUTO chose once parsed
    const COLLADA_RULES *rules = &collada_rules(COLLADA_CONVENTIONS::ENGINE); // of the conventions
    bool z_up = false;                    // engine conventions: the document says Z_UP
    MATRIX up_and_unit;                   // schema conventions: what turns a top-level node into Y-up metres
    std::string model_directory;          // the document's directory ("" for none); image names are relative to it
    std::vector<std::string> joint_names; // Name_array or IDREF_array words of the skin being read
    bool joint_names_are_ids = false;     // an IDREF_array: the words are node ids
    size_t models_made = 0;
    size_t node_elements = 0; // in the whole document: the scene walk's progress counts against them
    LOAD_PROGRESS *progress = nullptr;
    std::vector<NODE_MODEL> node_models;           // schema conventions: for the channels that animate nodes
    std::vector<std::vector<MODEL3D *>> cut_skins; // the pieces of each skinned mesh cut to 16-bit indices
    std::vector<SKELETON_ROOT> skeleton_roots;     // schema conventions
    std::vector<std::pair<MESH *, ELEMENT>>
        morph_meshes;                      // schema conventions: meshes keeping a morph, its weight source
    std::vector<ELEMENT> animated_weights; // schema conventions: the MORPH_WEIGHT sources channels drive,
    bool animated_weights_found = false;   // looked up on the first morph read
    MATRIX_STACK stack;                    // 64 slots, exists during the import only
    std::vector<ELEMENT> instanced;        // nodes being imported through instance_node elements around the walk
    std::vector<PENDING_TEXTURE> pending_textures; // named while the document is read, loaded once it has been
    IMPORT_REPORT report; // its warnings and, under the schema's conventions, the document's clips
    int clip = 0;         // schema conventions: the clip played (one past the last: none)
};

// Element access. Every function accepts an empty element and then finds nothing. Names and texts
// point into the document, which lives until the import ends.
ELEMENT dom_child(ELEMENT element, const char *name);      // first direct child
ELEMENT dom_descendant(ELEMENT element, const char *name); // breadth-first below element
std::vector<ELEMENT> dom_children(ELEMENT element);        // document order
std::vector<ELEMENT> dom_children_named(ELEMENT element, const char *name);
// The children of that name of a library and of the libraries of its kind after it: a document may
// hold several.
std::vector<ELEMENT> library_entries(ELEMENT library, const char *name);
std::string_view dom_name(ELEMENT element);
std::string dom_attribute(ELEMENT element, const char *name); // empty when absent
std::string_view dom_text(ELEMENT element);                   // character data
std::string_view dom_trimmed_text(ELEMENT element);           // without white space around it
std::string dom_id(ELEMENT element);
ELEMENT dom_resolve(const COLLADA_IMPORT &in, ELEMENT element, const char *attribute); // "#id" attribute to its element
// First element below start (not start itself) whose id is id; a child's subtree is searched
// before the child itself.
ELEMENT find_element_by_id(const std::string &id, ELEMENT start);

// Number lists: whitespace-separated tokens read until the first one that is not a finite
// decimal number (under the schema's conventions NaN, INF and -INF are numbers too); the rest of
// the text is not read (as formatted stream input stops).
std::vector<float> read_floats(const COLLADA_IMPORT &in, std::string_view text);
std::vector<int64_t> read_integers(std::string_view text);
bool read_integer(std::string_view text, int64_t &value); // the first token only
std::string without_first(const std::string &text);       // "#id" -> "id"

// The conventions AUTO picks for a document with this asset element.
COLLADA_CONVENTIONS conventions_of_asset(ELEMENT asset);

// Ends the import: the document is refused with this reason (IMPORT_REFUSAL, caught by the import).
[[noreturn]] void refuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Notes what the import passes over; the import goes on.
void warn(COLLADA_IMPORT &in, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

std::string_view dom_text_attribute(ELEMENT element, const char *name); // without a copy

// A source's numbers as its accessor lays them out: count elements of stride numbers from offset,
// each holding at least the needed numbers. Without an accessor the elements are fallback_stride
// numbers from the start. An accessor that cannot be read leaves the source empty (count 0).
// Where an accessor names fewer than the needed numbers by its params, geometry reads the rest as
// 0 (2-D positions get z = 0); every other source is read by position, as though it had no params,
// for a key value or a matrix padded with zeros collapses what it moves.
enum class SHORT_PARAMS {
    ZERO_FILLED,
    BY_POSITION
};
struct SOURCE_VALUES {
    ELEMENT source;
    std::vector<float> values;
    size_t offset = 0, stride = 0, count = 0;
    const float *element(size_t i) const { return &values[offset + i * stride]; }
};
SOURCE_VALUES read_source(COLLADA_IMPORT &in, ELEMENT source, size_t fallback_stride, size_t needed, const char *what,
                          SHORT_PARAMS short_params = SHORT_PARAMS::BY_POSITION);

constexpr float HALF_PI = 1.5707964f; // the up-axis rotation about (1, 0, 0)
// Keyframes hold one matrix per joint of the table: 256 MiB of them at most, over every model.
constexpr uint64_t MAX_KEY_MATRICES = 1u << 22;

// Scene nodes, and the joints of skeletons, nest to any depth.
void walk_scene_nodes(COLLADA_IMPORT &in, ELEMENT element, MODEL3D *parent, bool top_level);
// Schema conventions, once the document has been read: a model with nothing of its own (no mesh,
// skeleton or player) and one child is folded into the child, its matrix premultiplied onto the
// child's (and onto the keys of the child's own animation).
void fold_pivot_chains(MODEL3D *root);
// The node's own part of its model, given the first instance_geometry and instance_controller below
// it; false for a joint node, whose children are not walked.
bool import_node(COLLADA_IMPORT &in, MODEL3D *model, bool top_level, ELEMENT node, ELEMENT geometry_below,
                 ELEMENT controller_below);
// A node's transform: under the engine's conventions its matrix child, else its translate, rotate
// and scale children (read_node_transform); under the schema's, every transform element in order.
void read_node_matrix(COLLADA_IMPORT &in, ELEMENT node, bool top_level, MATRIX &destination);
void read_node_transform(COLLADA_IMPORT &in, ELEMENT node, bool top_level, MATRIX &destination);
// Schema conventions: a node's transform elements composed in document order, each replaced one
// taking the numbers given for it; then a top-level node's turn into Y-up metres.
struct ELEMENT_NUMBERS {
    ELEMENT element;
    std::vector<float> numbers;
};
MATRIX compose_transform_elements(COLLADA_IMPORT &in, ELEMENT node, const std::vector<ELEMENT_NUMBERS> &replaced);
MATRIX schema_node_matrix(COLLADA_IMPORT &in, const MATRIX &transform, bool top_level);
void read_matrix_text(COLLADA_IMPORT &in, ELEMENT element, bool top_level, MATRIX &destination);
MATRIX matrix_from_text(const float *numbers, size_t count, const MATRIX &initial);

// Geometry. A mesh is read whole, then cut into parts that 16-bit indices address (one part for
// all but the largest meshes).
struct GEOMETRY_READ {
    bool has_positions = false;
    std::vector<ELEMENT> primitives;   // the primitive elements read, each a submesh of every part
    std::vector<PRIMITIVE_KIND> kinds; // of each primitive element read
    std::vector<MESH_PART> parts;
    // A morph whose weights a channel drives: its MORPH_WEIGHT source, and per part what blends again.
    ELEMENT morph_weights;
    std::vector<MORPH> morphs;
};
bool geometry_importable(COLLADA_IMPORT &in, ELEMENT instance_geometry);
// The positions of a geometry's mesh, x, y, z each, in source order.
std::vector<float> geometry_positions(COLLADA_IMPORT &in, ELEMENT geometry);
// A controller's source read as a mesh: a geometry, or a morph controller's blended base (whose
// source may be a skin controller: then the skin's source). Controllers nest this deep at most.
constexpr int MAX_MORPH_NESTING = 8;
GEOMETRY_READ read_controller_source(COLLADA_IMPORT &in, ELEMENT source, ELEMENT instance, int depth = 0);
// A static mesh from a read into model (a mesh too large for 16-bit indices becomes child models).
void fill_static_mesh(COLLADA_IMPORT &in, MODEL3D *model, const GEOMETRY_READ &read, ELEMENT instance);
void import_geometry_instance(COLLADA_IMPORT &in, MODEL3D *model, ELEMENT node);
// instance (schema conventions) binds the materials, which may name the texture coordinates read.
GEOMETRY_READ read_mesh(COLLADA_IMPORT &in, ELEMENT geometry, ELEMENT instance = ELEMENT());
// Fills a mesh with one part; instance binds the materials.
void fill_mesh(COLLADA_IMPORT &in, MESH *mesh, const GEOMETRY_READ &read, size_t part, ELEMENT instance);

// Materials
void bind_triangles_material(COLLADA_IMPORT &in, ELEMENT primitive, SUBMESH *submesh, ELEMENT instance);
// Textures are named while the document is read and loaded once it has been read completely.
void load_pending_textures(COLLADA_IMPORT &in);
std::string find_texture_file(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol, size_t start);
void read_effect_parameters(COLLADA_IMPORT &in, ELEMENT instance, MATERIAL *material, const std::string &symbol);
// Schema conventions: the material an instance binds to a symbol (the material of that id when
// the instance binds none), and its common-profile effect's colours, shininess and opacity read
// into material (and whether it has two sides, which geometry may also say); returns the
// reference of the surface's texture image (empty for none).
ELEMENT bound_material(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol);
std::string read_common_effect(COLLADA_IMPORT &in, ELEMENT material_element, ELEMENT geometry, MATERIAL *material);
// Schema conventions: the reference of the normal map's image an exporter wrote as a bump in an
// extra of the material's effect (empty for none; a height field is none, with a warning).
std::string read_normal_map(COLLADA_IMPORT &in, ELEMENT material_element);
// Schema conventions: gives a material whose look the Blinn-Phong programs cannot draw (a normal
// map, vertex colours) a physically based record made from its common-profile values, once.
void make_physically_based(COLLADA_IMPORT &in, MATERIAL *material);
// Schema conventions: a mesh's tangents (where a material of its triangles has a normal map) and
// colours (where the part has them), as MESH::extras.
void fill_vertex_extras(MESH *mesh, const MESH_PART &part, const std::vector<PRIMITIVE_KIND> &kinds);
// Schema conventions: the texture coordinate set an instance binds (bind_vertex_input) to the
// texcoord name of the surface's texture in the material bound to symbol; -1 when none.
int64_t bound_texcoord_set(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol);

// Skin controllers
void import_controller_node(COLLADA_IMPORT &in, MODEL3D *model, bool top_level, ELEMENT node);
// Schema conventions: the scene places a skeleton's root joint by the nodes above it, while the
// engine poses it inside the skinned model, below the model's world matrix; so the root joint's
// rest matrix, once the scene is read, and its key matrices, once the animation is read, are
// premultiplied by the parent node's world matrix seen from the model. The skinned model's own
// transform then cancels out, as the schema's skinning leaves it out.
void place_skeleton_roots(COLLADA_IMPORT &in, MODEL3D *root);
// Once the animation has been read: a root whose placement the animation moves is keyed at every
// keyframe by that keyframe's placement, and an animated root's keys otherwise by the fixed one.
void place_skeleton_root_keys(COLLADA_IMPORT &in);
// Once the animation has been read, before the animated models get their players: a skin its
// joints place takes no part in the motion of the models above it, its own node's included (the
// schema's skinning leaves them out). So a skin below an animated model is moved to the nearest
// model above that nothing moves, standing where it stood unanimated (its placement holds), and
// the animation of the nodes above its root joints keys its joints instead. A model file, which
// keeps animated nodes in their first pose but every skeleton's keyframes, then keeps it right.
// A skinned model that is animated itself or holds children hands its mesh, skeleton and player
// to a new model, just before the animated one: its own node's animation still keys its matrix,
// for its children.
void lift_skins_out_of_animation(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<const MODEL3D *> &animated);
// Once the animation has been read: every piece of a cut skinned mesh gets the first piece's
// skeleton and keyframes.
void share_cut_skins(COLLADA_IMPORT &in);
int joint_name_index(const COLLADA_IMPORT &in, const std::string &name);

// Animations
// Schema conventions: the document's clips into in.report.clips.
void read_clips(COLLADA_IMPORT &in);
bool import_animations(COLLADA_IMPORT &in, MODEL3D *root);
// Schema conventions: a channel drives the weights of the morph whose MORPH_WEIGHT source this is.
bool morph_weights_animated(COLLADA_IMPORT &in, ELEMENT weights);
MODEL3D *find_model_with_joint(MODEL3D *model, const std::string &name);
// The models from `from` down to model, both included, into path; false when model is not below.
bool model_path(MODEL3D *from, const MODEL3D *model, std::vector<MODEL3D *> &path);
int joint_index_by_name(const SKELETON *skeleton, const std::string &name);

enum CHANNEL_KIND {
    CHANNEL_NONE,
    CHANNEL_MATRIX,
    CHANNEL_TRANSLATION,
    CHANNEL_ROTATION_X,
    CHANNEL_ROTATION_Y,
    CHANNEL_ROTATION_Z,
    CHANNEL_SCALE,
};
CHANNEL_KIND classify_channel_target(const COLLADA_IMPORT &in, const std::string &target);
