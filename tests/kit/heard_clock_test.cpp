// heard_clock_test.cpp: the kit's frame/clock arithmetic against a fake
// output device that reports a given latency: heard times, frames heard by a
// time, timer ticks, and the kit thread's wakes delivering every sync once at
// its heard time, in simulated time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/heard_clock.h"

namespace {

using kit::HeardPoint;

constexpr int64_t kMs = 1000000;

// A fake output device: at `at_ns` it has been given `written` frames, and
// the last of them is heard `latency_ns` later; so frame `written` begins to
// be heard at at_ns + latency_ns.
struct FakeDevice {
    int rate;
    int64_t latency_ns;
    int64_t written;
    int64_t at_ns;
    HeardPoint report() const { return {written, at_ns + latency_ns, INT64_MAX}; }
};

struct HeardCase {
    FakeDevice device;
    int64_t frame;
    int64_t heard_ns; // worked out by hand
};

TEST(HeardClock, FrameHeardAtTheReportedLatency) {
    const HeardCase cases[] = {
        // no latency: one second of frames is heard one second later
        {{44100, 0, 0, 0}, 44100, 1000 * kMs},
        // 60 ms of latency, a frame 10 ms past the written ones
        {{44100, 60 * kMs, 44100, 1000 * kMs}, 44100 + 441, 1070 * kMs},
        // 150 ms of latency, a frame written 100 ms earlier: heard 50 ms on
        {{44100, 150 * kMs, 88200, 2000 * kMs}, 88200 - 4410, 2050 * kMs},
        // one PipeWire quantum (1024 frames at 48 kHz) of latency, 10 ms on
        {{48000, 21333334, 48000, 5000 * kMs}, 48000 + 480, 5031333334},
        // a frame that does not fall on a whole nanosecond: the next one
        {{44100, 0, 0, 0}, 1, 22676},
        {{22050, 20 * kMs, 1000, 0}, 1001, 20 * kMs + 45352},
        // a frame heard before the report
        {{48000, 0, 4800, 100 * kMs}, 0, 0},
    };
    for (const HeardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.device.rate << " latency "
                                        << c.device.latency_ns << " frame " << c.frame);
        EXPECT_EQ(kit::heard_time_ns(c.device.report(), c.device.rate, c.frame), c.heard_ns);
    }
}

TEST(HeardClock, FramesHeardByAgreesWithHeardTime) {
    const FakeDevice devices[] = {
        {44100, 23219955, 1024, 7 * kMs},
        {48000, 21333334, 0, 0},
        {22050, 150 * kMs, 100000, 123456789},
        {11025, 0, 5, -3},
    };
    for (const FakeDevice& d : devices) {
        const HeardPoint p = d.report();
        for (int64_t f = d.written - 3000; f < d.written + 3000; f += 7) {
            if (f < 0)
                continue;
            const int64_t t = kit::heard_time_ns(p, d.rate, f);
            ASSERT_GT(kit::frames_heard_by(p, d.rate, t), f) << "rate " << d.rate << " f " << f;
            ASSERT_LE(kit::frames_heard_by(p, d.rate, t - 1), f) << "rate " << d.rate << " f " << f;
        }
    }
}

TEST(HeardClock, FramesHeardByStaysWithinTheDeviceAndAboveZero) {
    const HeardPoint stalled{1000, 50 * kMs, 1500};
    EXPECT_EQ(kit::frames_heard_by(stalled, 44100, 50 * kMs), 1001);
    EXPECT_EQ(kit::frames_heard_by(stalled, 44100, 3600000 * kMs), 1500); // an hour on
    EXPECT_EQ(kit::frames_heard_by(stalled, 44100, 0), 0);                // before the first frame
}

TEST(HeardClock, TicksFallDueWhereCounted) {
    const uint32_t rates[] = {70000, 70086, 60000, 18206, 1000, 250000};
    const int64_t start = 1234567;
    for (uint32_t r : rates) {
        for (uint64_t k = 1; k < 2000; ++k) {
            const int64_t t = kit::tick_due_ns(start, k, r);
            ASSERT_EQ(kit::ticks_due(start, t, r), k) << "rate " << r << " tick " << k;
            ASSERT_EQ(kit::ticks_due(start, t - 1, r), k - 1) << "rate " << r << " tick " << k;
        }
    }
    EXPECT_EQ(kit::tick_due_ns(0, 7, 70000), 100 * kMs); // 70 Hz: the 7th tick at 100 ms
    EXPECT_EQ(kit::ticks_due(5 * kMs, 0, 70000), 0u);    // before the start
}

