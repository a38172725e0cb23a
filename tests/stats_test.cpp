#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/stats.h"

TEST(Stats, PercentilesInterpolateBetweenRanks)
{
    std::vector<float> series;
    for (int i = 100; i >= 1; i--) // unsorted on purpose
        series.push_back(float(i));
    struct {
        double p;
        double expected;
    } cases[] = {{0.0, 1}, {0.5, 50.5}, {0.99, 99.01}, {1.0, 100}, {2.0, 100}};
    for (auto &c : cases)
        EXPECT_NEAR(stats_percentile(series, c.p), c.expected, 1e-4) << "p = " << c.p;
    EXPECT_EQ(stats_percentile({}, 0.5), 0);
    EXPECT_EQ(stats_percentile({7}, 0.99), 7);
}

TEST(Stats, FramesStepsAndCountersOverARun)
{
    stats_reset(true);
    // Ten frames 0.25 s apart, two steps and two draws of 12 triangles before each frame end.
    for (int frame = 0; frame < 10; frame++) {
        stats_count_step();
        stats_count_step();
        stats_count_entries(2);
        stats_count_draw(12);
        stats_count_draw(12);
        stats_count_draw(0);
        stats_frame_end(100 + 0.25 * frame);
    }
    EXPECT_EQ(frame_stats.frames, 10u);
    EXPECT_EQ(frame_stats.shown.draw_calls, 3u);
    EXPECT_EQ(frame_stats.shown.triangles, 24u);
    EXPECT_EQ(frame_stats.frame.draw_calls, 0u) << "a frame end starts a new frame's counters";
    EXPECT_FLOAT_EQ(frame_stats.frames_per_second, 4);
    EXPECT_FLOAT_EQ(frame_stats.steps_per_second, 8);
    ASSERT_EQ(frame_stats.frame_times.size(), 9u);
    EXPECT_NEAR(stats_percentile(frame_stats.frame_times, 0.5), 0.25, 1e-6);
    EXPECT_FALSE(frame_stats.overlay_visible) << "the overlay is off until F1";

    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    stats_print_summary(out);
    fclose(out);
    std::string summary(text, size);
    free(text);
    EXPECT_NE(summary.find("10 frames, 20 steps in 2.250 s: 4.0 frames/s, 8.0 steps/s"), std::string::npos) << summary;
    EXPECT_NE(summary.find("median 250.00 ms, 99th percentile 250.00 ms"), std::string::npos) << summary;
    EXPECT_NE(summary.find("3.0 draw calls, 2.0 entries, 24.0 triangles"), std::string::npos) << summary;
}

TEST(Stats, FrameTimesAreKeptOnlyWhenAsked)
{
    stats_reset(false);
    for (int frame = 0; frame < 5; frame++)
        stats_frame_end(frame * 0.1);
    EXPECT_TRUE(frame_stats.frame_times.empty());
    stats_toggle_overlay();
    EXPECT_TRUE(frame_stats.overlay_visible);
}
