// Tests of the --stats figures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/stats.h"

namespace {

using std::chrono::milliseconds;

// Nearest rank picks an existing value and never interpolates: the rank is p percent of the count,
// rounded up. For four values at 50 that is rank 2, so the result is 2 and not 2.5; for five
// values 2.5 rounds up to rank 3. An empty list gives 0.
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

// The first boundary sets first_frame_ms, which is -1 until then, and adds no frame time. Three
// boundaries therefore leave two times. Starting again discards them.
TEST(Stats, FrameClockSeparatesTheFirstFrame) {
    host::FrameClock clock;
    clock.start();
    EXPECT_EQ(clock.first_frame_ms(), -1);
    clock.boundary();
    EXPECT_GE(clock.first_frame_ms(), 0);
    EXPECT_TRUE(clock.act_frame_ms(0).empty());
    clock.boundary();
    clock.boundary();
    EXPECT_EQ(clock.act_frame_ms(0).size(), 2u);
    clock.start();
    EXPECT_TRUE(clock.act_frame_ms(0).empty());
}

// sorted_percentile needs both lists in ascending order, whereas percentile accepts the two simply
// joined. For {1, 3, 5} and {2, 4} at 50, the rank is 3 of 5 and the value 3. Empty lists,
// duplicates and lists that do not overlap are covered, as they are where a search across two
// lists easily goes wrong.
TEST(Stats, PercentileOfTwoSortedListsIsThatOfBothTogether) {
    const std::vector<std::vector<double>> lists[] = {
        {{}, {}},
        {{1, 2, 3}, {}},
        {{}, {4, 5}},
        {{1, 3, 5}, {2, 4}},
        {{5, 6, 7}, {1, 2}},
        {{1, 1, 2}, {1, 2, 2}},
        {{0.5}, {9, 10, 11}},
        {{2, 4, 6, 8}, {1, 3, 5, 7, 9}},
    };
    for (const auto& pair : lists) {
        std::vector<double> both = pair[0];
        both.insert(both.end(), pair[1].begin(), pair[1].end());
        for (double p : {1.0, 25.0, 50.0, 75.0, 99.0, 100.0})
            EXPECT_EQ(host::sorted_percentile(pair[0], pair[1], p), host::percentile(both, p))
                << both.size() << " values, p " << p;
    }
}

TEST(Stats, EndOfActSyncsAreTheHighFifteen) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // The values that qualify are those with the upper four bits set, 0xF0 to 0xFF.
    for (int byte = 0; byte < 256; byte++)
        EXPECT_EQ(host::is_end_of_act_sync(static_cast<uint8_t>(byte)), byte >= 0xF0) << byte;
}

// One step of a run: what is handed to the show, or a frame boundary that
// many milliseconds after the one before (after the start for the first).
struct Step {
    std::vector<uint8_t> syncs;
    bool key = false;
    // A negative value marks a step that hands something over; 0 or more makes it a boundary, and
    // syncs and key are then ignored.
    int boundary_ms = -1;
};
Step at(int ms) {
    return {{}, false, ms};
}
Step syncs(std::vector<uint8_t> bytes) {
    return {std::move(bytes), false, -1};
}
Step key() {
    return {{}, true, -1};
}

struct SplitCase {
    const char* name;
    std::vector<Step> steps;
    // Counts include the run's first frame, but the times below do not. The first act therefore
    // has one frame more than it has times: 4 frames go with {1, 2, 3}.
    uint64_t first_frames, second_frames;
    std::vector<double> first_ms, second_ms; // the frame times of each act
};

