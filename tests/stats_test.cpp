/*
 * Checks percentile lookup, per-frame counters and rates, the printed run summary and the
 * on-screen overlay. The counting tests feed steps, entries and draws into the shared frame_stats
 * record, close each frame with a made-up time in seconds and compare the result with sums worked
 * out by hand. That record outlives a test, so they begin with stats_reset. The overlay test also
 * needs the GL context from GL_TEST and judges the overlay by pixels read back from the window.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gl_fixture.h"
#include "gpu/state_cache.h"
#include "render/font.h"
#include "render/stats.h"
#include "render/stats_overlay.h"

TEST(Stats, PercentilesInterpolateBetweenRanks) {
    std::vector<float> series;
    for (int i = 100; i >= 1; i--) // unsorted on purpose
        series.push_back(float(i));
    // The rank is p * (count - 1) in sorted order: 0.99 * 99 = 98.01 lies just past the 99th
    // value, giving 99.01. A p above 1 is held at the largest value.
    struct {
        double p;
        double expected;
    } cases[] = {{0.0, 1}, {0.5, 50.5}, {0.99, 99.01}, {1.0, 100}, {2.0, 100}};
    for (auto &c : cases) EXPECT_NEAR(stats_percentile(series, c.p), c.expected, 1e-4) << "p = " << c.p;
    EXPECT_EQ(stats_percentile({}, 0.5), 0);
    EXPECT_EQ(stats_percentile({7}, 0.99), 7);
}

TEST(Stats, FramesStepsAndCountersOverARun) {
    stats_reset(true);
    // Ten frames 0.25 s apart, two steps and two draws of 12 triangles before each frame end.
    for (int frame = 0; frame < 10; frame++) {
        stats_count_step();
        stats_count_step();
        stats_count_entries(2);
        stats_count_draw(12);
        stats_count_draw(12);
        // A draw of no triangles still counts as a call, hence 3 calls but 24 triangles a frame.
        stats_count_draw(0);
        stats_frame_end(100 + 0.25 * frame);
    }
    EXPECT_EQ(frame_stats.frames, 10u);
    EXPECT_EQ(frame_stats.shown.draw_calls, 3u);
    EXPECT_EQ(frame_stats.shown.triangles, 24u);
    EXPECT_EQ(frame_stats.frame.draw_calls, 0u) << "a frame end starts a new frame's counters";
    EXPECT_FLOAT_EQ(frame_stats.frames_per_second, 4);
    EXPECT_FLOAT_EQ(frame_stats.steps_per_second, 8);
    // Ten frame ends enclose nine intervals.
    ASSERT_EQ(frame_stats.frame_times.size(), 9u);
    EXPECT_NEAR(stats_percentile(frame_stats.frame_times, 0.5), 0.25, 1e-6);
    EXPECT_FALSE(frame_stats.overlay_visible) << "the overlay is off until F1";

    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    stats_print_summary(out);
    // Closing the stream flushes it and settles text and size; the buffer is then the test's to
    // free.
    fclose(out);
    std::string summary(text, size);
    free(text);
    // The rates fit the nine intervals, 9 / 2.25 = 4 and 18 / 2.25 = 8, while the totals cover all
    // 10 frames and 20 steps.
    EXPECT_NE(summary.find("10 frames, 20 steps in 2.250 s: 4.0 frames/s, 8.0 steps/s"), std::string::npos) << summary;
    EXPECT_NE(summary.find("median 250.00 ms, 99th percentile 250.00 ms"), std::string::npos) << summary;
    EXPECT_NE(summary.find("3.0 draw calls, 2.0 entries, 24.0 triangles"), std::string::npos) << summary;
}

TEST(Stats, FrameTimesAreKeptOnlyWhenAsked) {
    stats_reset(false);
    for (int frame = 0; frame < 5; frame++) stats_frame_end(frame * 0.1);
    EXPECT_TRUE(frame_stats.frame_times.empty());
    stats_toggle_overlay();
    EXPECT_TRUE(frame_stats.overlay_visible);
}

class StatsOverlay : public GL_TEST {};

// Pixels brighter than the dark clear colour in the top left quarter of the window.
static int bright_pixels_top_left() {
    std::vector<uint8_t> frame = read_frame();
    // Only the green byte (offset 1) is compared; the clear colour has no green, so the background
    // adds nothing.
    int bright = 0;
    for (int y = GL_FIXTURE_SIZE / 2; y < GL_FIXTURE_SIZE; y++) // bottom row first: the top half
        for (int x = 0; x < GL_FIXTURE_SIZE / 2; x++) bright += frame[(size_t(y) * GL_FIXTURE_SIZE + x) * 4 + 1] > 128;
    return bright;
}

TEST_F(StatsOverlay, HiddenUntilToggledAndLeftOutOfItsOwnCounts) {
    const char *system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(system_font)) GTEST_SKIP() << "no TrueType font installed at " << system_font;
    FONT_LIBRARY *fonts = font_library_create();
    const FONT_FACE *face = font_open(fonts, system_font);
    stats_reset(false);
    set_clear_color(0, 0, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // An earlier test in the same process may have left the overlay visible, so this also relies
    // on stats_reset hiding it.
    stats_draw_overlay(face);
    EXPECT_EQ(bright_pixels_top_left(), 0) << "off by default";

    stats_toggle_overlay();
    stats_count_draw(5);
    stats_draw_overlay(face);
    EXPECT_GT(bright_pixels_top_left(), 100);
    // Only the draw counted by hand may appear here, not those the overlay made for itself.
    EXPECT_EQ(frame_stats.frame.draw_calls, 1u);
    EXPECT_EQ(frame_stats.frame.triangles, 5u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the 2D state was left";
    font_library_destroy(fonts); // the overlay's atlas no longer needs the face
}
