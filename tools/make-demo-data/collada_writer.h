// Writes COLLADA 1.4.1 documents the way a 3ds Max exporter lays them out: Z-up, one mesh with
// unified vertices (every corner one index into equally long position, normal and "map1"
// texture-coordinate arrays), blinn effects with a 2D surface and sampler per texture, and for
// animated figures a skin controller over a joint hierarchy and one animation of sampled keys.
// Rotations are in degrees and turn the way the engine's matrix kit turns (clockwise seen from
// the axis tip), so that matrices built here with that kit match what the importer composes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "math/math3d.h"

struct DAE_MATERIAL {
    std::string name;  // material id; its effect is name + "-fx"
    std::string image; // file name relative to the document, empty for none
    float emission[4] = {0, 0, 0, 1};
    float ambient[4] = {0.588f, 0.588f, 0.588f, 1};
    float diffuse[4] = {0.588f, 0.588f, 0.588f, 1};
    float specular[4] = {0.9f, 0.9f, 0.9f, 1};
    float shininess = 10;
    float transparency = 1;
};

struct DAE_TRIANGLES {
    int material = 0;              // into DAE_DOCUMENT::materials
    std::vector<uint32_t> indices; // three per triangle
};

struct DAE_MESH {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;   // x, y, z per vertex
    std::vector<float> texcoords; // u, v per vertex (v up, as exporters write it)
    std::vector<DAE_TRIANGLES> groups;
    size_t vertex_count() const { return positions.size() / 3; }
};

struct DAE_ROTATION {
    float axis[3];
    float degrees;
};

// A transform as the node elements that express it: either one "matrix", or "translate"
// followed by rotations (each named by its axis: rotationZ, rotationY, rotationX) and "scale".
struct DAE_TRANSFORM {
    bool as_matrix = false;
    MATRIX matrix;
    float translate[3] = {0, 0, 0};
    std::vector<DAE_ROTATION> rotations;
    float scale[3] = {1, 1, 1};
};
MATRIX transform_matrix(const DAE_TRANSFORM &transform);

struct DAE_JOINT {
    std::string name; // node id, sid and skin joint name: no spaces
    int parent = -1;  // an earlier joint, or -1 for a root
    DAE_TRANSFORM rest;
};

struct DAE_INFLUENCE {
    int joint;
    float weight;
};

enum DAE_CHANNEL_KIND {
    DAE_MATRIX,
    DAE_TRANSLATION,
    DAE_ROTATION_X,
    DAE_ROTATION_Y,
    DAE_ROTATION_Z,
    DAE_SCALE
};

// One animated property of a joint, sampled at every key: 16, 3 or 1 values a key.
struct DAE_CHANNEL {
    int joint = 0;
    DAE_CHANNEL_KIND kind = DAE_MATRIX;
    std::vector<float> values;
};

struct DAE_DOCUMENT {
    std::string name; // the node and its geometry, controller and animation ids derive from it
    DAE_MESH mesh;
    std::vector<DAE_MATERIAL> materials;
    DAE_TRANSFORM node_transform; // of a static mesh's node
    // Skinned documents only: the skeleton, the bind shape, and per vertex its influences.
    std::vector<DAE_JOINT> joints;
    MATRIX bind_shape;
    std::vector<std::vector<DAE_INFLUENCE>> influences;
    // Keys at key_times (seconds) for every channel.
    std::vector<float> key_times;
    std::vector<DAE_CHANNEL> channels;
    bool skinned() const { return !joints.empty(); }
};

// The joints' bind poses in skeleton space: the rest transforms composed from each root down.
std::vector<MATRIX> joint_bind_matrices(const std::vector<DAE_JOINT> &joints);
std::string collada_document_text(const DAE_DOCUMENT &document);
