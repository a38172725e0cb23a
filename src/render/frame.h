// The render world's frame. draw_world makes the frame's view (render/view.h) from the world and
// its camera; each layer pass runs the front end (the drawing walk over the layer's model trees
// and its sprites, which only queue into the world's draw lists), sorts the two entry lists by
// their own modes (stable sorts), then the back end draws from the entries and the view: the
// queued box outlines as one batch, the opaque list, the transparent list; then the screen-space
// state is entered and left, and the lists are emptied. When a capture is requested the whole
// world is first drawn once into the 4096 x 4096 capture target.
#pragma once

struct RENDER_WORLD;
struct VIEW;

// The world becomes the drawn world (and the lit world, with its camera current, when it has
// an active camera and a light); the lit world's lights go to the programs; the camera's
// viewport is set; the capture pass runs first when requested; then both layers.
void draw_world(RENDER_WORLD *world);
void draw_layer(RENDER_WORLD *world, const VIEW &view, int layer);

// The three phases of a layer pass, apart so that they can be measured apart.
void queue_layer(RENDER_WORLD *world, const VIEW &view, int layer); // front end: nothing reaches GL
void sort_draw_lists(RENDER_WORLD *world, const VIEW &view);        // by the world's modes, from the view's camera
// Back end: the outlines, then the opaque and the transparent list (entries without a material
// are passed over), in the view's wireframe setting.
void draw_queued_lists(RENDER_WORLD *world, const VIEW &view);
