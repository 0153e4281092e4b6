// End-to-end test of the windowed run under a virtual X server: the show
// thread, the window's event loop and the frame mailbox working together.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

bool have_xdotool() {
    return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// Skip the test without the virtual X server `x`, or without xdotool.
#define REQUIRE_DISPLAY(x)                                                                         \
    do {                                                                                           \
        if ((x).display().empty())                                                                 \
            GTEST_SKIP() << "no virtual X server (Debian package xvfb)";                           \
    } while (0)
#define REQUIRE_XDOTOOL()                                                                          \
    do {                                                                                           \
        if (!have_xdotool())                                                                       \
            GTEST_SKIP() << "no xdotool (Debian package xdotool)";                                 \
    } while (0)

// Starts xdotool in the background: once the show's window is up on
// `display` (and the shell command `ready` has run), it waits `pause`
// seconds before each group of keys and types it into the window. Gives
// std::system's status.
int type_into_window(const std::string& display, int pause, const std::vector<std::string>& groups,
                     const std::string& ready = "true") {
    const std::string d = "DISPLAY=" + display + " ";
    const std::string window = "\"$(" + d + "xdotool search --name Afterglow | head -1)\"";
    std::string typist = "(" + d + "xdotool search --sync --name Afterglow >/dev/null; " + ready;
    for (const std::string& keys : groups)
        typist += "; sleep " + std::to_string(pause) + "; " + d + "xdotool key --window " + window +
                  " " + keys;
    typist += ") &";
    return std::system(typist.c_str());
}

TEST(Window, RunsTheShowUnderAVirtualXServer) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    REQUIRE_DISPLAY(x);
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
    REQUIRE_DISPLAY(x);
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
    REQUIRE_DISPLAY(x);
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
    REQUIRE_DISPLAY(x);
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

// The frames a window shows (after a seek or a pause too) are those of the
// unbroken headless run with the same keys.
void expect_headless_frames(const e2e::Run& window, const std::string& keys) {
    ASSERT_FALSE(window.rows.empty()) << window.err;
    const uint64_t last = window.last()->frame;
    e2e::Run headless = e2e::run(
        e2e::request({"--sound", "none", "--keys", keys, "--max-frames", std::to_string(last)}));
    ASSERT_EQ(headless.rows.size(), last);
    for (const e2e::Row& row : window.rows)
        EXPECT_EQ(row.hash, headless.rows[row.frame - 1].hash) << "frame " << row.frame;
}

// A window from --start replays to it silently, then plays on: the first
// frame it shows, and captures, is boundary 900 of the headless run.
TEST(Window, StartReplaysToItsFrame) {
    E2E_REQUIRE_DATA();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    e2e::RunRequest request = e2e::request({"--sound", "none", "--rate", "70", "--keys",
                                            "300:space", "--start", "900", "--max-frames", "960"},
                                           "900");
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 61u);
    EXPECT_EQ(run.rows.front().frame, 900u);
    ASSERT_TRUE(run.captures.count(900));
    std::optional<e2e::Picture> picture = e2e::read_picture(run.captures[900]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->hash, run.rows.front().hash);
    expect_headless_frames(run, "300:space");
}

// Alt+Right, typed by xdotool, seeks 10 s on: the run goes on from there
// (its trace begins anew at the boundary sought) with the keys so far, in
// the same window: moved and sized before the seek, it is the same window
// (its X id), where it was and as large, when the show plays on.
TEST(Window, AltRightSeeksTenSecondsOnInTheSameWindow) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    const std::filesystem::path said = std::filesystem::temp_directory_path() /
                                       ("afterglow-seek-window-" + std::to_string(getpid()));
    const std::string d = "DISPLAY=" + x.display() + " ";
    const std::string window = "$(" + d + "xdotool search --name Afterglow | head -1)";
    const std::string where = d + "xdotool getwindowgeometry --shell " + window + " | sort";
    const std::string typist = "(" + d + "xdotool search --sync --name Afterglow >/dev/null; " + d +
                               "xdotool windowmove " + window + " 40 60 windowsize " + window +
                               " 640 480; sleep 2; " + where + " >" + said.string() + ".before; " +
                               d + "xdotool key --window " + window + " alt+Right; sleep 3; " +
                               where + " >" + said.string() + ".after) &";
    ASSERT_EQ(std::system(typist.c_str()), 0);
    e2e::RunRequest request = e2e::request({"--sound", "none", "--no-config", "--rate", "70",
                                            "--keys", "100:space", "--max-frames", "1400"});
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_GT(run.rows.front().frame, 700u) << "no seek";
    EXPECT_EQ(run.last()->frame, 1400u);
    expect_headless_frames(run, "100:space");
    const std::string before = e2e::read_file(said.string() + ".before");
    const std::string after = e2e::read_file(said.string() + ".after");
    std::filesystem::remove(said.string() + ".before");
    std::filesystem::remove(said.string() + ".after");
    EXPECT_NE(before.find("WIDTH=640"), std::string::npos) << before;
    EXPECT_EQ(after, before);
}

