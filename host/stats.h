// stats.h: what --stats prints at the end of a run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The figures of one act: its frame boundaries and the times between them.
struct ActStats {
    uint64_t frames = 0;
    uint64_t timed = 0;         // frame times measured (the load phase is none)
    double median_frame_ms = 0; // when timed
    double p99_frame_ms = 0;
};

struct RunStats {
    uint64_t frames = 0;
    double wall_seconds = 0;    // from the start of the show to its end
    double first_frame_ms = -1; // the load phase: start to the first frame boundary; -1 none
    double median_frame_ms = 0; // time between consecutive frame boundaries
    double p99_frame_ms = 0;
    std::array<ActStats, 2> acts; // the first act, then the second
    double show_cpu_seconds = 0;  // CPU time of the thread that ran the show; <0 unmeasured
    double peak_memory_mb = 0;    // the process's peak resident memory
};

// True for a sync byte whose high four bits are 15: the music's end of an act.
bool is_end_of_act_sync(uint8_t sync);

// Times the frame boundaries of one run and splits them between the acts.
// The machine cannot see the show's code, so the first act ends at the first
// frame boundary after the music delivered an end-of-act sync or a key was
// handed to the show; every later boundary belongs to the second act. The
// time between two boundaries counts for the act of the later one.
class FrameClock {
  public:
    using Clock = std::chrono::steady_clock;
    void start(Clock::time_point now = Clock::now()); // the show starts
    void boundary(Clock::time_point now = Clock::now());
    // What was handed over since the last boundary, or before the first:
    // the syncs the music delivered and whether a key reached the show.
    void handed(const std::vector<uint8_t>& syncs, bool key);
    double first_frame_ms() const; // -1 before the first boundary
    uint64_t act_frames(int act) const { return act_frames_[act]; }
    // The act's frame times, in the order measured until sort_frame_times.
    const std::vector<double>& act_frame_ms(int act) const { return act_ms_[act]; }
    void sort_frame_times(); // sorts each act's frame times in place, for the percentiles

  private:
    Clock::time_point start_, last_;
    bool any_ = false;
    double first_ms_ = -1;
    int act_ = 0;
    bool act_ending_ = false; // the next boundary is the first act's last
    std::array<uint64_t, 2> act_frames_{};
    std::array<std::vector<double>, 2> act_ms_;
};

// The nearest-rank percentile (0 < p <= 100) of the values; 0 when empty.
double percentile(std::vector<double> values, double p);
// The same of the values of two sorted lists taken together.
double sorted_percentile(const std::vector<double>& a, const std::vector<double>& b, double p);

// The lines --stats prints, each starting "afterglow: ".
std::string format_stats(const RunStats& stats);

double thread_cpu_seconds(); // of the calling thread
double peak_memory_mb();     // of the process

// Fills the frame times, the acts and memory of `stats` from a clock,
// sorting the clock's frame times.
void fill_frame_stats(RunStats& stats, FrameClock& clock);

} // namespace host
