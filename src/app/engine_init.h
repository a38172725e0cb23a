// The engine and the demo built on top of the platform, and the frame drawn each iteration.
#pragma once

struct FONT_LIBRARY;

extern FONT_LIBRARY *app_fonts; // the font registry engine_start opens; its first face draws text

// What every program on the engine starts with, in this order: the renderer, the program's scene
// (build_scene), the font registry with the default face, the line primitive.
void engine_start(void (*build_scene)());
// The demo: engine_start with the demo scene, the console line, the application camera; the
// demo's step and frame become app_program.
void engine_init();
void render_frame(); // clears and draws one frame, the statistics overlay last
