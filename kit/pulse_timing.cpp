// pulse_timing.cpp: the poll schedule and the estimate from the reports.
#include "kit/pulse_timing.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace kit {

int64_t PollSchedule::next_interval_ns(int64_t since_start_ns) {
    if (since_start_ns < kDenseNs)
        return kDenseIntervalNs;
    state_ ^= state_ << 13; // xorshift32
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return kShortestNs +
           static_cast<int64_t>(state_ % static_cast<uint32_t>(kLongestNs - kShortestNs));
}

void HeardEstimate::add(const TimingReport& r) {
    if (!r.playing || !r.read_valid || r.server_stamp == last_stamp_)
        return;
    last_stamp_ = r.server_stamp;
    const int64_t at = r.stamp_ns + r.sink_ns - r.transport_ns; // frame read_frame is heard
    epochs_.push_back({r.taken_ns, at - r.read_frame * 1000000000 / rate_});
    latest_frame_ = r.read_frame;
    while (!epochs_.empty() && epochs_.front().taken_ns < r.taken_ns - kWindowNs)
        epochs_.pop_front();
}

std::optional<HeardPoint> HeardEstimate::heard(int64_t written) const {
    if (epochs_.empty())
        return std::nullopt;
    // Nearly the latest: the one with a thirty-second of the window's
    // reports above it, so that a graph period that came late now and then
    // does not make the syncs late for a whole window; while the reports are
    // few (the first 32), their latest.
    std::vector<int64_t> epochs;
    epochs.reserve(epochs_.size());
    for (const Epoch& e : epochs_)
        epochs.push_back(e.epoch_ns);
    const auto nth = epochs.begin() + static_cast<std::ptrdiff_t>(epochs.size() / kAboveShare);
    std::nth_element(epochs.begin(), nth, epochs.end(), std::greater<>());
    const int64_t epoch = *nth;
    return HeardPoint{latest_frame_, epoch + latest_frame_ * 1000000000 / rate_, written};
}

void HeardEstimate::shift(int64_t ns) {
    for (Epoch& e : epochs_)
        e.epoch_ns += ns;
}

} // namespace kit
