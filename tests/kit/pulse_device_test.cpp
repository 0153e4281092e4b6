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
#include "kit/device_set.h"
#include "kit/heard_clock.h"
#include "kit/kit.h"
#include "kit/player.h"
#include "kit_fixture.h"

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

// A replay's device: opened held, its stream plays silence and takes nothing
// from the player while the replay renders the music elsewhere; released,
// it takes the player's next frame, heard right after the silence it held.
TEST(PulseDevice, AHeldDeviceTakesThePlayersNextFrameAfterItsSilence) {
    kit::Player player;
    FakeServer server;
    int filled = 0;
    std::string error;
    auto device = kit::PulseDevice::open(
        server.opener(), kRetryNs, kRate, player, [&] { ++filled; }, error, true);
    ASSERT_NE(device, nullptr) << error;
    FakeStream* stream = server.streams.at(0).get();
    const int held_frames = 1764 + 441;
    const std::vector<int16_t> held = stream->play(1764);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](int16_t s) { return s == 0; }));
    {
        std::lock_guard lock(player.mutex); // the replay's own rendering
        std::vector<int16_t> replay(2 * kRate);
        player.take_frames(replay.data(), kRate);
    }
    stream->play(441);
    EXPECT_EQ(handed_out(player), kRate);
    EXPECT_EQ(filled, 0);
    {
        std::lock_guard lock(player.mutex);
        device->release();
    }
    stream->play(882);
    EXPECT_EQ(handed_out(player), kRate + 882);
    EXPECT_EQ(filled, 1);
    const int64_t t0 = 100 * kSecond;
    stream->report(held_frames, t0);
    const kit::HeardPoint point = heard(player, *device).value();
    EXPECT_EQ(point.frame, kRate);
    EXPECT_EQ(point.at_ns, t0);
    EXPECT_EQ(point.limit, kRate + 882);
}

// The sound server's set over the fake server; says which open it was asked.
class FakeServerSet : public kit::DeviceSet {
  public:
    explicit FakeServerSet(FakeServer& server) : server_(server) {}
    kit::SoundChoice choice() const override { return kit::SoundChoice::Pulse; }
    std::string missing() override { return {}; }
    std::vector<std::string> setup_entries() override { return {"Sound server: fake"}; }
    std::unique_ptr<kit::OutputDevice> open(const std::string&, int rate, kit::Player& player,
                                            kit::FilledHook filled, std::string& why) override {
        opened.push_back("open");
        return kit::PulseDevice::open(server_.opener(), kRetryNs, rate, player, std::move(filled),
                                      why);
    }
    std::unique_ptr<kit::OutputDevice> open_held(const std::string&, int rate, kit::Player& player,
                                                 kit::FilledHook filled,
                                                 std::string& why) override {
        opened.push_back("held");
        return kit::PulseDevice::open(server_.opener(), kRetryNs, rate, player, std::move(filled),
                                      why, true);
    }
    std::string playing_through() const override { return "playing through the fake server"; }
    std::vector<std::string> opened;

  private:
    FakeServer& server_;
};

// A replay opens the stream when the kit is initialised, not when the music
// comes: the stream plays silence through the replay (the server has long
// taken it up when the music comes), then the music from the sample the
// replay reached, each frame as the replay would have rendered it. Without
// a replay the stream opens at once and plays the music from its start.
TEST(PulseDevice, AReplayPlaysTheMusicOnAStreamOpenedAtItsStart) {
    using namespace kit_test;
    xm::Module m = base_module(4, 16, 2, 3, 125);
    std::vector<int16_t> headless;
    const uint64_t until = 40;
    {
        Rig rig(headless_options(70000));
        rig.write_module(m);
        KitModule* module = rig.open();
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(kit_install_timers(
            70000, true, [] {}, nullptr, nullptr));
        ASSERT_NE(kit_play_module(module, true), 0u);
        for (uint64_t b = 1; b <= until + 20; ++b) {
            rig.kit->advance_virtual(b);
            std::vector<int16_t> sound = rig.kit->take_rendered_audio();
            if (b > until)
                headless.insert(headless.end(), sound.begin(), sound.end());
        }
        EXPECT_TRUE(kit_close());
    }
    ASSERT_GT(headless.size(), 2u * 4410);
    for (const uint64_t virtual_until : {until, uint64_t{0}}) {
        FakeServer server;
        auto set = std::make_shared<FakeServerSet>(server);
        kit::Options o;
        o.sound = kit::SoundChoice::Pulse;
        o.refresh_millihz = 70000;
        o.virtual_until = virtual_until;
        o.devices = {set};
        o.polled_by_host = true; // no kit thread: the test takes its turns
        Rig rig(o);
        rig.write_module(m);
        KitModule* module = rig.open();
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(server.streams.size(), 1u) << virtual_until;
        EXPECT_EQ(set->opened, std::vector<std::string>{virtual_until ? "held" : "open"});
        FakeStream* stream = server.streams.at(0).get();
        ASSERT_TRUE(kit_install_timers(
            70000, true, [] {}, nullptr, nullptr));
        ASSERT_NE(kit_play_module(module, true), 0u);
        std::vector<int16_t> played;
        for (uint64_t b = 1; b <= virtual_until; ++b) {
            rig.kit->advance_virtual(b);
            const std::vector<int16_t> silence = stream->play(300); // the server asks meanwhile
            EXPECT_TRUE(
                std::all_of(silence.begin(), silence.end(), [](int16_t s) { return s == 0; }));
        }
        if (virtual_until) {
            rig.kit->go_real_time();
            EXPECT_EQ(server.streams.size(), 1u); // the same stream plays on
            played = stream->play(4410);
            EXPECT_TRUE(std::equal(played.begin(), played.end(), headless.begin()))
                << "the music after the replay is not the music from where it reached";
        } else {
            played = stream->play(4410);
            EXPECT_TRUE(
                std::any_of(played.begin(), played.end(), [](int16_t s) { return s != 0; }));
        }
        EXPECT_TRUE(kit_close());
    }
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
