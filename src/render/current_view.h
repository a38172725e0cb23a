// The engine's current objects seen as a view: what the calls that take no view draw through
// (engine.current_camera, the viewing switches of engine.drawn_world, the lights of
// engine.lit_world). The frame builds its own view and never comes here; the thin forms that do
// (draw_entry, upload_matrices, queue_model, sprite_submit) are defined beside this, for what
// draws outside a frame's lists (lines, text, tests) and for callers that keep to those objects.
#pragma once

#include "render/view.h"

VIEW current_view();
