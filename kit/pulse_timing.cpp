// pulse_timing.cpp: the poll schedule and the estimate from the reports.
#include "kit/pulse_timing.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace kit {

namespace {

constexpr std::size_t kAboveShare = 32; // the k-th from the top: 1 + 1/32 of them

// When frame 0 is heard, by the epochs the recent reports give. PipeWire's
// are early by the part of a graph period gone by, spread evenly over one
// period below the truth (PulseAudio's agree but for the answer's travel),
// and a graph period that came late puts a few late.
int64_t top_epoch_ns(std::vector<int64_t>& epochs) {
    // The k-th from the top leaves out the few a late graph period put late;
    // of n spread evenly over [a, b] it lies (b - a) k / (n + 1) below b, and
    // the k-th from the bottom as far above a, so that the two together say
    // how far below b the first is. Reports that agree (PulseAudio's) make
    // that nothing.
    const std::size_t n = epochs.size();
    const std::size_t k = 1 + n / kAboveShare;
    const auto at = [&](std::size_t i) { // the i-th from the top, from 0
        const auto nth = epochs.begin() + static_cast<std::ptrdiff_t>(i);
        std::nth_element(epochs.begin(), nth, epochs.end(), std::greater<>());
        return *nth;
    };
    const int64_t top = at(k - 1);
    if (n + 1 <= 2 * k)
        return top; // too few to say how they spread
    const int64_t spread = top - at(n - k);
    return top + spread * static_cast<int64_t>(k) / static_cast<int64_t>(n + 1 - 2 * k);
}

} // namespace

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
    std::vector<int64_t> epochs;
    epochs.reserve(epochs_.size());
    for (const Epoch& e : epochs_)
        epochs.push_back(e.epoch_ns);
    return HeardPoint{latest_frame_, top_epoch_ns(epochs) + latest_frame_ * 1000000000 / rate_,
                      written};
}

void HeardEstimate::shift(int64_t ns) {
    for (Epoch& e : epochs_)
        e.epoch_ns += ns;
}

} // namespace kit
