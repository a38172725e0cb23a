// The render world's frame: for each layer, the model trees are walked and the sprites submitted
// into the world's two draw lists, each list is sorted by its own mode (stable sorts), drawn
// entry by entry and emptied; then the screen-space state is entered and left. When a capture is
// requested the whole world is first drawn once into the 4096 x 4096 capture target.
#pragma once
#include <cstdint>
#include <vector>

struct CAMERA3D;
struct DRAW_ENTRY;
struct RENDER_WORLD;

// The world becomes the drawn world (and the lit world, with its camera current, when it has
// an active camera and a light); the camera's viewport is set; the capture pass runs first when
// requested; then both layers.
void draw_world(RENDER_WORLD *world);
void draw_layer(RENDER_WORLD *world, int layer);
void draw_sorted_lists(RENDER_WORLD *world);
// Draws a sorted list in its order (entries without a material are passed over); the two halves
// of drawing a list are apart so that they can be measured apart.
void submit_draw_list(const std::vector<DRAW_ENTRY> *list);

// Below alpha 1: the transparent list; otherwise (1 or more, or not a number) the opaque list.
void draw_list_append(RENDER_WORLD *world, const DRAW_ENTRY &entry);
// Stable: entries with equal keys keep their order. Modes: SORT_* (render/render_world.h). A distance that is not a number counts as
// infinitely far. Without a camera, distances are taken from the origin.
void sort_draw_list(std::vector<DRAW_ENTRY> *list, int32_t mode, const CAMERA3D *camera);

// The screen-space state: the current camera's view becomes the 2D mapping of the display's
// virtual size (origin top left, y down) and its projection the identity, culling and the depth
// test off, alpha blending on. Leaving restores both camera matrices and ends with blending off,
// the depth test on and culling on.
void enter_2d_state();
void leave_2d_state();
