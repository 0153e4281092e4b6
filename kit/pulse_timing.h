// pulse_timing.h: from the sound server's timing reports to the frame heard
// when, apart from libpulse so that any sequence of reports can be worked
// through: when to ask the server next, and what its recent answers say
// together.
//
// A report says how far the server has read the stream and how long its
// sink takes to play out what it has read: frame `read_frame` is heard
// `sink - transport` after the report's stamp. PulseAudio's reports are
// exact but for the answer's travel, which only ever puts the stream early.
// PipeWire's pulse server (0.3) moves its read index once a graph period and
// its sink latency not at all, so that each report puts the stream early by
// the part of the period gone by at its stamp: taken at every part of the
// period, they spread evenly over a period below the truth, whose top is the
// estimate. A graph period that comes late puts a report or two late, so the
// estimate leaves the latest few out and makes up for them by the spread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "kit/heard_clock.h"

namespace kit {

// One timing report, its times on the steady clock.
struct TimingReport {
    int64_t taken_ns = 0;     // when it came
    int64_t stamp_ns = 0;     // the server's time stamp
    int64_t server_stamp = 0; // the same as the server gave it: one report's own
    int64_t read_frame = 0;   // the frames the server has read of the stream
    int64_t sink_ns = 0;      // the sink's latency at the stamp
    int64_t transport_ns = 0; // the answer's travel
    bool playing = false;     // the stream plays (not yet started, underrun: no)
    bool read_valid = true;   // the read index is known (not garbled by a flush)
};

// When to ask the server for its next report. At intervals that vary
// (deterministically) over more than any graph period of a pulse server, so
// that the reports do not keep to one part of the server's period as a fixed
// interval near a multiple of it would; at first every millisecond, so that
// the first syncs have reports over a whole period already.
class PollSchedule {
  public:
    static constexpr int64_t kDenseNs = 300000000;       // the first reports: one a millisecond
    static constexpr int64_t kDenseIntervalNs = 1000000; //
    static constexpr int64_t kShortestNs = 4000000;      // then from 4 ms
    static constexpr int64_t kLongestNs = 12000000;      // to 12 ms
    // The wait before the next request, `since_start_ns` after the stream's start.
    int64_t next_interval_ns(int64_t since_start_ns);

  private:
    uint32_t state_ = 0x2545f491u;
};

// The recent reports weighed together.
class HeardEstimate {
  public:
    static constexpr int64_t kWindowNs = 1000000000; // the reports weighed together
    explicit HeardEstimate(int rate) : rate_(rate) {}

    // Takes a report; one seen before (the same server stamp), one of a
    // stream not playing, or one without a read index counts for nothing.
    void add(const TimingReport& report);
    // "Frame F is heard at T", F the latest report's read frame, limited to
    // `written`; none before the first report that counts.
    std::optional<HeardPoint> heard(int64_t written) const;
    // The stream was corked for `ns`: everything heard after moves on by it.
    void shift(int64_t ns);

  private:
    struct Epoch {
        int64_t taken_ns, epoch_ns; // when frame 0 would be heard, by one report
    };
    int rate_;
    std::deque<Epoch> epochs_;
    int64_t latest_frame_ = 0;
    int64_t last_stamp_ = INT64_MIN;
};

} // namespace kit
