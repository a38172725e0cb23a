// The screen-space state, in which text and other 2D drawing happen: the current camera's view
// becomes the 2D mapping of the display's virtual size (origin top left, y down) and its
// projection the identity, culling and the depth test off, alpha blending on. Leaving restores
// both camera matrices and ends with blending off, the depth test on and culling on: the state
// every layer pass ends in, and the next frame relies on.
#pragma once

void enter_2d_state();
void leave_2d_state();
// The GL half of each, without the camera: what a pass that draws nothing in 2D still goes through.
void enter_2d_draw_state();
void leave_2d_draw_state();