// Alt+P, typed by xdotool, holds the show for two seconds: across the
// pause no boundary passes, the timer makes no calls, and the frames are
// still those of the headless run.
TEST(Window, AltPPausesTheShowAndTheTimer) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    ASSERT_EQ(type_into_window(x.display(), 2, {"alt+p", "alt+p"}), 0);
    e2e::RunRequest request = e2e::request({"--sound", "none", "--no-config", "--rate", "70",
                                            "--keys", "20:space", "--max-frames", "600"});
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 600u);
    std::size_t at = 1;
    for (std::size_t i = 1; i < run.rows.size(); i++)
        if (run.rows[i].ms - run.rows[i - 1].ms > run.rows[at].ms - run.rows[at - 1].ms)
            at = i;
    EXPECT_GE(run.rows[at].ms - run.rows[at - 1].ms, 1500u) << "no pause";
    EXPECT_LE(run.rows[at].ticks - run.rows[at - 1].ticks, 2u) << "the timer ran on";
    // The frames go on across the pause as the headless run's do. (The show
    // follows the music's clock, the wall's in real time, so the window may
    // be frames apart from the headless run.)
    EXPECT_GT(run.rows[at].frame, 40u) << "paused in the first act";
    e2e::Run headless =
        e2e::run(e2e::request({"--sound", "none", "--keys", "20:space", "--max-frames", "700"}));
    std::size_t k = 0;
    while (k < headless.rows.size() && headless.rows[k].hash != run.rows[at - 1].hash)
        k++;
    ASSERT_LT(k, headless.rows.size()) << "the frame before the pause is not the headless one";
    // A boundary where no tick has come shows the frame before again.
    std::size_t next = k + 1;
    for (std::size_t i = at; i < run.rows.size() && next < headless.rows.size(); i++) {
        if (run.rows[i].hash == run.rows[i - 1].hash)
            continue;
        EXPECT_EQ(run.rows[i].hash, headless.rows[next].hash) << "frame " << run.rows[i].frame;
        next++;
    }
    EXPECT_GT(next, k + 100) << "too few frames after the pause";
}

// True when the picture is the first act's: its night blue outweighs red
// (the second act's tunnel is warm).
bool first_acts_picture(const std::filesystem::path& png) {
    std::optional<e2e::Picture> picture = e2e::read_picture(png);
    if (!picture)
        return false;
    uint64_t red = 0, blue = 0;
    for (std::size_t i = 0; i + 2 < picture->rgb.size(); i += 3) {
        red += picture->rgb[i];
        blue += picture->rgb[i + 2];
    }
    return blue > red;
}

// Host keys typed as quickly as xdotool types (each let go at once, Alt
// often up before the window handles the key's text) are the host's: none
// ends the first act, whose picture the window still shows at the end.
TEST(Window, QuickAltKeysNeverReachTheShow) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    // The picture tells the acts apart: a key at frame 300 ends the first.
    for (const char* keys : {"300:m", ""}) {
        std::vector<std::string> args = {"--sound", "none", "--max-frames", "420"};
        if (*keys)
            args.insert(args.end(), {"--keys", keys});
        e2e::Run headless = e2e::run(e2e::request(args, "420"));
        ASSERT_TRUE(headless.captures.count(420));
        ASSERT_EQ(first_acts_picture(headless.captures[420]), !*keys) << keys;
    }
    ASSERT_EQ(type_into_window(x.display(), 1,
                               {"alt+m alt+s alt+i alt+p alt+p alt+m alt+s alt+i alt+p alt+p"}),
              0);
    e2e::RunRequest request = e2e::request(
        {"--sound", "none", "--no-config", "--rate", "70", "--max-frames", "420"}, "420");
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_TRUE(run.captures.count(420)) << run.err;
    EXPECT_TRUE(first_acts_picture(run.captures[420])) << "a host key ended the first act";
}

