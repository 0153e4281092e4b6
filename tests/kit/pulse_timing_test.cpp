// pulse_timing_test.cpp: the sound server device's estimate of the heard
// frame from timing reports, against fake servers in simulated time: one
// like PulseAudio (exact reports, early by the answer's travel), one like
// PipeWire's pulse server (a read index that moves once a graph period), with
// the device's own poll schedule asking them. The estimate must be right
// from the first sync on and stay right when a graph period comes late; the
// reports that say nothing (not playing yet, read twice, no read index) must
// not count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "kit/pulse_timing.h"

namespace {

using kit::HeardEstimate;
using kit::PollSchedule;
using kit::TimingReport;

constexpr int64_t kMs = 1000000;
constexpr int64_t kUs = 1000;
constexpr int kRate = 44100; // the stream's

// The error of an estimate against the truth: when frame `frame` is heard
// by the estimate, less when it is really heard (negative: early).
int64_t error_ns(const kit::HeardPoint& p, int64_t true_epoch_ns, int64_t frame) {
    return kit::heard_time_ns(p, kRate, frame) - (true_epoch_ns + frame * 1000000000 / kRate);
}

// A fake PipeWire pulse server: its graph runs a period of `quantum` frames
// at 48 kHz from `start_ns`; the frames of each period are heard from the
// period's start on, `sink_ns` later. Its reports give the read index at the
// end of the period under way and the sink latency alone, as PipeWire 0.3's
// pulse server does. Graph period `late_period` begins `late_ns` late.
struct GraphServer {
    int quantum = 1024;
    int64_t start_ns = 1000 * kMs;
    int64_t sink_ns = 725 * kUs;
    int64_t late_period = -1;
    int64_t late_ns = 0;

    // in the stream's frames, rounded, and the period's length from them
    int64_t period_frames() const { return static_cast<int64_t>(quantum) * kRate / 48000; }
    int64_t period_ns() const { return period_frames() * 1000000000 / kRate; }
    // The periods begun by `t` (the first at start_ns).
    int64_t periods_begun(int64_t t) const {
        if (t < start_ns)
            return 0;
        int64_t n = (t - start_ns) / period_ns() + 1;
        if (n - 1 == late_period && t < start_ns + late_period * period_ns() + late_ns)
            --n;
        return n;
    }
    int64_t true_epoch_ns() const { return start_ns + sink_ns; } // when frame 0 is heard
    TimingReport report(int64_t t) const {
        TimingReport r;
        r.taken_ns = t + 50 * kUs;
        r.stamp_ns = r.server_stamp = t;
        r.transport_ns = 0;
        r.sink_ns = sink_ns;
        const int64_t n = periods_begun(t);
        r.playing = n > 0;
        r.read_frame = n * period_frames();
        return r;
    }
};

// Asks `server` at the poll schedule's times from `open_ns` (each request
// answered `lateness_ns` after it is due, as a main loop that wakes late
// would) and returns the estimates at `checks_ns`.
template <class Server>
std::vector<kit::HeardPoint> poll(const Server& server, int64_t open_ns, int64_t lateness_ns,
                                  const std::vector<int64_t>& checks_ns) {
    PollSchedule schedule;
    HeardEstimate estimate(kRate);
    std::vector<kit::HeardPoint> out;
    int64_t t = open_ns + schedule.next_interval_ns(0) + lateness_ns;
    for (int64_t check : checks_ns) {
        for (; t <= check; t += schedule.next_interval_ns(t - open_ns) + lateness_ns)
            estimate.add(server.report(t));
        const auto p = estimate.heard(INT64_MAX);
        EXPECT_TRUE(p.has_value()) << "no estimate at " << check;
        out.push_back(p.value_or(kit::HeardPoint{}));
    }
    return out;
}

TEST(PulseTiming, RightFromTheFirstSyncOnEveryGraphPeriod) {
    // The first sync comes a period or two after the stream starts: the
    // reports must have seen every part of a period by then. Lateness of the
    // main loop near a fraction of a period must not lock the reports to one
    // part of it either (10 ms polls 0.67 ms late locked to 256 frames).
    for (int quantum : {128, 256, 512, 1024, 2048}) {
        for (int64_t lateness : {int64_t{0}, 250 * kUs, 667 * kUs, 1000 * kUs}) {
            GraphServer server;
            server.quantum = quantum;
            SCOPED_TRACE(testing::Message() << "quantum " << quantum << " late " << lateness);
            const int64_t first = server.start_ns + 2 * server.period_ns() + 5 * kMs;
            std::vector<int64_t> checks = {first};
            for (int64_t s = 1; s <= 20; ++s)
                checks.push_back(server.start_ns + s * 997 * kMs);
            const auto points = poll(server, server.start_ns - 3 * kMs, lateness, checks);
            for (std::size_t i = 0; i < points.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "check " << i);
                const int64_t e = error_ns(points[i], server.true_epoch_ns(), 200000);
                // off by a small part of a period (how far the reports at
                // hand fall short of the period's ends), or at first early by
                // a couple of the first reports' spacing
                EXPECT_LE(e, std::max(server.period_ns() / 16, kMs / 2));
                EXPECT_GE(e, i == 0 ? -2 * kMs : -std::max(server.period_ns() / 8, kMs / 2));
            }
        }
    }
}

