// Renderer start-up: the GL options set once, the client arrays that stay enabled, the initial
// depth, blend and cull state, engine.matrix_stack, the shader programs and the default camera.
// Runs once, after the GL context exists and before any world is built. Also the construction of
// a render world and the clear that starts every frame.
#pragma once

struct RENDER_WORLD;

void renderer_init();
RENDER_WORLD *render_world_new(); // names the capture target
// Gives the capture target its colour and depth storage, once: the first capture frame pays for
// what most runs never use.
void render_world_give_capture_storage(RENDER_WORLD *world);

// Clears colour (to the cached clear colour) and depth of the bound framebuffer. The depth mask
// is never cached, so it is turned on first for the clear to reach the depth buffer.
void clear_frame();
