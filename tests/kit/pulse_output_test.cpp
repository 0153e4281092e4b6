// pulse_output_test.cpp: the libpulse output device without a server (it
// fails to open with one line, at once, and never calls the fill routine),
// and on a private server of the test's own, killed under it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/device_pulse.h"
#include "kit/player.h"
#include "kit/pulse_output.h"

namespace {

class PulseOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* s = std::getenv("PULSE_SERVER"))
            saved_ = s;
        had_ = std::getenv("PULSE_SERVER") != nullptr;
    }
    void TearDown() override {
        if (had_)
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(PulseOutputTest, NoServerFailsWithOneLine) {
    const char* servers[] = {
        "unix:/nonexistent-afterglow-dir/native", // no such socket
        "tcp:127.0.0.1:1",                        // nothing listens
    };
    for (const char* server : servers) {
        SCOPED_TRACE(server);
        setenv("PULSE_SERVER", server, 1);
        bool filled = false;
        std::string error;
        kit::PulseOutput::Config config;
        config.open_timeout_ms = 500;
        auto out = kit::PulseOutput::open(
            config, [&](int16_t*, int) { filled = true; }, error);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(error.find("no PulseAudio or PipeWire server answered"), std::string::npos)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(filled);
    }
}

// A private PulseAudio server of the test's own (a temporary runtime folder,
// a null sink, its own socket), started and stopped by its process id.
class PrivateServer {
  public:
    PrivateServer() {
        program_ = find_program("pulseaudio");
        if (program_.empty())
            return;
        std::string folder =
            (std::filesystem::temp_directory_path() / "afterglow-pulse-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            return;
        dir_ = folder;
        std::ofstream(dir_ + "/default.pa")
            << "load-module module-null-sink sink_name=probe rate=44100 channels=2\n"
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_
            << "/native\n";
        start();
    }
    // Starts it (again, on the same socket).
    void start() {
        if (program_.empty() || dir_.empty() || pid_)
            return;
        const std::string env[] = {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_,
                                   "PULSE_STATE_PATH=" + dir_, "PULSE_RUNTIME_PATH=" + dir_};
        const std::string args[] = {program_,
                                    "-n",
                                    "-F",
                                    dir_ + "/default.pa",
                                    "--daemonize=no",
                                    "--exit-idle-time=-1",
                                    "--use-pid-file=no",
                                    "--disallow-exit",
                                    "--log-target=file:" + dir_ + "/log"};
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        // up to 10 s for its socket
        for (int i = 0; pid_ && i < 100 && !std::filesystem::exists(dir_ + "/native"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~PrivateServer() {
        kill();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    bool up() const { return pid_ && std::filesystem::exists(dir_ + "/native"); }
    std::string address() const { return "unix:" + dir_ + "/native"; }
    void kill() {
        if (pid_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            std::error_code ec; // as a server killed leaves it: a new one makes its own
            std::filesystem::remove(dir_ + "/native", ec);
        }
        pid_ = 0;
    }

  private:
    static std::string find_program(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0)
                return d + "/" + name;
        return {};
    }
    std::string program_, dir_;
    pid_t pid_ = 0;
};

// A stream of silence on the server PULSE_SERVER names, counting the frames
// the server takes.
struct SilentStream {
    SilentStream() {
        out = kit::PulseOutput::open(
            kit::PulseOutput::Config{},
            [this](int16_t* data, int frames) {
                std::fill(data, data + 2 * frames, int16_t{0});
                filled += frames;
            },
            error);
    }
    // The server's first timing report, waited for up to 5 s.
    std::optional<kit::HeardPoint> first_report() const {
        std::optional<kit::HeardPoint> point;
        for (int i = 0; i < 100 && !point; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            point = out->heard_point();
        }
        return point;
    }
    std::atomic<int64_t> filled{0};
    std::string error;
    std::unique_ptr<kit::PulseOutput> out; // last: closed before the counter goes
};

// On a private server the stream plays and its heard position comes from the
// server's reports; when the server is killed the output says once, in one
// line, that it is lost, and closes without hanging.
TEST_F(PulseOutputTest, PlaysOnAPrivateServerAndSeesItGo) {
    PrivateServer server;
    if (!server.up())
        GTEST_SKIP() << "no private PulseAudio server (Debian package pulseaudio)";
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    SilentStream stream;
    ASSERT_NE(stream.out, nullptr) << stream.error;
    const std::optional<kit::HeardPoint> point = stream.first_report();
    ASSERT_TRUE(point) << "no timing report from the server";
    auto& out = stream.out;
    std::atomic<int64_t>& filled = stream.filled;
    EXPECT_GT(filled.load(), 0);
    EXPECT_LE(point->limit, filled.load()); // never past what it was given
    EXPECT_FALSE(out->lost());

    server.kill();
    for (int i = 0; i < 100 && !out->lost(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(out->lost());
    const std::string why = out->lost_reason();
    EXPECT_NE(why.find("the sound server went away"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    out.reset(); // closes without the server
}

// The device on a private server stopped and started again on the same
// socket: it says the server went away, goes on by the clock, and takes up
// a stream on the new server, saying so.
TEST_F(PulseOutputTest, TheDeviceTakesUpAServerStartedAgain) {
    PrivateServer server;
    if (!server.up())
        GTEST_SKIP() << "no private PulseAudio server (Debian package pulseaudio)";
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    kit::Player player;
    std::string error;
    auto device = kit::PulseDevice::open(44100, player, {}, error);
    ASSERT_NE(device, nullptr) << error;
    // the kit's thread's turns, till the device says something (10 s at most)
    auto news = [&] {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(player.mutex);
                device->pump(kit::steady_now_ns());
                if (std::string line = device->news(); !line.empty())
                    return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    };
    auto heard = [&] {
        std::lock_guard lock(player.mutex);
        return device->heard_point();
    };
    for (int i = 0; i < 100 && !heard(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(heard()) << "no timing report from the server";

    server.kill();
    const std::string went = news();
    EXPECT_NE(went.find("the sound server went away"), std::string::npos) << went;
    server.start();
    ASSERT_TRUE(server.up());
    const std::string back = news();
    EXPECT_NE(back.find("the sound server answered again after "), std::string::npos) << back;
    const int64_t taken = [&] {
        std::lock_guard lock(player.mutex);
        return static_cast<int64_t>(player.handed_out());
    }();
    for (int i = 0; i < 100 && heard()->limit <= taken; ++i) // the new stream takes sound
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(heard()->limit, taken);
    device.reset(); // closes with the server still there
}

// Corked (the host's pause), the server takes no sound; uncorked, it takes
// sound again, and what was heard stands where it was, moved on by the pause.
TEST_F(PulseOutputTest, CorkedTakesNoSound) {
    PrivateServer server;
    if (!server.up())
        GTEST_SKIP() << "no private PulseAudio server (Debian package pulseaudio)";
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    SilentStream stream;
    ASSERT_NE(stream.out, nullptr) << stream.error;
    const std::optional<kit::HeardPoint> point = stream.first_report();
    ASSERT_TRUE(point) << "no timing report from the server";
    auto& out = stream.out;
    std::atomic<int64_t>& filled = stream.filled;

    out->set_corked(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a request under way lands
    const int64_t corked = filled.load();
    const kit::HeardPoint at_cork = *out->heard_point();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(filled.load(), corked);
    out->set_corked(false);
    const kit::HeardPoint at_uncork = *out->heard_point();
    EXPECT_EQ(at_uncork.frame, at_cork.frame);
    EXPECT_GE(at_uncork.at_ns - at_cork.at_ns, 400'000'000); // moved on by the pause
    for (int i = 0; i < 100 && filled.load() == corked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(filled.load(), corked);
}

} // namespace
