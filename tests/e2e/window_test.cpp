// End-to-end test of the windowed run under a virtual X server: the show
// thread, the window's event loop and the frame mailbox working together.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace {

// A virtual X server for one test; display() is empty when none could start.
class VirtualX {
  public:
    VirtualX() {
        const char* server = "/usr/bin/Xvfb";
        if (access(server, X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 3);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(server, server, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number when it is ready.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~VirtualX() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(Window, RunsTheShowUnderAVirtualXServer) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << "no virtual X server (Debian package xvfb)";
    for (const char* speed : {"display", "max"}) {
        e2e::RunRequest request =
            e2e::request({"--max-frames", "60", "--rate", "70", "--speed", speed}, "60");
        request.headless = false;
        request.env = {"DISPLAY=" + x.display()};
        e2e::Run run = e2e::run(request);
        EXPECT_EQ(run.status, 3) << speed << ": " << run.err;
        ASSERT_EQ(run.rows.size(), 60u) << speed;
        uint64_t ms = 0;
        for (const e2e::Row& row : run.rows) {
            EXPECT_GE(row.ms, ms) << "the wall clock went back at frame " << row.frame;
            ms = row.ms;
        }
        EXPECT_NE(run.out.find("\nafter LockLinearMemory"), std::string::npos);
        EXPECT_EQ(run.last()->mode.substr(0, 4), "vbe:");
        ASSERT_TRUE(run.captures.count(60));
        std::optional<e2e::Picture> picture = e2e::read_picture(run.captures[60]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->hash, run.last()->hash);
        if (std::string(speed) == "display") { // paced: frames 1 to 60 span 59 refreshes
            EXPECT_GE(run.last()->ms, 59u * 1000 / 70);
        }
    }
}

TEST(Window, ClosingTheWindowEndsTheRun) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << "no virtual X server (Debian package xvfb)";
    // SDL turns an interrupt into the same quit event as closing the window.
    // (Silent, so that a machine without sound adds no line of its own.)
    e2e::RunRequest request = e2e::request({"--sound", "none"});
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    request.interrupt_after_rows = 20;
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GE(run.rows.size(), 20u);
    EXPECT_TRUE(run.bad_rows.empty());
    EXPECT_EQ(run.err, "");
}

// A sound device that the host lists but that will not open (SDL's disk
// output into a folder that does not exist) leaves the show on the silent
// device instead of ending it with the kit's error.
TEST(Window, ADefaultSoundDeviceThatWillNotOpenFallsBackToSilence) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << "no virtual X server (Debian package xvfb)";
    e2e::RunRequest request = e2e::request({"--max-frames", "30", "--speed", "max"});
    request.headless = false;
    request.env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk",
                   "SDL_DISKAUDIOFILE=no-such-folder/sound.raw"};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_EQ(run.out.find("MIDAS error"), std::string::npos) << run.out;
    EXPECT_EQ(run.rows.size(), 30u);
}

// With no sound server and SDL2 without a device, the show runs silent and
// says so once; with SDL2's device it plays there and says why; --sound pulse
// without a server is one line and the host's error status.
TEST(Window, SoundFallbackIsToldOnce) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << "no virtual X server (Debian package xvfb)";
    struct Case {
        std::vector<std::string> args;
        std::string sdl_driver;
        int status;
        std::string told;
    };
    const Case cases[] = {
        {{}, "no-such-driver", 3, "the show plays silent\n"},
        {{}, "dummy", 3, ": playing through SDL2's audio"},
        {{"--sound", "sdl"}, "no-such-driver", 3, "the show plays silent\n"},
        {{"--sound", "pulse"},
         "dummy",
         2,
         "--sound pulse: no PulseAudio or PipeWire server answered"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--max-frames", "30", "--speed", "max"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::RunRequest request = e2e::request(args);
        request.headless = false;
        request.env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=" + c.sdl_driver,
                       "PULSE_SERVER=unix:/nonexistent-afterglow-dir/native"};
        e2e::Run run = e2e::run(request);
        SCOPED_TRACE(c.told);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.rows.size(), c.status == 3 ? 30u : 0u);
        EXPECT_EQ(run.err.find("afterglow: "), 0u) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace
