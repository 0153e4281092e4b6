// Tests of the --stats figures.
#include <gtest/gtest.h>

#include "host/stats.h"

namespace {

TEST(Stats, NearestRankPercentile) {
    EXPECT_EQ(host::percentile({}, 50), 0);
    EXPECT_EQ(host::percentile({7}, 50), 7);
    EXPECT_EQ(host::percentile({7}, 99), 7);
    EXPECT_EQ(host::percentile({4, 1, 3, 2}, 50), 2); // unsorted input
    EXPECT_EQ(host::percentile({1, 2, 3, 4, 5}, 50), 3);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; i--)
        hundred.push_back(i);
    EXPECT_EQ(host::percentile(hundred, 99), 99);
    EXPECT_EQ(host::percentile(hundred, 100), 100);
    EXPECT_EQ(host::percentile(hundred, 1), 1);
}

TEST(Stats, FrameClockSeparatesTheFirstFrame) {
    host::FrameClock clock;
    clock.start();
    EXPECT_EQ(clock.first_frame_ms(), -1);
    clock.boundary();
    EXPECT_GE(clock.first_frame_ms(), 0);
    EXPECT_TRUE(clock.frame_ms().empty());
    clock.boundary();
    clock.boundary();
    EXPECT_EQ(clock.frame_ms().size(), 2u);
    clock.start();
    EXPECT_TRUE(clock.frame_ms().empty());
}

TEST(Stats, Lines) {
    host::RunStats s;
    s.frames = 700;
    s.wall_seconds = 2;
    s.first_frame_ms = 12.25;
    s.median_frame_ms = 1.5;
    s.p99_frame_ms = 3;
    s.show_cpu_seconds = 1.75;
    s.peak_memory_mb = 40.5;
    EXPECT_EQ(host::format_stats(s),
              "afterglow: 700 frames in 2.000 s (350.0 frames/s)\n"
              "afterglow: first frame after 12.2 ms; frame time median 1.500 ms, 99th percentile "
              "3.000 ms\n"
              "afterglow: show thread CPU 1.750 s; peak memory 40.5 MB\n");
    s.first_frame_ms = -1;
    s.wall_seconds = 0;
    s.frames = 0;
    EXPECT_EQ(host::format_stats(s), "afterglow: 0 frames in 0.000 s\n"
                                     "afterglow: show thread CPU 1.750 s; peak memory 40.5 MB\n");
}

TEST(Stats, ProcessFiguresAreMeasured) {
    volatile double sink = 0;
    for (int i = 0; i < 2000000; i++)
        sink = sink + i;
    EXPECT_GT(host::thread_cpu_seconds(), 0);
    EXPECT_GT(host::peak_memory_mb(), 0);
}

} // namespace