// Alt+Down twice and Alt+M, typed by xdotool, are kept in the settings file.
TEST(Window, VolumeKeysAreKeptInTheSettingsFile) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    const std::filesystem::path conf = std::filesystem::temp_directory_path() /
                                       ("afterglow-volume-" + std::to_string(getpid()) + ".conf");
    {
        std::ofstream out(conf);
        out << "# mine\nsound = none\n";
    }
    ASSERT_EQ(type_into_window(x.display(), 1, {"alt+Down alt+Down alt+m"}), 0);
    e2e::RunRequest request =
        e2e::request({"--config", conf.string(), "--rate", "70", "--max-frames", "350"});
    request.headless = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string text = e2e::read_file(conf);
    std::filesystem::remove(conf);
    EXPECT_EQ(text, "# mine\nsound = none\nvolume = 80\nmute = yes\n");
}

} // namespace

namespace {

// The hashes of the trace rows in `text`, by frame.
std::map<uint64_t, std::string> hashes_by_frame(const std::string& text) {
    std::map<uint64_t, std::string> hashes;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string frame, column;
        std::getline(columns, frame, '\t');
        for (int i = 0; i < 5; i++)
            std::getline(columns, column, '\t');
        hashes[std::stoull(frame)] = column;
    }
    return hashes;
}

// The rows a second of wall time from `from` ms on, over `span` ms.
double rows_per_second(const std::vector<e2e::Row>& rows, uint64_t from, uint64_t span) {
    const auto n = std::count_if(rows.begin(), rows.end(), [&](const e2e::Row& row) {
        return row.ms >= from && row.ms < from + span;
    });
    return static_cast<double>(n) * 1000.0 / static_cast<double>(span);
}

} // namespace

