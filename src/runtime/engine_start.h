// What every program on the engine starts with once the platform is up.
#pragma once

struct FONT_LIBRARY;

extern FONT_LIBRARY *app_fonts; // the font registry engine_start opens; its first face draws text

// In this order: the renderer, the program's scene (build_scene), the font registry with the
// default face, the line primitive. build_scene may be null: the program builds its world later.
void engine_start(void (*build_scene)());
