// stats.cpp: run statistics.
#include "host/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace host {

// Measures a run's frame times, splits them between two acts and turns them into the printed
// figures. A FrameClock is started, then told of each boundary and of what was handed over between
// boundaries; a key or an end-of-act sync moves it to the second act. At the end
// fill_frame_stats() sorts the clock's times and takes percentiles from them, and format_stats()
// writes the text. The sorting has to come first, since sorted_percentile() relies on ordered
// lists.
bool is_end_of_act_sync(uint8_t sync) {
    return (sync >> 4) == 15;
}

void FrameClock::start(Clock::time_point now) {
    start_ = last_ = now;
    any_ = false;
    first_ms_ = -1;
    act_ = 0;
    act_ending_ = false;
    act_frames_ = {};
    for (std::vector<double>& times : act_ms_)
        times.clear();
}

void FrameClock::boundary(Clock::time_point now) {
    double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    // The first interval is the load phase and stays out of the act's times. Boundaries at 500,
    // 514 and 528 ms after the start give a first frame of 500 ms, three frames and two times of
    // 14 ms.
    if (!any_)
        first_ms_ = ms;
    else
        act_ms_[act_].push_back(ms);
    act_frames_[act_]++;
    // The switch comes after the counting, so the boundary that ends the first act still belongs
    // to it.
    if (act_ending_) {
        act_ = 1;
        act_ending_ = false;
    }
    any_ = true;
    last_ = now;
}

void FrameClock::handed(const std::vector<uint8_t>& syncs, bool key) {
    // Only the first act can be ended; later keys and syncs change nothing.
    if (act_ != 0)
        return;
    if (key || std::any_of(syncs.begin(), syncs.end(), is_end_of_act_sync))
        act_ending_ = true;
}

double FrameClock::first_frame_ms() const {
    return first_ms_;
}

void FrameClock::sort_frame_times() {
    for (std::vector<double>& times : act_ms_)
        std::sort(times.begin(), times.end());
}

namespace {

// The index from 0 of the nearest-rank percentile p of n > 0 values.
std::size_t rank_index(std::size_t n, double p) {
    // For 10 values, p = 50 gives rank 5 and index 4, and p = 99 gives ceil(9.9) = 10 and index 9.
    // The bounds below keep the index within the list even when p lies outside its range.
    double rank = std::ceil(p / 100.0 * static_cast<double>(n));
    std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return std::min(index, n - 1);
}

} // namespace

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return sorted_percentile(values, {}, p);
}

double sorted_percentile(const std::vector<double>& a, const std::vector<double>& b, double p) {
    if (a.empty() && b.empty())
        return 0;
    std::size_t index = rank_index(a.size() + b.size(), p);
    // Walk both lists in merged order up to that rank.
    std::size_t i = 0, j = 0;
    for (;;) {
        // Takes from `a` when `b` is used up or when a's next value is not the larger. With a =
        // {10, 14}, b = {12} and p = 50 the index is 1, so the walk passes 10 and returns 12. The
        // index is below the combined size, so the loop returns before both lists run out.
        bool from_a = j == b.size() || (i < a.size() && a[i] <= b[j]);
        double value = from_a ? a[i++] : b[j++];
        if (index-- == 0)
            return value;
    }
}

std::string format_stats(const RunStats& s) {
    char text[1024];
    // `n` is the length written so far, and each later piece starts there.
    int n = std::snprintf(text, sizeof text, "afterglow: %llu frames in %.3f s",
                          static_cast<unsigned long long>(s.frames), s.wall_seconds);
    if (s.wall_seconds > 0)
        n += std::snprintf(text + n, sizeof text - n, " (%.1f frames/s)",
                           static_cast<double>(s.frames) / s.wall_seconds);
    n += std::snprintf(text + n, sizeof text - n, "\n");
    if (s.first_frame_ms >= 0) {
        n += std::snprintf(text + n, sizeof text - n,
                           "afterglow: first frame after %.1f ms; frame time median %.3f ms, "
                           "99th percentile %.3f ms\n",
                           s.first_frame_ms, s.median_frame_ms, s.p99_frame_ms);
        const char* names[] = {"first", "second"};
        for (int act = 0; act < 2; act++) {
            const ActStats& a = s.acts[act];
            n += std::snprintf(text + n, sizeof text - n, "afterglow: %s act: %llu frames",
                               names[act], static_cast<unsigned long long>(a.frames));
            // An act can have frames but no times, as when the first act holds nothing but the
            // load phase's boundary.
            if (a.timed > 0)
                n += std::snprintf(text + n, sizeof text - n,
                                   "; frame time median %.3f ms, 99th percentile %.3f ms",
                                   a.median_frame_ms, a.p99_frame_ms);
            n += std::snprintf(text + n, sizeof text - n, "\n");
        }
    }
    if (s.show_cpu_seconds >= 0)
        std::snprintf(text + n, sizeof text - n,
                      "afterglow: show thread CPU %.3f s; peak memory %.1f MB\n",
                      s.show_cpu_seconds, s.peak_memory_mb);
    return text;
}

double thread_cpu_seconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double peak_memory_mb() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void fill_frame_stats(RunStats& stats, FrameClock& clock) {
    // Must precede every sorted_percentile() call below; the references taken next see the sorted
    // lists. The frame count, wall time and CPU time are left for the caller to fill.
    clock.sort_frame_times();
    const std::vector<double>&first = clock.act_frame_ms(0), &second = clock.act_frame_ms(1);
    stats.first_frame_ms = clock.first_frame_ms();
    stats.median_frame_ms = sorted_percentile(first, second, 50);
    stats.p99_frame_ms = sorted_percentile(first, second, 99);
    for (int act = 0; act < 2; act++) {
        ActStats& a = stats.acts[act];
        const std::vector<double>& times = clock.act_frame_ms(act);
        a.frames = clock.act_frames(act);
        a.timed = times.size();
        a.median_frame_ms = sorted_percentile(times, {}, 50);
        a.p99_frame_ms = sorted_percentile(times, {}, 99);
    }
    stats.peak_memory_mb = peak_memory_mb();
}

} // namespace host
