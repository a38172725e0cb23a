// The uploaded environment drawn behind a frame's surfaces, seen through a camera.
#pragma once

struct CAMERA3D;

// Over the whole viewport, without depth test or writes; call it after the clear.
void draw_environment_background(CAMERA3D *camera);
