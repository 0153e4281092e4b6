// heard_step_test.cpp: the kit thread's delivery worked through on a clock of
// the test's own. A fake device takes the sound in blocks and reports, as a
// sound server would, that the first frame of each block is heard a given
// latency after it was taken. Waking exactly when each step says, every sync
// must come at the very nanosecond its row is heard, once, in order, whatever
// the latency; and when the device is lost, the silent device carries on
// from its last report with the same times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/device_silent.h"
#include "kit/heard_clock.h"
#include "kit/heard_step.h"
#include "kit/module.h"
#include "kit/player.h"
#include "kit_fixture.h"

namespace {

using namespace kit_test;

constexpr int kRate = 48000;
constexpr int64_t kStart = 5000000000; // the clock's reading when the device starts
constexpr int64_t kLongestWait = 50000000;
// 20 ms exactly: the device's reports agree with each other to the nanosecond
constexpr std::size_t kBlock = 960;

// Takes a block whenever the clock reaches the next block's time, and says the
// block's first frame is heard `latency_frames` later than that.
class FakeDevice : public kit::OutputDevice {
  public:
    FakeDevice(kit::Player& player, int64_t latency_frames)
        : player_(player), latency_(latency_frames) {}
    std::optional<kit::HeardPoint> heard_point() const override { return point_; }
    int64_t pump(int64_t now_ns) override {
        std::vector<int16_t> buffer(2 * kBlock);
        while (block_time(blocks_) <= now_ns) {
            const auto first = static_cast<int64_t>(player_.handed_out());
            player_.take_frames(buffer.data(), kBlock);
            const int64_t at = block_time(blocks_) + latency_ * 1000000000 / kRate;
            point_ = kit::HeardPoint{first, at, static_cast<int64_t>(player_.handed_out())};
            ++blocks_;
        }
        return block_time(blocks_);
    }

  private:
    static int64_t block_time(int64_t n) {
        return kStart + n * static_cast<int64_t>(kBlock) * 1000000000 / kRate;
    }
    kit::Player& player_;
    const int64_t latency_;
    int64_t blocks_ = 0;
    std::optional<kit::HeardPoint> point_;
};

struct Delivered {
    unsigned param;
    int64_t at_ns;
    uint64_t frame;
};

// Steps from `now` until `end`, each time at the wake the previous step gave.
void run_until(kit::Player& player, kit::OutputDevice& device, int64_t& now, int64_t end,
               std::vector<Delivered>& out) {
    while (now < end) {
        const kit::HeardStep step = kit::heard_step(player, device, kRate, now, kLongestWait);
        for (const kit::PendingSync& s : step.due)
            out.push_back({s.param, now, s.frame});
        ASSERT_GT(step.wake_ns, now) << "a step that wakes at once makes no progress";
        ASSERT_LE(step.wake_ns, now + kLongestWait);
        now = step.wake_ns;
    }
}

class HeardStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // a row every 15 ms (speed 1, BPM 167), a sync on each of 64 rows
        xm::Module m = base_module(1, 64, 2, 1, 167);
        for (int r = 0; r < 64; ++r)
            put_sync(m, 0, r, 1, static_cast<uint8_t>(r));
        dir_.write("m.xm", xm::write_xm(m));
        machine_ = make_machine(dir_.path());
        ASSERT_EQ(kit::load_module(*machine_, "m.xm", module_), 0);
    }
    void TearDown() override {
        if (player_)
            player_->stop();
    }
    // A player of its own for each case: frames counted from 0 at kStart.
    kit::Player& fresh_player() {
        if (player_)
            player_->stop();
        player_ = std::make_unique<kit::Player>();
        EXPECT_TRUE(player_->start(module_.get(), kRate, 1, true));
        return *player_;
    }
    // When the row of the sync at `frame` is heard, as the device with
    // `latency` frames says it: the frame's offset from the device's start,
    // plus the latency, on the device's clock.
    static int64_t heard_at(uint64_t frame, int64_t latency) {
        // the block holding the frame, then the frame within it
        const auto block = static_cast<int64_t>(frame / kBlock);
        const int64_t block_at = kStart +
                                 block * static_cast<int64_t>(kBlock) * 1000000000 / kRate +
                                 latency * 1000000000 / kRate;
        const auto within = static_cast<int64_t>(frame % kBlock);
        return block_at + (within * 1000000000 + kRate - 1) / kRate;
    }
    TempDir dir_;
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<KitModule> module_;
    std::unique_ptr<kit::Player> player_;
};

