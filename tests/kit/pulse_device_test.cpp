// pulse_device_test.cpp: the sound server device through a server that goes
// away and comes back, on fake streams the test plays itself (no server):
// while away the sound goes on by the clock from where it was last heard,
// the device asks again and again, and a new stream plays silence until its
// first report, then takes the sound up where the clock stands. Each change
// is one line, said once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/device_pulse.h"
#include "kit/heard_clock.h"
#include "kit/player.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kRetryNs = 5000000; // the test's: asked again every 5 ms

// A stream the test plays: play() is the connection's thread taking sound.
class FakeStream : public kit::ServerStream {
  public:
    explicit FakeStream(kit::PulseOutput::Fill fill) : fill_(std::move(fill)) {}
    std::optional<kit::HeardPoint> heard_point() const override {
        std::lock_guard lock(mutex_);
        return point_;
    }
    std::string lost() const override {
        std::lock_guard lock(mutex_);
        return lost_;
    }
    void set_corked(bool) override {}

    // The frames the stream was given, as the fill routine wrote them.
    std::vector<int16_t> play(int frames) {
        std::vector<int16_t> out(2 * static_cast<std::size_t>(frames), int16_t{1});
        fill_(out.data(), frames);
        std::lock_guard lock(mutex_);
        written_ += frames;
        return out;
    }
    // "Frame `frame` of the stream is heard at `at_ns`."
    void report(int64_t frame, int64_t at_ns) {
        std::lock_guard lock(mutex_);
        point_ = kit::HeardPoint{frame, at_ns, written_};
    }
    void go(const std::string& why) {
        std::lock_guard lock(mutex_);
        lost_ = why;
    }

  private:
    kit::PulseOutput::Fill fill_;
    mutable std::mutex mutex_;
    std::optional<kit::HeardPoint> point_;
    std::string lost_;
    int64_t written_ = 0;
};

// The device's handle on a fake stream, which the test keeps after the
// device closed it, to play a fill that was under way.
class Handle : public kit::ServerStream {
  public:
    explicit Handle(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
    std::optional<kit::HeardPoint> heard_point() const override { return stream_->heard_point(); }
    std::string lost() const override { return stream_->lost(); }
    void set_corked(bool corked) override { stream_->set_corked(corked); }

  private:
    std::shared_ptr<FakeStream> stream_;
};

// The server the fake streams play on: up or not; the streams opened.
struct FakeServer {
    std::mutex mutex;
    bool up = true;
    int asked = 0;
    std::vector<std::shared_ptr<FakeStream>> streams;