// From --start 2000 --pause, xdotool types five Alt+. (the trace has
// boundaries 2001 to 2005, the headless run's), an Alt+, (boundary 2004's
// row again, by a replay), then Alt+[ and Alt+P: the show plays on at half
// speed, then Alt+] at the full one, with half and all the rows a second.
TEST(Window, FrameStepsAreTheHeadlessFramesAndSlowMotionHalvesTheRate) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                        ("afterglow-steps-" + std::to_string(getpid()) + ".tsv");
    const std::string copy = "cp " + trace.string() + " " + trace.string();
    // Each step waits for the trace's row of the boundary before it (the
    // replays take their time, the more so in a sanitizer's build), 30 s
    // at most.
    const auto until_row = [&](int line, uint64_t frame) {
        return "for i in $(seq 300); do [ \"$(sed -n " + std::to_string(line) + "p " +
               trace.string() + " 2>/dev/null | cut -f1)\" = " + std::to_string(frame) +
               " ] && break; sleep 0.1; done";
    };
    std::vector<std::string> groups;
    for (int step = 1; step <= 5; step++)
        groups.push_back("alt+period; " + until_row(step + 2, 2000 + step));
    groups.back() += "; " + copy + ".steps";
    groups.push_back("alt+comma; sleep 0.5; " + until_row(2, 2004) + "; " + copy + ".back");
    groups.push_back("alt+bracketleft alt+p; sleep 3");
    groups.push_back("alt+bracketright");
    ASSERT_EQ(type_into_window(x.display(), 0, groups, until_row(2, 2000)), 0);
    e2e::RunRequest request =
        e2e::request({"--sound", "none", "--no-config", "--rate", "70", "--start", "2000",
                      "--pause", "--trace", trace.string(), "--max-frames", "2700"});
    request.headless = false;
    request.trace = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    const std::string steps = e2e::read_file(trace.string() + ".steps");
    const std::string back = e2e::read_file(trace.string() + ".back");
    const std::string whole = e2e::read_file(trace);
    for (const char* end : {".steps", ".back", ""})
        std::filesystem::remove(trace.string() + end);
    EXPECT_EQ(run.status, 3) << run.err;

    e2e::Run headless = e2e::run(e2e::request({"--sound", "none", "--max-frames", "2010"}));
    ASSERT_EQ(headless.rows.size(), 2010u);
    const auto headless_hash = [&](uint64_t frame) { return headless.rows[frame - 1].hash; };
    const std::map<uint64_t, std::string> stepped = hashes_by_frame(steps);
    ASSERT_EQ(stepped.size(), 6u) << steps;
    for (uint64_t frame = 2000; frame <= 2005; frame++) {
        ASSERT_TRUE(stepped.count(frame)) << steps;
        EXPECT_EQ(stepped.at(frame), headless_hash(frame)) << "frame " << frame;
    }
    const std::map<uint64_t, std::string> stepped_back = hashes_by_frame(back);
    ASSERT_EQ(stepped_back.size(), 1u) << back;
    EXPECT_EQ(stepped_back.begin()->first, 2004u);
    EXPECT_EQ(stepped_back.begin()->second, headless_hash(2004));

    // The run after the step back, from its resume (the row after 2004's):
    // half speed for about three seconds, then the full speed to the end.
    std::vector<e2e::Row> played;
    std::istringstream lines(whole);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        e2e::Row row;
        std::istringstream(line) >> row.frame >> row.ms >> row.ticks;
        played.push_back(row);
    }
    ASSERT_GT(played.size(), 200u);
    const uint64_t resumed = played[1].ms;
    const double slow = rows_per_second(played, resumed + 500, 2000);
    const double full = rows_per_second(played, played.back().ms - 2000, 2000);
    ASSERT_GT(full, 0);
    EXPECT_GT(slow / full, 0.3) << slow << " against " << full;
    EXPECT_LT(slow / full, 0.7) << slow << " against " << full;
}

namespace {

// The first row's frame and sync column of a trace's text.
std::pair<uint64_t, std::string> first_row(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    e2e::Row row;
    if (std::getline(lines, line)) {
        std::istringstream columns(line);
        columns >> row.frame >> row.ms >> row.ticks >> row.sync;
    }
    return {row.frame, row.sync};
}

} // namespace

// Paused at the start, Alt+N twice goes to the boundaries of the music's
// first two syncs after it, Alt+B back to the one before: each the boundary
// where the headless run's trace has that sync.
TEST(Window, AltNAndAltBSeekToTheSyncsBoundaries) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    e2e::Run headless =
        e2e::run(e2e::request({"--sound", "none", "--keys", "300:space", "--max-frames", "800"}));
    std::vector<const e2e::Row*> syncs;
    for (const e2e::Row& row : headless.rows)
        if (row.sync != "-" && row.frame > 1)
            syncs.push_back(&row);
    ASSERT_GE(syncs.size(), 2u);

    const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                        ("afterglow-syncs-" + std::to_string(getpid()) + ".tsv");
    const auto until_first = [&](uint64_t frame) {
        return "for i in $(seq 300); do [ \"$(sed -n 2p " + trace.string() +
               " 2>/dev/null | cut -f1)\" = " + std::to_string(frame) +
               " ] && break; sleep 0.1; done; cp " + trace.string() + " " + trace.string() + "." +
               std::to_string(frame);
    };
    ASSERT_EQ(type_into_window(x.display(), 0,
                               {"alt+n; " + until_first(syncs[0]->frame),
                                "alt+n; " + until_first(syncs[1]->frame),
                                "alt+b; sleep 0.5; " + until_first(syncs[0]->frame) + "b", "alt+p"},
                               "sleep 1"),
              0);
    e2e::RunRequest request =
        e2e::request({"--sound", "none", "--no-config", "--rate", "70", "--keys", "300:space",
                      "--pause", "--trace", trace.string(), "--max-frames", "900"});
    request.headless = false;
    request.trace = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string names[] = {std::to_string(syncs[0]->frame), std::to_string(syncs[1]->frame),
                                 std::to_string(syncs[0]->frame) + "b"};
    const e2e::Row* wanted[] = {syncs[0], syncs[1], syncs[0]};
    for (int i = 0; i < 3; i++) {
        const std::string text = e2e::read_file(trace.string() + "." + names[i]);
        std::filesystem::remove(trace.string() + "." + names[i]);
        EXPECT_EQ(first_row(text), std::make_pair(wanted[i]->frame, wanted[i]->sync))
            << names[i] << ":\n"
            << text;
    }
    std::filesystem::remove(trace);
}

