#include "scene/render_world.h"

RENDER_WORLD *current_world = nullptr;
RENDER_WORLD *lit_world = nullptr;
CAMERA3D *current_camera = nullptr;
CAMERA3D *default_camera = nullptr;
MATRIX_STACK matrix_stack;