// An act ends at the first boundary after a key or an end-of-act sync is handed over, and that
// frame still belongs to the first act. In the second case 0xF3 arrives after the 1 ms frame, so
// the 2 ms frame closes the act and 3 and 4 fall in the second.
TEST(Stats, FrameClockSplitsTheActs) {
    const SplitCase cases[] = {
        {"nothing ends the act",
         {at(50), at(1), syncs({0x10, 0xEF}), at(2), at(3)},
         4,
         0,
         {1, 2, 3},
         {}},
        {"an end-of-act sync: the next boundary is the act's last",
         {at(50), at(1), syncs({0x3F, 0xF3}), at(2), at(3), at(4)},
         3,
         2,
         {1, 2},
         {3, 4}},
        {"0xF0 as much as any other", {at(50), syncs({0xF0}), at(1), at(2)}, 2, 1, {1}, {2}},
        {"a key", {at(50), at(1), at(2), key(), at(3), at(4), at(5)}, 4, 2, {1, 2, 3}, {4, 5}},
        {"a key typed ahead ends it at the first boundary",
         {key(), at(50), at(1), at(2)},
         1,
         2,
         {},
         {1, 2}},
        {"an end-of-act sync before the first boundary",
         {syncs({0xF0}), at(50), at(1)},
         1,
         1,
         {},
         {1}},
        {"later ends change nothing",
         {at(50), key(), at(1), at(2), syncs({0xF3}), at(3), key(), at(4)},
         2,
         3,
         {1},
         {2, 3, 4}},
        {"handed over but the run ends first", {at(50), at(1), key()}, 2, 0, {1}, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::FrameClock clock;
        // Made-up time points replace the real clock, so the times come out as exact milliseconds
        // and can be compared for equality.
        auto now = std::chrono::steady_clock::time_point{} + milliseconds(1000);
        clock.start(now);
        for (const Step& step : c.steps) {
            // Handing something over takes no time, so now stays where it is.
            if (step.boundary_ms < 0) {
                clock.handed(step.syncs, step.key);
                continue;
            }
            now += milliseconds(step.boundary_ms);
            clock.boundary(now);
        }
        // Holds for every case because the first boundary in each comes after 50 ms.
        EXPECT_EQ(clock.first_frame_ms(), 50);
        EXPECT_EQ(clock.act_frames(0), c.first_frames);
        EXPECT_EQ(clock.act_frames(1), c.second_frames);
        EXPECT_EQ(clock.act_frame_ms(0), c.first_ms);
        EXPECT_EQ(clock.act_frame_ms(1), c.second_ms);
        // The overall figures cover the times of both acts, so a median is taken over the joined
        // list and not from the two medians.
        std::vector<double> all = c.first_ms;
        all.insert(all.end(), c.second_ms.begin(), c.second_ms.end());

        host::RunStats stats;
        host::fill_frame_stats(stats, clock);
        EXPECT_EQ(stats.median_frame_ms, host::percentile(all, 50));
        EXPECT_EQ(stats.p99_frame_ms, host::percentile(all, 99));
        EXPECT_EQ(stats.acts[0].frames, c.first_frames);
        EXPECT_EQ(stats.acts[1].frames, c.second_frames);
        // timed counts the measured frame times, which for the first act is one less than its
        // frames.
        EXPECT_EQ(stats.acts[0].timed, c.first_ms.size());
        EXPECT_EQ(stats.acts[1].timed, c.second_ms.size());
        EXPECT_EQ(stats.acts[0].p99_frame_ms, host::percentile(c.first_ms, 99));
        EXPECT_EQ(stats.acts[1].median_frame_ms, host::percentile(c.second_ms, 50));
    }
}

// The first run ends its act early: the sync makes the first boundary the last of act one, and the
// second boundary counts for act two. If start kept that state, the frames of the next run would
// land in the second act.
TEST(Stats, FrameClockStartsAfreshInTheFirstAct) {
    host::FrameClock clock;
    clock.start();
    clock.handed({0xF0}, false);
    clock.boundary();
    clock.boundary();
    ASSERT_EQ(clock.act_frames(1), 1u);
    clock.start();
    clock.boundary();
    clock.boundary();
    EXPECT_EQ(clock.act_frames(0), 2u);
    EXPECT_EQ(clock.act_frames(1), 0u);
    EXPECT_TRUE(clock.act_frame_ms(1).empty());
}

TEST(Stats, Lines) {
    host::RunStats s;
    s.frames = 700;
    s.wall_seconds = 2;
    s.first_frame_ms = 12.25;
    s.median_frame_ms = 1.5;
    s.p99_frame_ms = 3;
    // The fields are the frames, how many of them were timed, the median and the 99th percentile.
    s.acts[0] = {500, 499, 1.25, 2.5};
    s.acts[1] = {200, 200, 2.75, 4};
    s.show_cpu_seconds = 1.75;
    s.peak_memory_mb = 40.5;
    // The rate is 700 / 2 = 350. 12.25 is exact in binary, so rounding it to one decimal is a tie,
    // which goes to the even digit and prints 12.2.
    EXPECT_EQ(host::format_stats(s),
              "afterglow: 700 frames in 2.000 s (350.0 frames/s)\n"
              "afterglow: first frame after 12.2 ms; frame time median 1.500 ms, 99th percentile "
              "3.000 ms\n"
              "afterglow: first act: 500 frames; frame time median 1.250 ms, 99th percentile "
              "2.500 ms\n"
              "afterglow: second act: 200 frames; frame time median 2.750 ms, 99th percentile "
              "4.000 ms\n"
              "afterglow: show thread CPU 1.750 s; peak memory 40.5 MB\n");
    // An act without timed frames prints its count alone, since a median of 0 would look like a
    // measurement.
    s.frames = 1;
    s.acts[0] = {1, 0, 0, 0};
    s.acts[1] = {};
    EXPECT_EQ(host::format_stats(s),
              "afterglow: 1 frames in 2.000 s (0.5 frames/s)\n"
              "afterglow: first frame after 12.2 ms; frame time median 1.500 ms, 99th percentile "
              "3.000 ms\n"
              "afterglow: first act: 1 frames\n"
              "afterglow: second act: 0 frames\n"
              "afterglow: show thread CPU 1.750 s; peak memory 40.5 MB\n");
    // A run that ended before its first boundary prints neither frame times nor acts, and with 0
    // seconds the rate is left out, as it would divide by zero.
    s.first_frame_ms = -1;
    s.wall_seconds = 0;
    s.frames = 0;
    EXPECT_EQ(host::format_stats(s), "afterglow: 0 frames in 0.000 s\n"
                                     "afterglow: show thread CPU 1.750 s; peak memory 40.5 MB\n");
}

TEST(Stats, ProcessFiguresAreMeasured) {
    // volatile keeps the compiler from removing the loop, which is there to use measurable CPU
    // time on this thread.
    volatile double sink = 0;
    for (int i = 0; i < 2000000; i++)
        sink = sink + i;
    EXPECT_GT(host::thread_cpu_seconds(), 0);
    EXPECT_GT(host::peak_memory_mb(), 0);
}

} // namespace
