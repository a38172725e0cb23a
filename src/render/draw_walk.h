// The per-frame walk of a model tree, the front end of a layer pass: composes each node's world
// transform on engine.matrix_stack, refreshes the bounding boxes of every drawn mesh whose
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
// Leaves engine.matrix_stack at the depth it found; one level per node of the tree.
void queue_model(MODEL3D *model, RENDER_WORLD *world, float inherited_alpha);
// The entries of one node's mesh. alpha already holds the node's own transparency, which enters
// each entry once more here.
void queue_mesh(MODEL3D *model, RENDER_WORLD *world, float alpha);
