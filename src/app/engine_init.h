// The engine and the demo built on top of the platform, and the frame drawn each iteration.
#pragma once

struct FONT_LIBRARY;

extern FONT_LIBRARY *app_fonts; // the font registry engine_init opens; its first face draws text

bool engine_init();  // always true
void render_frame(); // clears and draws one frame, the statistics overlay last
