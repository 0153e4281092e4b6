// stats.h: what --stats prints at the end of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct RunStats {
    uint64_t frames = 0;
    double wall_seconds = 0;    // from the start of the show to its end
    double first_frame_ms = -1; // the load phase: start to the first frame boundary; -1 none
    double median_frame_ms = 0; // time between consecutive frame boundaries
    double p99_frame_ms = 0;
    double show_cpu_seconds = 0; // CPU time of the thread that ran the show
    double peak_memory_mb = 0;   // the process's peak resident memory
};

// Times the frame boundaries of one run.
class FrameClock {
  public:
    void start(); // the show starts
    void boundary();
    double first_frame_ms() const; // -1 before the first boundary
    const std::vector<double>& frame_ms() const { return frames_; }

  private:
    std::chrono::steady_clock::time_point start_, last_;
    bool any_ = false;
    double first_ms_ = -1;
    std::vector<double> frames_;
};

// The nearest-rank percentile (0 < p <= 100) of the values; 0 when empty.
double percentile(std::vector<double> values, double p);

// The lines --stats prints, each starting "afterglow: ".
std::string format_stats(const RunStats& stats);

double thread_cpu_seconds(); // of the calling thread
double peak_memory_mb();     // of the process

// Fills the frame times and memory of `stats` from a clock.
void fill_frame_stats(RunStats& stats, const FrameClock& clock);

} // namespace host
