// COLLADA 1.4.1 import: one document, parsed in place by pugixml, becomes a tree of MODEL3D nodes
// below a root the caller supplies: node transforms, triangle meshes with their materials and
// textures, skin controllers with their skeletons and weights, and the joint animation of the
// document's first animation element.
// A refused document returns false, attaches nothing to the root and says why in one line on
// stderr (log_warning "collada"); no document, however malformed, makes it read out of bounds.
// Nothing here touches GL: buffers keep only their CPU copies and each texture is a record of its
// material's own holding the image's size, and its decoded pixels only where the material's
// has-alpha flag depends on them, until the upload pass (render/model_upload.h) gives the tree its
// GL objects.
// One import at a time: the import state below is process-wide.
#pragma once
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "math/math3d.h"

struct JOINT;
struct MODEL3D;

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
    MATRIX parent_world; // of the joint's parent node
    MATRIX placement;    // parent_world as the model sees it: what premultiplies the joint's matrices
};

// Schema conventions: a clip of the document's library_animation_clips, by its name (its id when
// it has none), and the seconds it lasts.
struct COLLADA_CLIP {
    std::string name;
    float duration = 0;
};

// What an import passed over, why, and how often. Warnings of one kind (one message format) are
// one entry: the first text, how often the kind came up, and the first few elements it named.
struct COLLADA_WARNING {
    std::string text;  // the first of its kind
    uint32_t count = 0;
    std::string kind;  // the message format
    std::vector<std::string> names; // distinct quoted names, the first few; empty when no text names one
    uint32_t name_count = 0;        // how many distinct names in all
};

using ELEMENT = pugi::xml_node; // an empty node stands for none

struct COLLADA_IMPORT {
    std::string path;              // the document being imported, for messages
    std::vector<uint8_t> text;     // the document's text, parsed in place: element texts point into it
    pugi::xml_document document;
    std::unordered_map<std::string_view, ELEMENT> ids; // the first element of each id
    ELEMENT root;                  // elements of the open document; none outside an import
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
    bool z_up = false; // engine conventions: the document says Z_UP
    bool schema = false;      // the import follows the schema's conventions (COLLADA_CONVENTIONS::SCHEMA)
    MATRIX up_and_unit;       // schema conventions: what turns a top-level node into Y-up metres
    std::string model_directory;          // the document's directory ("" for none); image names are relative to it
    std::vector<std::string> joint_names; // Name_array or IDREF_array words of the skin being read
    bool joint_names_are_ids = false;     // an IDREF_array: the words are node ids
    size_t models_made = 0;
    std::vector<NODE_MODEL> node_models;  // schema conventions: for the channels that animate nodes
    std::vector<std::vector<MODEL3D *>> cut_skins; // the pieces of each skinned mesh cut to 16-bit indices
    std::vector<SKELETON_ROOT> skeleton_roots;     // schema conventions
    MATRIX_STACK stack;                   // 64 slots, exists during import_collada_scene only
    std::vector<COLLADA_WARNING> warnings; // of the last import
    int clip = 0;                          // schema conventions: the clip played (one past the last: none)
    std::vector<COLLADA_CLIP> clips;       // of the last import
};

extern COLLADA_IMPORT collada_import;

// The engine's conventions suit the documents its own exporter writes: rotations turn the opposite
// way to the schema's right-hand rule, a Z-up document turns only the translate of each top-level
// node, controller nodes get a fixed quarter turn about x instead of their transforms, a document
// without up_axis or with X_UP is refused, and only the first animation element is read.
// The schema's conventions read any exporter's document: right-hand rotations, the up axis (Y_UP
// when absent) and the unit turned into Y-up metres on each top-level node's whole transform,
// controller nodes transformed like any other node, every animation element (nested ones too),
// a "transform" channel target read as a whole matrix, and channels of nodes that are not joints
// keying those nodes' local matrices (a player of one matrix per keyframe on each model made).
enum class COLLADA_CONVENTIONS { ENGINE, SCHEMA };

// "engine" or "schema", as the tools take it on their command lines; false for anything else.
bool parse_conventions(const char *name, COLLADA_CONVENTIONS *conventions);

// Imports the document at path below root (the demo passes "data/teapot.DAE").
// Under the schema's conventions a document with library_animation_clips plays one clip: its
// animations only, from its start to its end (clip counts from 0; one past the last plays none).
bool import_collada_scene(MODEL3D *root, const char *path,
                          COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE, int clip = 0);
// The same for a document already in memory; path names it and gives the image directory.
bool import_collada_text(MODEL3D *root, const char *path, const std::string &text,
                         COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE, int clip = 0);
// The clips of the last import (schema conventions), in document order.
const std::vector<COLLADA_CLIP> &collada_clips();

// The warnings of the last import, in the order each first came up; they also went to stderr
// (log_warning), one line each. Kinds beyond the first 32 are counted in one last entry. A refused
// document reports only its reason.
const std::vector<COLLADA_WARNING> &collada_warnings();
std::vector<std::string> collada_warning_lines(); // "text", "text (N times)" or "text (N times: \"a\", \"b\"…)"
