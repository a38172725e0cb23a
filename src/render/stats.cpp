/*
 * Gathers counters for the frame in progress and, at each frame end, moves them into the
 * last-frame copy and the running totals. All functions share one global record. The first frame
 * end starts the clock for both the one-second window and the whole run, so start-up time stays
 * out of the rates. The overlay text and the exit summary only read what was gathered.
 */
#include "render/stats.h"

#include <algorithm>
#include <cmath>

FRAME_STATS frame_stats;

void stats_reset(bool keep_frame_times) {
    // Assigning a fresh record clears everything, including the overlay flag, so the option has to
    // be stored afterwards.
    frame_stats = FRAME_STATS();
    frame_stats.keep_frame_times = keep_frame_times;
}

void stats_count_draw(uint32_t triangles) {
    frame_stats.frame.draw_calls++;
    frame_stats.frame.triangles += triangles;
}

void stats_count_entries(uint32_t entries) { frame_stats.frame.entries += entries; }

void stats_count_step() {
    frame_stats.steps++;
    frame_stats.window_steps++;
}

void stats_frame_end(double now) {
    FRAME_STATS &s = frame_stats;
    s.frames++;
    // The finished counters must be copied and added to the totals before they are zeroed for the
    // next frame.
    s.shown = s.frame;
    s.total.draw_calls += s.frame.draw_calls;
    s.total.entries += s.frame.entries;
    s.total.triangles += s.frame.triangles;
    s.frame = RENDER_COUNTERS();

    // A negative time means no frame has ended yet. The first one has no predecessor to measure
    // from, so it adds no frame time and is not counted in the window.
    if (s.first_frame_end < 0) {
        s.first_frame_end = now;
        s.window_start = now;
        s.steps_at_first_frame = s.steps;
        s.window_steps = 0;
    } else {
        if (s.keep_frame_times) s.frame_times.push_back(float(now - s.last_frame_end));
        s.window_frames++;
    }
    s.last_frame_end = now;

    double window = now - s.window_start;
    // The window closes at the first frame end a second or more after its start, and dividing by
    // its real length corrects for the excess: 61 frames in 1.02 s give 59.8 frames/s.
    if (window >= 1.0) {
        s.frames_per_second = float(s.window_frames / window);
        s.steps_per_second = float(s.window_steps / window);
        s.window_start = now;
        s.window_frames = 0;
        s.window_steps = 0;
    }
}

void stats_toggle_overlay() { frame_stats.overlay_visible = !frame_stats.overlay_visible; }

// The series is taken by value so that sorting leaves the caller's order alone.
double stats_percentile(std::vector<float> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For four values and p = 0.5 the rank is 1.5, halfway between the second and third sorted
    // values. At p = 1 the rank is the last index, and the limit on above keeps it inside the
    // series.
    double rank = std::clamp(p, 0.0, 1.0) * double(values.size() - 1);
    size_t below = size_t(std::floor(rank));
    size_t above = std::min(below + 1, values.size() - 1);
    double fraction = rank - double(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

void stats_print_summary(FILE *out) {
    const FRAME_STATS &s = frame_stats;
    // The first frame end starts the clock, so the measured span holds frames - 1 frames.
    double seconds = s.frames > 1 ? s.last_frame_end - s.first_frame_end : 0;
    // 101 frames over 2 s give 100 / 2 = 50 frames/s. With fewer than two frames both rates stay
    // 0.
    double frames_per_second = seconds > 0 ? double(s.frames - 1) / seconds : 0;
    double steps_per_second = seconds > 0 ? double(s.steps - s.steps_at_first_frame) / seconds : 0;
    // The averages divide by every frame, the first included, because the totals include it too.
    double per_frame = s.frames ? 1.0 / double(s.frames) : 0;
    fprintf(out, "stats: %llu frames, %llu steps in %.3f s: %.1f frames/s, %.1f steps/s\n",
            (unsigned long long)s.frames, (unsigned long long)s.steps, seconds, frames_per_second, steps_per_second);
    fprintf(out, "stats: frame time median %.2f ms, 99th percentile %.2f ms\n",
            stats_percentile(s.frame_times, 0.5) * 1000, stats_percentile(s.frame_times, 0.99) * 1000);
    fprintf(out, "stats: per frame %.1f draw calls, %.1f entries, %.1f triangles\n",
            double(s.total.draw_calls) * per_frame, double(s.total.entries) * per_frame,
            double(s.total.triangles) * per_frame);
}

void stats_overlay_text(char *text, size_t size) {
    const FRAME_STATS &s = frame_stats;
    snprintf(text, size, "frames/s %.1f   steps/s %.1f\ndraw calls %llu   entries %llu   triangles %llu",
             s.frames_per_second, s.steps_per_second, (unsigned long long)s.shown.draw_calls,
             (unsigned long long)s.shown.entries, (unsigned long long)s.shown.triangles);
}
