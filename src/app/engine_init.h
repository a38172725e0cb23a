// The demo built on top of the engine, and the frame drawn each iteration.
#pragma once

// The demo: engine_start with the demo scene, the console line, the application camera; the
// demo's step and frame become app_program.
void engine_init();
void render_frame(); // clears and draws one frame, the statistics overlay last