// From --start 2500 --pause: Alt+Left goes back ten seconds, two Alt+. step
// on, Alt+PgDn goes a minute on past every boundary replayed before, and
// two steps again, then Alt+P plays to the end. Each seek goes back in place to a snapshot of the
// run
// (--stats says from where), and every row after it, the landing and the
// steps, is the headless run's.
TEST(Window, SeeksInPlaceLandOnTheHeadlessFrames) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                        ("afterglow-in-place-" + std::to_string(getpid()) + ".tsv");
    const std::string path = trace.string();
    // Waits until the trace's row `line` is there and its first row is not
    // boundary `not_first` (the trace begins again at each seek's landing).
    const auto until = [&](int line, const std::string& not_first) {
        return "for i in $(seq 300); do f=$(sed -n 2p " + path +
               " 2>/dev/null | cut -f1); [ -n \"$(sed -n " + std::to_string(line) + "p " + path +
               " 2>/dev/null)\" ] && [ \"$f\" != " + not_first + " ] && break; sleep 0.1; done";
    };
    const std::string first = "$(sed -n 2p " + path + " | cut -f1)";
    ASSERT_EQ(
        type_into_window(
            x.display(), 0,
            {"alt+Left; sleep 0.3; " + until(2, "2500"), "alt+period; " + until(3, "2500"),
             "alt+period; " + until(4, "2500") + "; cp " + path + " " + path + ".back; b=" + first,
             "alt+Next; sleep 0.3; " + until(2, "$b"), "alt+period; " + until(3, "$b"),
             "alt+period; " + until(4, "$b") + "; cp " + path + " " + path + ".on", "alt+p"},
            "for i in $(seq 300); do [ -s " + path + " ] && break; sleep 0.1; done"),
        0);
    e2e::RunRequest request =
        e2e::request({"--sound", "none", "--no-config", "--rate", "70", "--start", "2500",
                      "--pause", "--stats", "--trace", path, "--max-frames", "6150"});
    request.headless = false;
    request.trace = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    const std::string back = e2e::read_file(path + ".back");
    const std::string on = e2e::read_file(path + ".on");
    for (const char* end : {".back", ".on", ""})
        std::filesystem::remove(path + end);

    EXPECT_EQ(run.status, 3) << run.err;
    e2e::Run headless = e2e::run(e2e::request({"--sound", "none", "--max-frames", "6150"}));
    ASSERT_EQ(headless.rows.size(), 6150u);
    uint64_t landed[2] = {0, 0};
    int i = 0;
    for (const std::string* text : {&back, &on}) {
        const std::map<uint64_t, std::string> rows = hashes_by_frame(*text);
        ASSERT_EQ(rows.size(), 3u) << *text;
        landed[i++] = rows.begin()->first;
        for (const auto& [frame, hash] : rows) {
            ASSERT_LE(frame, 6150u);
            EXPECT_EQ(hash, headless.rows[frame - 1].hash) << "frame " << frame;
        }
        EXPECT_EQ(rows.rbegin()->first, rows.begin()->first + 2);
    }
    EXPECT_LT(landed[0], 2500u - 600);
    EXPECT_GT(landed[1], 2500u + 3000);
    // Both seeks replayed from a snapshot, not from the show's start.
    for (uint64_t target : landed) {
        const std::string said = "seek to frame " + std::to_string(target) + ": ";
        const std::size_t at = run.err.find(said);
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::size_t from = run.err.find("replayed from frame ", at);
        ASSERT_NE(from, std::string::npos) << run.err;
        const uint64_t snapshot = std::stoull(run.err.substr(from + 20));
        EXPECT_GT(snapshot, 0u) << run.err;
        EXPECT_LT(snapshot, target) << run.err;
    }
}

