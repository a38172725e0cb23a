// The engine and the demo built on top of the platform, and the frame drawn each iteration.
#pragma once

bool engine_init();  // always true
void render_frame(); // clears and draws one frame
