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
// Each import works on a context of its own (COLLADA_IMPORT, collada_local.h), so imports on
// different threads do not meet and nothing of one import carries into the next.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/load_progress.h"
#include "platform/import_report.h"

struct MODEL3D;

// The engine's conventions suit the documents its own exporter writes: rotations turn the opposite
// way to the schema's right-hand rule, a Z-up document turns only the translate of each top-level
// node, controller nodes get a fixed quarter turn about x instead of their transforms, a document
// without up_axis or with X_UP is refused, and only the first animation element is read.
// The schema's conventions read any exporter's document: right-hand rotations, the up axis (Y_UP
// when absent) and the unit turned into Y-up metres on each top-level node's whole transform,
// controller nodes transformed like any other node, every animation element (nested ones too),
// a "transform" channel target read as a whole matrix, and channels of nodes that are not joints
// keying those nodes' local matrices (a player of one matrix per keyframe on each model made).
// Each difference is one rule of the import's COLLADA_RULES (rules.h), of which the two conventions
// are two rows.
// AUTO, the tools' default, picks by the document: the engine's conventions for a document the
// engine's own writer made (every authoring_tool its asset's contributors name is
// ENGINE_AUTHORING_TOOL, and there is one), the schema's for every other.
enum class COLLADA_CONVENTIONS {
    ENGINE,
    SCHEMA,
    AUTO
};
constexpr const char ENGINE_AUTHORING_TOOL[] = "make-demo-data COLLADA writer";

// "engine", "schema" or "auto", as the tools take it on their command lines; false for anything else.
bool parse_conventions(const char *name, COLLADA_CONVENTIONS *conventions);
const char *conventions_name(COLLADA_CONVENTIONS conventions);

// Imports the document at path below root (the demo passes "data/teapot.DAE"); the warnings also
// go to stderr (log_warning), one line each. report, when given, receives what the import says
// (its clips: under the schema's conventions, the document's clips, in document order);
// progress, when given, rises to 1 as the document is read.
// Under the schema's conventions a document with library_animation_clips plays one clip: its
// animations only, from its start to its end (clip counts from 0; one past the last plays none).
bool import_collada_scene(MODEL3D *root, const char *path,
                          COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE, int clip = 0,
                          IMPORT_REPORT *report = nullptr, LOAD_PROGRESS *progress = nullptr);
// The same for a document already in memory; path names it and gives the image directory.
bool import_collada_text(MODEL3D *root, const char *path, const std::string &text,
                         COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::ENGINE, int clip = 0,
                         IMPORT_REPORT *report = nullptr);
