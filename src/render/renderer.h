// Renderer start-up: the GL options set once, the client arrays that stay enabled, the initial
// depth, blend and cull state, matrix_stack, the shader programs and the default camera.
// Runs once, after the GL context exists and before any world is built.
#pragma once

void renderer_init();
