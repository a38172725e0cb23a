// Renderer start-up: the GL options set once, the client arrays that stay enabled, the initial
// depth, blend and cull state, engine.matrix_stack, the shader programs and the default camera.
// Runs once, after the GL context exists and before any world is built, in the resource
// directory: without a shader file there it ends the process, exit code 1, with one line on
// stderr naming the file. Also the clear that starts every frame.
#pragma once

void renderer_init();

// Clears colour (to the cached clear colour) and depth of the bound framebuffer. The depth mask
// is never cached, so it is turned on first for the clear to reach the depth buffer.
void clear_frame();
// What every frame starts with: the clear colour set to display_info->clear_color, then clear_frame.
void begin_frame();
