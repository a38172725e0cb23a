/*
 * Defines the one engine state that the scene code shares.
 */
#include "scene/render_world.h"

ENGINE_STATE engine;