struct WakeCase {
    const char* what;
    kit::WakeInputs in;
    int64_t wake_ns;
};

TEST(HeardClock, NextWake) {
    const int64_t now = 1000 * kMs;
    // frame 44100 heard at 1000 ms (+ 60 ms latency reported at 940 ms)
    const HeardPoint at_now{44100, now, INT64_MAX};
    const WakeCase cases[] = {
        {"sync before the tick",
         {now, 44100 + 441, at_now, 44100, now + 14 * kMs, 50 * kMs},
         now + 10 * kMs},
        {"tick before the sync",
         {now, 44100 + 882, at_now, 44100, now + 14 * kMs, 50 * kMs},
         now + 14 * kMs},
        {"no timers: the sync", {now, 44100 + 882, at_now, 44100, {}, 50 * kMs}, now + 20 * kMs},
        {"sync far off, no timers", {now, 44100 * 2, at_now, 44100, {}, 50 * kMs}, now + 50 * kMs},
        {"sync already heard", {now, 44100 - 441, at_now, 44100, now + 14 * kMs, 50 * kMs}, now},
        {"tick overdue", {now, {}, at_now, 44100, now - 3 * kMs, 50 * kMs}, now},
        {"no sync queued", {now, {}, at_now, 44100, now + 14 * kMs, 50 * kMs}, now + 14 * kMs},
        {"device not reporting yet", {now, 44100, {}, 44100, {}, 5 * kMs}, now + 5 * kMs},
        {"sync past a stalled device",
         {now, 44100, HeardPoint{0, 0, 44100}, 44100, now + 14 * kMs, 50 * kMs},
         now + 14 * kMs},
    };
    for (const WakeCase& c : cases)
        EXPECT_EQ(kit::next_wake_ns(c.in), c.wake_ns) << c.what;
}

// The kit thread in simulated time: wake, deliver every sync heard by now,
// sleep until the next wake. Each sync must be delivered once, at its heard
// time, whatever the device's latency, and without spinning.
TEST(HeardClock, DeliversEachSyncOnceAtItsHeardTime) {
    const FakeDevice devices[] = {
        {44100, 23219955, 0, 0},
        {44100, 150 * kMs, 0, 0},
        {48000, 21333334, 0, 0},
        {48000, 0, 0, 0},
    };
    for (const FakeDevice& d : devices) {
        SCOPED_TRACE(testing::Message() << "rate " << d.rate << " latency " << d.latency_ns);
        const HeardPoint p = d.report();
        std::vector<int64_t> syncs; // rows 2 to 5 rows apart, 6 ticks of 882 frames
        for (int64_t row = 0, step = 2; row < 400; row += step, step = step % 4 + 2)
            syncs.push_back(row * 6 * d.rate / 50);
        const uint32_t tick_rate = 70086;
        std::vector<int64_t> delivered_at;
        std::size_t next = 0;
        uint64_t ticks = 0;
        int64_t now = 0;
        int wakes = 0;
        while (next < syncs.size() && wakes < 100000) {
            ++wakes;
            const int64_t heard = kit::frames_heard_by(p, d.rate, now);
            while (next < syncs.size() && syncs[next] < heard) {
                delivered_at.push_back(now);
                ++next;
            }
            ticks = kit::ticks_due(0, now, tick_rate);
            kit::WakeInputs in;
            in.now_ns = now;
            if (next < syncs.size())
                in.next_sync_frame = syncs[next];
            in.heard = p;
            in.rate = d.rate;
            in.next_tick_ns = kit::tick_due_ns(0, ticks + 1, tick_rate);
            in.max_wait_ns = 50 * kMs;
            const int64_t wake = kit::next_wake_ns(in);
            ASSERT_GT(wake, now) << "the thread would spin";
            now = wake;
        }
        ASSERT_EQ(delivered_at.size(), syncs.size());
        for (std::size_t i = 0; i < syncs.size(); ++i)
            EXPECT_EQ(delivered_at[i], kit::heard_time_ns(p, d.rate, syncs[i])) << "sync " << i;
        // about one wake per tick and per sync, no polling in between
        const uint64_t expected_wakes = ticks + syncs.size() + 1;
        EXPECT_LE(static_cast<uint64_t>(wakes), expected_wakes);
    }
}

} // namespace
