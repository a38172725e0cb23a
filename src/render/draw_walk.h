// The per-frame walk of a model tree, the front end of a layer pass: composes each node's world
// transform from the matrix the tree is placed by, refreshes the bounding boxes of every drawn mesh whose
// vertices changed and queues their outlines, and turns each submesh of a visible node into one
// DRAW_ENTRY in the world's opaque or transparent list. With view culling on, a mesh whose box
// lies wholly outside the camera's view makes no entry and no outline (it would not reach a
// pixel); everything else draws as before. Nothing is drawn here: the frame passes sort and draw
// the lists.
#pragma once

struct CAMERA3D;
struct MATRIX;
struct MODEL3D;
struct RENDER_WORLD;

// The walks that follow cull against this camera's view as it stands now (none: no culling).
void set_view_culling(RENDER_WORLD *world, CAMERA3D *camera);
// The box lo..hi, placed by the world matrix, lies wholly outside the clip volume of
// view_projection: on the far side of one of its six planes.
bool box_outside_view(const MATRIX &view_projection, const MATRIX &world, const float lo[3], const float hi[3]);

// A hidden node hides its whole subtree. The node's transparency multiplies the inherited alpha.
// Nodes in depth-first order, a node's own entries before its children's. A tree of any depth:
// the walk keeps its levels in memory of its own, not on the call stack nor on a matrix stack.
void queue_tree(MODEL3D *model, RENDER_WORLD *world, const MATRIX &placement, float inherited_alpha);
// queue_tree placed by the top of engine.matrix_stack, which it leaves as it found it. Defined
// with the other current-object forms.
void queue_model(MODEL3D *model, RENDER_WORLD *world, float inherited_alpha);
// The entries of one node's mesh, whose world matrix is matrix. alpha already holds the node's own
// transparency, which enters each entry once more here.
void queue_mesh(MODEL3D *model, RENDER_WORLD *world, const MATRIX &matrix, float alpha);
