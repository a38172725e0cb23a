// Shared by the COLLADA import files: element access on the DOM tree (by element name, never by
// path), number lists from character data, the refusal that ends an import, and the import steps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/collada/collada.h"
#include "model/model_file.h"

struct MESH;
struct MODEL3D;
struct SKELETON;
struct SUBMESH;
struct MATERIAL;

// Element access. Every function accepts a null element and then finds nothing.
daeElement *dom_child(daeElement *element, const char *name);      // first direct child
daeElement *dom_descendant(daeElement *element, const char *name); // breadth-first below element
std::vector<daeElement *> dom_children(daeElement *element);       // document order
std::vector<daeElement *> dom_children_named(daeElement *element, const char *name);
std::string dom_name(daeElement *element);
std::string dom_attribute(daeElement *element, const char *name); // empty when absent
std::string dom_text(daeElement *element);                        // character data
std::string dom_id(daeElement *element);
daeElement *dom_resolve(daeElement *element, const char *attribute); // URI attribute to its element
// First element below start (not start itself) whose id is id; a child's subtree is searched
// before the child itself.
daeElement *find_element_by_id(const std::string &id, daeElement *start);

// Number lists: whitespace-separated tokens read until the first one that is not a finite
// decimal number; the rest of the text is not read (as formatted stream input stops).
std::vector<float> read_floats(const std::string &text);
std::vector<int64_t> read_integers(const std::string &text);
bool read_integer(const std::string &text, int64_t &value); // the first token only
std::string without_first(const std::string &text);          // "#id" -> "id"

// Ends the import: the document is refused with this reason (thrown, caught by the import).
struct COLLADA_REFUSAL {
    std::string reason;
};
[[noreturn]] void refuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The float_array of a source (found breadth-first) as numbers, with its count attribute checked
// against the numbers its text holds.
std::vector<float> read_counted_floats(daeElement *float_array, const char *what);

constexpr float HALF_PI = 1.5707964f;        // the up-axis rotation about (1, 0, 0)
constexpr uint32_t MAX_MESH_VERTICES = 65536; // 16-bit indices

// Scene nodes. depth is the level of the models made, the caller's root being level 1; models and
// joints nest at most MODEL_MAX_DEPTH levels, as the matrix stacks that draw and pose them allow.
void walk_scene_nodes(daeElement *element, MODEL3D *parent, bool top_level, int depth);
void import_node(MODEL3D *model, bool top_level, daeElement *node, int depth);
void read_node_transform(daeElement *node, bool top_level, MATRIX &destination);
void read_matrix_text(daeElement *element, bool top_level, MATRIX &destination);
MATRIX matrix_from_text(const float *numbers, size_t count, const MATRIX &initial);

// Geometry. read_mesh returns, for every vertex it made, the position it came from.
bool geometry_importable(daeElement *instance_geometry);
void import_geometry_instance(MODEL3D *model, daeElement *node);
std::vector<uint32_t> read_mesh(daeElement *geometry, MESH *mesh, daeElement *instance);

// Materials
void bind_triangles_material(daeElement *primitive, SUBMESH *submesh, daeElement *instance);
// Textures are named while the document is read and loaded once it has been read completely.
void load_pending_textures(bool on_gl);
void drop_pending_textures();
std::string find_texture_file(daeElement *instance, const std::string &symbol, size_t start);
void read_effect_parameters(daeElement *instance, MATERIAL *material, const std::string &symbol);

// Skin controllers
void import_controller_node(MODEL3D *model, bool top_level, daeElement *node);
int joint_name_index(const std::string &name);

// Animations
bool import_animations(MODEL3D *root);
MODEL3D *find_model_with_joint(MODEL3D *model, const std::string &name);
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
CHANNEL_KIND classify_channel_target(const std::string &target);