TEST_F(HeardStepTest, EverySyncComesWhenItsRowIsHeard) {
    // no latency, a fraction of a block, 100 ms, 150 ms, and not a whole frame of ns
    for (const int64_t latency : {0, 300, 4800, 7200, 1234}) {
        SCOPED_TRACE(latency);
        kit::Player& player = fresh_player();
        FakeDevice device(player, latency);
        std::vector<Delivered> got;
        int64_t now = kStart;
        run_until(player, device, now, kStart + 1500000000, got);
        ASSERT_GE(got.size(), 60u); // 1.5 s of 15 ms rows, less the latency
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].param, i % 64) << "sync " << i << " twice, lost or out of order";
            EXPECT_EQ(got[i].at_ns, heard_at(got[i].frame, latency)) << "sync " << i;
        }
    }
}

TEST_F(HeardStepTest, TheSilentDeviceCarriesOnFromTheLastReport) {
    for (const int64_t latency : {0, 2400, 7200}) {
        SCOPED_TRACE(latency);
        kit::Player& player = fresh_player();
        auto device = std::make_unique<FakeDevice>(player, latency);
        std::vector<Delivered> got;
        int64_t now = kStart;
        const int64_t lost_at = kStart + 700000000;
        run_until(player, *device, now, lost_at, got);
        const std::size_t before = got.size();
        // the server went away: the silent device goes on from its last word
        const std::optional<kit::HeardPoint> last = device->heard_point();
        ASSERT_TRUE(last);
        kit::SilentDevice silent(player, kRate, *last, 441);
        device.reset();
        run_until(player, silent, now, kStart + 1500000000, got);
        ASSERT_GT(got.size(), before + 40);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].param, i % 64) << "sync " << i << " twice, lost or out of order";
            const auto frame = static_cast<int64_t>(got[i].frame);
            if (i < before)
                EXPECT_EQ(got[i].at_ns, heard_at(got[i].frame, latency)) << "sync " << i;
            else
                EXPECT_EQ(got[i].at_ns, kit::heard_time_ns(*last, kRate, frame))
                    << "sync " << i << ", after the device was lost";
        }
    }
}

// The host's pause: the player hands out silence, then the music goes on at
// the sample where it stopped, and each sync not yet handed out comes later
// by the silence, so it is still heard with its row.
TEST_F(HeardStepTest, APauseHandsOutSilenceThenTheNextSample) {
    constexpr std::size_t kBefore = 3000, kPaused = 1500, kAfter = 4000;
    std::vector<int16_t> music(2 * (kBefore + kAfter));
    kit::Player& unbroken = fresh_player();
    unbroken.take_frames(music.data(), kBefore + kAfter);
    std::vector<kit::PendingSync> expected = unbroken.due_syncs(UINT64_MAX);
    for (kit::PendingSync& sync : expected)
        if (sync.frame >= kBefore)
            sync.frame += kPaused;

    kit::Player& paused = fresh_player();
    std::vector<int16_t> got(2 * (kBefore + kPaused + kAfter));
    paused.take_frames(got.data(), kBefore);
    paused.set_paused(true);
    paused.take_frames(got.data() + 2 * kBefore, kPaused);
    paused.set_paused(false);
    paused.take_frames(got.data() + 2 * (kBefore + kPaused), kAfter);
    EXPECT_EQ(paused.handed_out(), kBefore + kPaused + kAfter);
    EXPECT_TRUE(std::equal(music.begin(), music.begin() + 2 * kBefore, got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 2 * kBefore, got.begin() + 2 * (kBefore + kPaused),
                            [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(music.begin() + 2 * kBefore, music.end(),
                           got.begin() + 2 * (kBefore + kPaused)));
    const std::vector<kit::PendingSync> syncs = paused.due_syncs(UINT64_MAX);
    ASSERT_EQ(syncs.size(), expected.size());
    ASSERT_GT(syncs.size(), 5u);
    for (std::size_t i = 0; i < syncs.size(); ++i) {
        EXPECT_EQ(syncs[i].param, expected[i].param);
        EXPECT_EQ(syncs[i].frame, expected[i].frame) << "sync " << i;
    }
}

} // namespace