    kit::StreamOpener opener() {
        return [this](kit::PulseOutput::Fill fill,
                      std::string& error) -> std::unique_ptr<kit::ServerStream> {
            std::lock_guard lock(mutex);
            ++asked;
            if (!up) {
                error = "no PulseAudio or PipeWire server answered (Connection refused)";
                return nullptr;
            }
            streams.push_back(std::make_shared<FakeStream>(std::move(fill)));
            return std::make_unique<Handle>(streams.back());
        };
    }
    // Waits (5 s at most) until `ready` holds under the lock.
    bool wait_for(const std::function<bool()>& ready) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (ready())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The device's turn on the kit's thread at `now_ns`: its line, if any.
std::string turn(kit::Player& player, kit::OutputDevice& device, int64_t now_ns) {
    std::lock_guard lock(player.mutex);
    device.pump(now_ns);
    return device.news();
}

std::optional<kit::HeardPoint> heard(kit::Player& player, kit::OutputDevice& device) {
    std::lock_guard lock(player.mutex);
    return device.heard_point();
}

int64_t handed_out(kit::Player& player) {
    std::lock_guard lock(player.mutex);
    return static_cast<int64_t>(player.handed_out());
}

TEST(PulseDevice, GoesOnByTheClockWhileAwayAndTakesUpANewStream) {
    kit::Player player;
    FakeServer server;
    int filled = 0;
    std::string error;
    auto device = kit::PulseDevice::open(
        server.opener(), kRetryNs, kRate, player, [&] { ++filled; }, error);
    ASSERT_NE(device, nullptr) << error;
    FakeStream* first = server.streams.at(0).get();

    // Playing: the player's frames, heard by the stream's reports.
    const int64_t t0 = 100 * kSecond;
    first->play(4410);
    first->report(2205, t0);
    EXPECT_EQ(handed_out(player), 4410);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(turn(player, *device, t0), "");
    const kit::HeardPoint before = heard(player, *device).value();
    EXPECT_EQ(before.frame, 2205);
    EXPECT_EQ(before.limit, 4410);

    // The server goes: one line, and the beat goes on by the clock from
    // the stream's last word, the sound taken by the clock (none by the
    // stream gone).
    {
        std::lock_guard lock(server.mutex);
        server.up = false;
    }
    first->go("the sound server went away (Connection terminated)");
    const int64_t t1 = t0 + kSecond / 10;
    const std::string went = turn(player, *device, t1);
    EXPECT_EQ(went, "the sound server went away (Connection terminated): the show goes on silent "
                    "till the server answers again");
    EXPECT_EQ(turn(player, *device, t1), ""); // said once
    const kit::HeardPoint away = heard(player, *device).value();
    for (int64_t frame : {4410, 44100, 441000})
        EXPECT_EQ(kit::heard_time_ns(away, kRate, frame), kit::heard_time_ns(before, kRate, frame));
    const int64_t t2 = t0 + 3 * kSecond;
    turn(player, *device, t2);
    EXPECT_GE(handed_out(player), kit::frames_heard_by(away, kRate, t2));
    const std::vector<int16_t> gone = first->play(441); // a fill still under way: silence
    EXPECT_TRUE(std::all_of(gone.begin(), gone.end(), [](int16_t s) { return s == 0; }));

    // Asked again and again while no server answers.
    EXPECT_TRUE(server.wait_for([&] { return server.asked >= 4; })) << server.asked;
    EXPECT_EQ(server.streams.size(), 1u);

    // It answers: the new stream plays silence till its first report.
    {
        std::lock_guard lock(server.mutex);
        server.up = true;
    }
    ASSERT_TRUE(server.wait_for([&] { return server.streams.size() == 2; }));
    FakeStream* second = server.streams.at(1).get();
    const int64_t t3 = t1 + 4 * kSecond + kSecond / 4;
    turn(player, *device, t3);
    const int64_t at_switch = handed_out(player);
    const std::vector<int16_t> early = second->play(1000);
    EXPECT_TRUE(std::all_of(early.begin(), early.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(handed_out(player), at_switch);
    EXPECT_EQ(turn(player, *device, t3), ""); // no report yet: still by the clock
    EXPECT_EQ(heard(player, *device)->frame, away.frame);

    // Its first report: the device takes it up, the player's next frame
    // after its silence, and says so.
    second->report(600, t3 + 30000000);
    EXPECT_EQ(turn(player, *device, t3),
              "the sound server answered again after 4.2 s: the show plays on it again");
    const kit::HeardPoint back = heard(player, *device).value();
    EXPECT_EQ(back.frame, at_switch - 1000 + 600);
    EXPECT_EQ(back.at_ns, t3 + 30000000);
    EXPECT_EQ(back.limit, at_switch);
    const int before_fills = filled;
    second->play(882);
    EXPECT_EQ(handed_out(player), at_switch + 882);
    EXPECT_EQ(filled, before_fills + 1);

    // And away again: the line says it is not the first time.
    second->go("the sound server went away (Connection terminated)");
    EXPECT_EQ(turn(player, *device, t3 + kSecond),
              "the sound server went away (Connection terminated) (the 2nd time): the show goes "
              "on silent till the server answers again");
}

TEST(PulseDevice, ANewStreamLostBeforeItsFirstReportIsAskedForAgain) {
    kit::Player player;
    FakeServer server;
    std::string error;
    auto device = kit::PulseDevice::open(server.opener(), kRetryNs, kRate, player, {}, error);
    ASSERT_NE(device, nullptr) << error;
    server.streams.at(0)->go("the sound stream ended (Timeout)");
    const int64_t t = 50 * kSecond;
    EXPECT_NE(turn(player, *device, t).find("the sound stream ended (Timeout): "),
              std::string::npos);
    ASSERT_TRUE(server.wait_for([&] { return server.streams.size() == 2; }));
    server.streams.at(1)->go("the sound server went away (Connection terminated)");
    turn(player, *device, t + kSecond);
    ASSERT_TRUE(server.wait_for([&] { return server.streams.size() == 3; }));
    FakeStream* third = server.streams.at(2).get();
    third->play(100);
    third->report(0, t + 2 * kSecond);
    EXPECT_NE(turn(player, *device, t + 2 * kSecond).find("answered again"), std::string::npos);
    EXPECT_EQ(heard(player, *device)->at_ns, t + 2 * kSecond);
}

TEST(PulseDevice, NoServerAtFirstIsNoDevice) {
    kit::Player player;
    FakeServer server;
    server.up = false;
    std::string error;
    EXPECT_EQ(kit::PulseDevice::open(server.opener(), kRetryNs, kRate, player, {}, error), nullptr);
    EXPECT_NE(error.find("no PulseAudio or PipeWire server answered"), std::string::npos);
    EXPECT_EQ(server.asked, 1);
}

} // namespace