// Opened paused at the start and left alone, the window goes on unseen
// through the music's first pass keeping snapshots (--stats says when it
// has): nothing of it reaches the trace, and then seeks a minute on, twice,
// and a minute back each replay from a snapshot at most 128 boundaries
// before the boundary sought, and land on the headless frames.
TEST(Window, HeldItCoversTheFirstPassForSeeksAnywhere) {
    E2E_REQUIRE_DATA();
    REQUIRE_XDOTOOL();
    VirtualX x;
    REQUIRE_DISPLAY(x);
    const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                        ("afterglow-cover-" + std::to_string(getpid()) + ".tsv");
    const std::string path = trace.string();
    // The run's error stream, found by the program's command line (its
    // trace's name); waits for `count` lines of `pattern`, 60 s at most.
    const std::string pid = "$(pgrep -f -- '^[^ ]*/afterglow .*--trace " + path + "' | head -1)";
    const std::string err = "$(readlink /proc/" + pid + "/fd/2)";
    const auto until_said = [&](const std::string& pattern, int count) {
        return "for i in $(seq 600); do [ \"$(grep -c '" + pattern + "' " + err + ")\" -ge " +
               std::to_string(count) + " ] && break; sleep 0.1; done";
    };
    std::vector<std::string> groups;
    groups.push_back("alt+Next; " + until_said("^seek to frame", 1) + "; cp " + path + " " + path +
                     ".1");
    groups.push_back("alt+Next; " + until_said("^seek to frame", 2) + "; cp " + path + " " + path +
                     ".2");
    groups.push_back("alt+Prior; " + until_said("^seek to frame", 3) + "; cp " + path + " " + path +
                     ".3");
    groups.push_back("alt+p; kill -INT " + pid); // an interrupt closes the window
    ASSERT_EQ(type_into_window(x.display(), 0, groups,
                               until_said("^covered the first pass", 1) + "; cp " + path + " " +
                                   path + ".held"),
              0);
    e2e::RunRequest request =
        e2e::request({"--sound", "none", "--no-config", "--rate", "70", "--pause", "--stats",
                      "--trace", path, "--max-frames", "9000"});
    request.headless = false;
    request.trace = false;
    request.env = {"DISPLAY=" + x.display()};
    e2e::Run run = e2e::run(request);
    std::map<std::string, std::string> copies;
    for (const char* end : {".held", ".1", ".2", ".3"}) {
        copies[end] = e2e::read_file(path + end);
        std::filesystem::remove(path + end);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.err.find("covered the first pass to frame 8999"), std::string::npos) << run.err;

    // Held at the first boundary: its row alone while it covered.
    const std::map<uint64_t, std::string> held = hashes_by_frame(copies[".held"]);
    ASSERT_EQ(held.size(), 1u) << copies[".held"];
    EXPECT_EQ(held.begin()->first, 1u);

    e2e::Run headless = e2e::run(e2e::request({"--sound", "none", "--max-frames", "9000"}));
    ASSERT_EQ(headless.rows.size(), 9000u);
    std::istringstream said(run.err);
    std::string line;
    int seeks = 0;
    while (std::getline(said, line)) {
        uint64_t target = 0, from = 0;
        if (std::sscanf(line.c_str(), "seek to frame %llu: %*f s, replayed from frame %llu",
                        reinterpret_cast<unsigned long long*>(&target),
                        reinterpret_cast<unsigned long long*>(&from)) != 2)
            continue;
        ++seeks;
        EXPECT_LT(from, target) << line;
        EXPECT_LE(target - from, 128u) << line;
        const std::map<uint64_t, std::string> landed =
            hashes_by_frame(copies["." + std::to_string(seeks)]);
        ASSERT_FALSE(landed.empty()) << line;
        EXPECT_EQ(landed.begin()->first, target) << line;
        ASSERT_LE(target, 9000u);
        EXPECT_EQ(landed.begin()->second, headless.rows[target - 1].hash) << line;
    }
    EXPECT_EQ(seeks, 3) << run.err;
}