TEST(PulseTiming, OnTheMedianNotEarlyByAPartOfThePeriod) {
    // Each report is early by the part of its graph period gone by: a pick
    // among them that does not make up for it is early on every sync, by a
    // share of the period (0.6 ms at 1024 frames). Over 20 s of syncs the
    // median must be as good at every period.
    for (int quantum : {256, 1024, 2048}) {
        for (int64_t lateness : {int64_t{0}, 250 * kUs, 667 * kUs, 1000 * kUs}) {
            GraphServer server;
            server.quantum = quantum;
            SCOPED_TRACE(testing::Message() << "quantum " << quantum << " late " << lateness);
            std::vector<int64_t> checks;
            for (int64_t s = 1; s <= 400; ++s)
                checks.push_back(server.start_ns + s * 50 * kMs);
            std::vector<int64_t> errors;
            for (const auto& p : poll(server, server.start_ns - 3 * kMs, lateness, checks))
                errors.push_back(error_ns(p, server.true_epoch_ns(), 200000));
            std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
            const int64_t median = errors[errors.size() / 2];
            EXPECT_LE(std::abs(median), std::max(server.period_ns() / 64, 100 * kUs));
        }
    }
}

TEST(PulseTiming, AGraphPeriodThatComesLateDoesNotMakeTheSyncsLate) {
    for (int quantum : {256, 1024}) {
        for (int64_t late : {2 * kMs, 6 * kMs, 15 * kMs}) {
            GraphServer server;
            server.quantum = quantum;
            server.late_period = 100;
            server.late_ns = std::min(late, server.period_ns() - kMs);
            SCOPED_TRACE(testing::Message() << "quantum " << quantum << " late " << late);
            const int64_t after = server.start_ns + 101 * server.period_ns();
            const auto points = poll(server, server.start_ns - 3 * kMs, 0,
                                     {after + 50 * kMs, after + 300 * kMs, after + 900 * kMs});
            for (const auto& p : points) // late by no more than the reports' own spread
                EXPECT_LE(error_ns(p, server.true_epoch_ns(), 400000),
                          std::max(server.period_ns() / 16, kMs / 2));
        }
    }
}

// A fake PulseAudio server: it reads the stream in blocks and counts what
// its sink still holds in the sink's latency, so each report is exact at its
// stamp; the answer's travel `transport_ns` (which libpulse takes off) puts
// it early.
struct BlockServer {
    int64_t start_ns = 500 * kMs;
    int64_t sink_ns = 40 * kMs; // frame 0 is heard this long after the start
    int block = 441;
    int64_t true_epoch_ns() const { return start_ns + sink_ns; }
    TimingReport report(int64_t t) const {
        TimingReport r;
        r.taken_ns = t + 60 * kUs;
        r.stamp_ns = r.server_stamp = t;
        r.playing = t >= start_ns;
        const int64_t played = t < start_ns ? 0 : (t - start_ns) * kRate / 1000000000;
        r.read_frame = (played / block + 1) * block;  // the block being read
        r.transport_ns = ((t / kMs) % 7) * 100 * kUs; // 0 to 0.6 ms
        r.sink_ns = true_epoch_ns() + r.read_frame * 1000000000 / kRate - t + r.transport_ns;
        if (!r.playing)
            r.read_frame = 0;
        return r;
    }
};

