#include "import/collada/rules.h"

#include "import/collada/collada_local.h"

namespace {

// Elements other than nodes, which nest to any depth: no document of the engine's writer nests
// them deeper than 200, and refusing deeper ones bounds every walk that recurses over them.
constexpr size_t ENGINE_ELEMENT_DEPTH = 200;
constexpr size_t SCHEMA_ELEMENT_DEPTH = 2112;

// The documents the engine's own writer makes.
const COLLADA_RULES ENGINE_RULES = {
    false,                             // non_finite_numbers
    false,                             // references_anywhere
    false,                             // accessor_params
    true,                              // empty_documents_refused
    false,                             // scene_by_instance
    ENGINE_ELEMENT_DEPTH,              // element_depth
    UP_AXIS_RULE::TOP_LEVEL_TRANSLATE, // up_axis
    true,                              // up_axis_required
    TRANSFORM_RULE::MATRIX_OR_TRS,     // transform
    1,                                 // rotate_sign
    false,                             // node_names
    false,                             // own_instance_decides
    true,                              // controller_quarter_turn
    false,                             // fold_pivot_chains
    true,                              // undrawable_skips_subtree
    false,                             // faces_cut
    false,                             // common_profile_materials
    false,                             // joints_by_name
    false,                             // skeleton_search
    false,                             // place_skeleton_roots
    false,                             // morph_controllers
    ANIMATIONS_RULE::FIRST,            // animations
    JOINT_KEYS_RULE::COMPOSED,         // joint_keys
    false,                             // transform_channel_matrix
    false,                             // node_channels
};

// Any exporter's document, read as the COLLADA 1.4.1 schema defines it.
const COLLADA_RULES SCHEMA_RULES = {
    true,                              // non_finite_numbers
    true,                              // references_anywhere
    true,                              // accessor_params
    false,                             // empty_documents_refused
    true,                              // scene_by_instance
    SCHEMA_ELEMENT_DEPTH,              // element_depth
    UP_AXIS_RULE::TOP_LEVEL_TRANSFORM, // up_axis
    false,                             // up_axis_required
    TRANSFORM_RULE::ELEMENTS_IN_ORDER, // transform
    -1,                                // rotate_sign
    true,                              // node_names
    true,                              // own_instance_decides
    false,                             // controller_quarter_turn
    true,                              // fold_pivot_chains
    false,                             // undrawable_skips_subtree
    true,                              // faces_cut
    true,                              // common_profile_materials
    true,                              // joints_by_name
    true,                              // skeleton_search
    true,                              // place_skeleton_roots
    true,                              // morph_controllers
    ANIMATIONS_RULE::EVERY_OR_CLIP,    // animations
    JOINT_KEYS_RULE::SAMPLED_ELEMENTS, // joint_keys
    true,                              // transform_channel_matrix
    true,                              // node_channels
};

} // namespace

const COLLADA_RULES &collada_rules(COLLADA_CONVENTIONS conventions) {
    return conventions == COLLADA_CONVENTIONS::SCHEMA ? SCHEMA_RULES : ENGINE_RULES;
}
