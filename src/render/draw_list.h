// The draw lists: what the front end of a frame (the drawing walk, the sprites) queues and the back
// end (mesh and line drawing) draws. A render world holds one set, filled and emptied by each layer
// pass. Entries name everything their draw needs (matrix, program, mesh, submesh), so the back end
// reads nothing the walk left elsewhere. Nothing here touches GL.
#pragma once
#include <cstdint>
#include <vector>

#include "math/math3d.h"

struct CAMERA3D;
struct MESH;
struct SHADER_PROGRAM;
struct SKELETON;
struct SUBMESH;

// Sort modes of DRAW_LISTS::opaque_sort_mode and transparent_sort_mode; any other value keeps
// the submission order. Distances are from the camera's eye (its position negated) to the entry's position.
enum {
    SORT_FAR_TO_NEAR = 1,   // squared distance, descending
    SORT_NEAR_TO_FAR = 2,   // squared distance, ascending
    SORT_FAR_TO_NEAR_Z = 3, // |camera z - entry z|, descending
    SORT_NEAR_TO_FAR_Z = 4, // the same, ascending
    SORT_BY_PROGRAM = 5,    // program address, ascending
    SORT_BY_MATERIAL = 6,   // submesh material address, ascending
};

struct DRAW_ENTRY {
    MATRIX matrix;                     // world matrix: the stack top when the entry was made
    SHADER_PROGRAM *program = nullptr; // what the back end draws the submesh with
    MESH *mesh = nullptr;              // vertex buffer and skinned flag
    SKELETON *skeleton = nullptr;      // for the skinning upload; unused for static meshes
    bool cpu_skinning = true;          // vertices already skinned on the CPU
    SUBMESH *part = nullptr;           // material, index buffer, index count
    float alpha = 1;                   // below 1: transparent list
    float position[3] = {0, 0, 0};     // matrix elements 12, 13, 14; the distance sort key
};

// A submesh box to be outlined: its twelve edges, in the space of matrix.
struct OUTLINE_ENTRY {
    MATRIX matrix; // world matrix of the node that owns the submesh
    float box_min[3] = {0, 0, 0};
    float box_max[3] = {0, 0, 0};
};

struct DRAW_LISTS {
    int32_t opaque_sort_mode = SORT_NEAR_TO_FAR;
    int32_t transparent_sort_mode = SORT_FAR_TO_NEAR;
    std::vector<DRAW_ENTRY> opaque_list;
    std::vector<DRAW_ENTRY> transparent_list;
    // Outlines in walk order. They are drawn before both lists, as lines that share one state.
    std::vector<OUTLINE_ENTRY> outline_list;
};

// Below alpha 1: the transparent list; otherwise (1 or more, or not a number) the opaque list.
void draw_list_append(DRAW_LISTS *lists, const DRAW_ENTRY &entry);
void outline_list_append(DRAW_LISTS *lists, const MATRIX &matrix, const SUBMESH *part);
void draw_lists_clear(DRAW_LISTS *lists); // storage is kept for the next pass
// Stable: entries with equal keys keep their order. Modes: SORT_* above. A distance that is not a number counts as
// infinitely far. Without a camera, distances are taken from the origin.
void sort_draw_list(std::vector<DRAW_ENTRY> *list, int32_t mode, const CAMERA3D *camera);