TEST(PulseTiming, ExactReportsAreTakenAsTheyCome) {
    BlockServer server;
    const auto points = poll(
        server, server.start_ns - 2 * kMs, 0,
        {server.start_ns + 20 * kMs, server.start_ns + 500 * kMs, server.start_ns + 5000 * kMs});
    for (const auto& p : points) {
        const int64_t e = error_ns(p, server.true_epoch_ns(), 100000);
        EXPECT_LE(e, 1000); // the frames' rounding to whole nanoseconds
        EXPECT_GE(e, -1000);
    }
}

TEST(PulseTiming, ReportsThatSayNothingDoNotCount) {
    // The first report that counts, then those that must not move it.
    TimingReport good;
    good.taken_ns = 100 * kMs;
    good.stamp_ns = good.server_stamp = 99 * kMs;
    good.read_frame = 4410;
    good.sink_ns = 30 * kMs;
    good.transport_ns = kMs;
    good.playing = true;
    // frame 4410 heard at 99 + 30 - 1 ms
    const int64_t heard_at = 128 * kMs;

    TimingReport not_playing = good; // before the server started the stream
    not_playing.playing = false;
    not_playing.read_frame = 0;
    not_playing.sink_ns = 0;
    TimingReport read_again = good; // the same report read again later
    read_again.taken_ns = 110 * kMs;
    read_again.stamp_ns += 3000;   // placed on the steady clock anew
    read_again.sink_ns = 40 * kMs; // (cannot differ; here so that it would show)
    TimingReport garbled = good;   // a read index a flush made unknown
    garbled.stamp_ns = garbled.server_stamp = 105 * kMs;
    garbled.read_valid = false;
    garbled.read_frame = 0;

    struct Case {
        const char* what;
        std::vector<TimingReport> reports;
        bool some;
    };
    const Case cases[] = {
        {"nothing yet", {}, false},
        {"a stream not yet playing", {not_playing}, false},
        {"not playing, then the first", {not_playing, good}, true},
        {"the first, read twice", {good, read_again}, true},
        {"the first, then a garbled one", {good, garbled}, true},
        {"a garbled one alone", {garbled}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeardEstimate estimate(kRate);
        for (const TimingReport& r : c.reports)
            estimate.add(r);
        const auto p = estimate.heard(9000);
        ASSERT_EQ(p.has_value(), c.some);
        if (!p)
            continue;
        EXPECT_EQ(p->limit, 9000);
        EXPECT_EQ(kit::heard_time_ns(*p, kRate, 4410), heard_at);
    }
}

TEST(PulseTiming, OldReportsAreForgottenAndACorkMovesAllOn) {
    // Reports every 5 ms for two seconds, the first 200 ms of them placing
    // the stream 10 ms late; frame f is heard at f / rate.
    HeardEstimate estimate(kRate);
    auto until = [&, t = int64_t{0}](int64_t end) mutable {
        for (; t <= end; t += 5 * kMs) {
            TimingReport r;
            r.playing = true;
            r.taken_ns = r.stamp_ns = r.server_stamp = t;
            r.read_frame = t * kRate / 1000000000;
            r.sink_ns = r.read_frame * 1000000000 / kRate - t + (t < 200 * kMs ? 10 * kMs : 0);
            estimate.add(r);
        }
        const auto p = estimate.heard(INT64_MAX);
        EXPECT_TRUE(p);
        return p ? kit::heard_time_ns(*p, kRate, kRate) : 0;
    };
    // the late ones: too many to leave out (and so far from the others that
    // the spread between them moves the estimate on by a little)
    EXPECT_NEAR(until(600 * kMs), 1010 * kMs, kMs / 2);
    EXPECT_NEAR(until(2000 * kMs), 1000 * kMs, 1); // forgotten
    estimate.shift(250 * kMs);
    EXPECT_NEAR(until(2000 * kMs), 1250 * kMs, 1);
}

TEST(PulseTiming, ThePollScheduleIsDenseAtFirstThenVaries) {
    PollSchedule schedule;
    int64_t t = 0;
    while (t < PollSchedule::kDenseNs) {
        EXPECT_EQ(schedule.next_interval_ns(t), PollSchedule::kDenseIntervalNs);
        t += PollSchedule::kDenseIntervalNs;
    }
    std::set<int64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const int64_t d = schedule.next_interval_ns(t);
        EXPECT_GE(d, PollSchedule::kShortestNs);
        EXPECT_LT(d, PollSchedule::kLongestNs);
        seen.insert(d / kMs);
        t += d;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(
                               (PollSchedule::kLongestNs - PollSchedule::kShortestNs) / kMs));
}

} // namespace
