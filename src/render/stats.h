// Frame statistics: rates, per-frame GL work and frame times, shown by an overlay that F1
// toggles (hidden at start, so the default picture is the scene alone; render/stats_overlay.h
// draws it) and summarised on stderr at exit with --stats. The drawing code counts its work here;
// the main loop marks steps and frame ends with times from the wall clock, so the figures are
// real even with --fixed-time. Nothing here draws.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

struct RENDER_COUNTERS {
    uint64_t draw_calls = 0;
    uint64_t entries = 0; // draw-list entries drawn
    uint64_t triangles = 0;
};

struct FRAME_STATS {
    bool overlay_visible = false;
    bool keep_frame_times = false; // for the exit summary; off, memory stays constant
    RENDER_COUNTERS frame;         // the frame being drawn
    RENDER_COUNTERS shown;         // the last finished frame, as the overlay shows it
    RENDER_COUNTERS total;         // every finished frame
    uint64_t frames = 0;
    uint64_t steps = 0;
    double first_frame_end = -1; // seconds; the run's figures are measured from here
    double last_frame_end = -1;
    // Rates over the last whole second.
    double window_start = -1;
    uint32_t window_frames = 0;
    uint32_t window_steps = 0;
    float frames_per_second = 0;
    float steps_per_second = 0;
    uint64_t steps_at_first_frame = 0;
    std::vector<float> frame_times; // seconds between consecutive frame ends
};

extern FRAME_STATS frame_stats;

void stats_reset(bool keep_frame_times);    // before the loop; true with --stats
void stats_count_draw(uint32_t triangles);  // one GL draw call (0 triangles for lines)
void stats_count_entries(uint32_t entries); // entries of a sorted draw list being drawn
void stats_count_step();                    // one update step ran
void stats_frame_end(double now_seconds);   // after the buffer swap
void stats_toggle_overlay();                // F1

// p in [0, 1]; linear interpolation between the nearest ranks. 0 for an empty series.
double stats_percentile(std::vector<float> values, double p);

// Three lines of "stats: ..." for the exit summary.
void stats_print_summary(FILE *out);

// The overlay's two lines: rates, then the last finished frame's counters.
void stats_overlay_text(char *text, size_t size);
