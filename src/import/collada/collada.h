// COLLADA 1.4.1 import: one document, read through the COLLADA DOM, becomes a tree of MODEL3D nodes
// below a root the caller supplies: node transforms, triangle meshes with their materials and
// textures, skin controllers with their skeletons and weights, and the joint animation of the
// document's first animation element.
// A refused document returns false, attaches nothing to the root and says why in one line on
// stderr (log_warning "collada"); no document, however malformed, makes it read out of bounds.
// The document is read completely before any GL object is made. With COLLADA_GL (a GL context
// must be current) meshes then get their GL buffers and textures come from the texture cache; with
// COLLADA_CPU_ONLY nothing touches GL: buffers keep only their CPU copies and each texture is a
// record of its material's own (use count 0, outside the cache) holding the decoded image.
// One import at a time: the import state below is process-wide.
#pragma once
#include <string>
#include <vector>

#include "math/math3d.h"

class daeElement;
struct MODEL3D;

struct COLLADA_IMPORT {
    std::string path;              // the document being imported, for messages
    daeElement *root = nullptr;    // elements of the open document; none outside an import
    daeElement *asset = nullptr;
    daeElement *library_visual_scenes = nullptr;
    daeElement *library_geometries = nullptr;
    daeElement *library_effects = nullptr;
    daeElement *library_materials = nullptr;
    daeElement *library_images = nullptr;
    daeElement *library_controllers = nullptr;
    daeElement *library_animations = nullptr;
    daeElement *library_lights = nullptr;
    daeElement *library_cameras = nullptr;
    daeElement *visual_scene = nullptr;
    bool z_up = false; // kept from import to import unless a document says Y_UP or Z_UP
    std::string model_directory;          // the document's directory ("" for none); image names are relative to it
    std::vector<std::string> joint_names; // Name_array words of the skin being read
    MATRIX_STACK stack;                   // 64 slots, exists during import_collada_scene only
};

extern COLLADA_IMPORT collada_import;

enum { COLLADA_GL = 0, COLLADA_CPU_ONLY = 1 };

// Imports the document at path below root (the demo passes "data/teapot.DAE").
bool import_collada_scene(MODEL3D *root, const char *path, int target = COLLADA_GL);
// The same for a document already in memory; path names it and gives the image directory.
bool import_collada_text(MODEL3D *root, const char *path, const std::string &text, int target = COLLADA_GL);
