// The statistics overlay: the counters of render/stats.h drawn as text at the top left of the 2D
// space, when F1 has made it visible.
#pragma once

struct FONT_FACE;

// Called once per frame after the world is drawn; enters and leaves the 2D state itself. The
// overlay's font is made from the face the first time it is shown (a face that is not open: no
// overlay, one line on stderr). Its own draws are left out of the counters it shows.
void stats_draw_overlay(const FONT_FACE *face);
