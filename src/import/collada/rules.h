// What the two conventions of a COLLADA import differ in, one rule a field: the engine's conventions
// and the schema's are two rows of this record (rules.cpp), and every step of the import reads the
// rule it follows from the row its conventions chose, never the conventions themselves.
#pragma once
#include <cstddef>

#include "import/collada/collada.h"

// How a document's up_axis is applied.
enum class UP_AXIS_RULE {
    TOP_LEVEL_TRANSLATE, // Z_UP turns each top-level node's translate, then a quarter turn about x; X_UP is refused
    TOP_LEVEL_TRANSFORM  // the up axis and the unit turn each top-level node's whole transform into Y-up metres
};

// A node's transform.
enum class TRANSFORM_RULE {
    MATRIX_OR_TRS,    // its matrix child, else its translate, rotate and scale children
    ELEMENTS_IN_ORDER // every transform element (lookat and skew too), composed in document order
};

// Which animation elements hold the channels read.
enum class ANIMATIONS_RULE {
    FIRST,        // the first animation element of the library
    EVERY_OR_CLIP // every one, nested ones too, or those of the clip played (library_animation_clips)
};

// What a joint's channel keys.
enum class JOINT_KEYS_RULE {
    COMPOSED,        // key values composed onto identity key matrices, keyframe by keyframe as the document gives them
    SAMPLED_ELEMENTS // the value replaces the transform element it targets; keys sampled on one document timeline
};

struct COLLADA_RULES {
    // Reading numbers and references
    bool non_finite_numbers;      // NaN, INF and -INF are numbers; faces at positions that are not finite are left out
    bool references_anywhere;     // a URL reaches any element of the document (accessor arrays, sampler sources,
                                  // a skin's source in any library), not only those of its own element or library
    bool accessor_params;         // an accessor's params pick each element's numbers
    bool empty_documents_refused; // no library_visual_scenes, library_geometries or visual_scene refuses the document
    bool scene_by_instance;       // the scene element names the visual scene drawn (else the first one)
    size_t element_depth;         // elements other than nodes nest at most this deep
    // Nodes
    UP_AXIS_RULE up_axis;
    bool up_axis_required; // a document without up_axis is refused
    TRANSFORM_RULE transform;
    double rotate_sign;            // of the angle handed to mat_rotate: the engine's rotations turn opposite to the
                                   // schema's right-hand rule
    bool node_names;               // an instance_node may name its node by name
    bool own_instance_decides;     // a node's own instance_controller makes it a controller node, whatever lies below
    bool controller_quarter_turn;  // a top-level controller node gets a fixed quarter turn about x for its transform
    bool fold_pivot_chains;        // models with nothing of their own and one child are folded into the child
    bool undrawable_skips_subtree; // a node whose nearest geometry below holds nothing to draw is skipped with its
                                   // subtree (else it is kept, its children too, without that mesh)
    // Geometry and materials
    bool faces_cut;                // polylist and polygons faces that are not convex or have holes are cut by ear
                                   // clipping (the h holes of a ph read)
    bool common_profile_materials; // materials read from the common-profile effect as the schema defines it (and
                                   // bind_vertex_input), else by the engine's writer's layout
    // Controllers
    bool joints_by_name;       // a joint node a list of sids misses is looked for by its name
    bool skeleton_search;      // a skeleton element names where the search for root joints begins (the scene
                               // when it names none, or when the instance has none), not the root joint itself
    bool place_skeleton_roots; // the nodes above a skeleton's root joint place it
    bool morph_controllers;    // morph controllers and the channels driving their weights are read
    // Animations
    ANIMATIONS_RULE animations;
    JOINT_KEYS_RULE joint_keys;
    bool transform_channel_matrix; // a "transform" channel target keys a whole matrix
    bool node_channels;            // channels of nodes that are not joints key those nodes' matrices
};

// The row of a convention (AUTO must have been resolved).
const COLLADA_RULES &collada_rules(COLLADA_CONVENTIONS conventions);
