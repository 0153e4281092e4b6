// End-to-end tests of what a run leaves on disk when it is interrupted,
// killed, fails or fills the disk: under each output's name either nothing
// or a whole file, and one line saying what failed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

bool have_ffmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// A folder of its own for one run, removed with it.
class Folder {
  public:
    Folder() {
        static int count = 0;
        path_ = fs::temp_directory_path() /
                ("afterglow-outputs-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // What the run left, beside its standard output and error.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(path_); it != fs::end(it); ++it) {
            const std::string name = it->path().lexically_relative(path_).string();
            if (name == "data") // a data folder of the test's own
                it.disable_recursion_pending();
            if (name != "out.txt" && name != "err.txt")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

struct Outcome {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it
    std::string out, err;
};

// When to send a signal: once `file` of the run's folder holds `bytes`.
struct Interrupt {
    int signal = 0;
    std::string file;
    uintmax_t bytes = 1;
};

// Runs `sh -c 'SETUP exec afterglow ARGS'` in `folder`, its output in out.txt
// and err.txt (unless ARGS redirect it).
Outcome launch(const Folder& folder, const std::string& setup, const std::string& args,
               Interrupt interrupt = {}) {
    const std::string command =
        setup + " exec '" AFTERGLOW_BINARY "' >out.txt 2>err.txt </dev/null " + args;
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.path().c_str()) != 0)
            _exit(127);
        unsetenv("DISPLAY");
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        setenv("LSAN_OPTIONS",
               "print_suppressions=0:suppressions=" AFTERGLOW_SOURCE_DIR "/tests/e2e/lsan.supp", 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int status = 0;
    bool sent = interrupt.signal == 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        std::error_code ec;
        if (!sent && fs::file_size(folder.path() / interrupt.file, ec) >= interrupt.bytes && !ec) {
            kill(child, interrupt.signal);
            sent = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "afterglow did not end: " << command;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    outcome.out = e2e::read_file(folder.path() / "out.txt");
    outcome.err = e2e::read_file(folder.path() / "err.txt");
    return outcome;
}

std::string data_args() {
    return "--headless --data '" AFTERGLOW_DATA_DIR "' ";
}

// A copy of the data folder without the music, as `data` in the folder.
void data_without_music(const Folder& folder) {
    fs::copy(AFTERGLOW_DATA_DIR, folder.path() / "data");
    fs::remove(folder.path() / "data" / "dnb7.xm");
}

using Names = std::vector<std::string>;

// An interrupt removes the WAV being written; a kill, which cannot be caught,
// leaves only the file beside it, never a broken WAV under its name.
TEST(Outputs, AnInterruptedWavLeavesNothingUnderItsName) {
    E2E_REQUIRE_DATA();
    const std::pair<int, Names> cases[] = {
        {SIGINT, {}}, {SIGTERM, {}}, {SIGHUP, {}}, {SIGKILL, {"o.wav.partial"}}};
    for (const auto& [signal, left] : cases) {
        Folder folder;
        const Outcome run = launch(folder, "", data_args() + "--max-frames 200000 --wav o.wav",
                                   {signal, "o.wav.partial", 1 << 20});
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_EQ(folder.left(), left) << "signal " << signal;
    }
}

// A run that fails before it plays (no music in its data folder) keeps the
// show's status and leaves no WAV.
TEST(Outputs, ARunThatFailsBeforeItPlaysLeavesNoWav) {
    E2E_REQUIRE_DATA();
    Folder folder;
    data_without_music(folder);
    const Outcome run = launch(folder, "", "--headless --data data --max-frames 7000 --wav nm.wav");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("dnb7.xm"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(folder.path() / "nm.wav"));
    EXPECT_FALSE(fs::exists(folder.path() / "nm.wav.partial"));
}

// A disk that fills up during the run: one line, and no WAV.
TEST(Outputs, AFullDiskLeavesNoWavAndOneLine) {
    E2E_REQUIRE_DATA();
    Folder folder;
    const Outcome run = launch(folder, "ulimit -f 1024; trap '' XFSZ;",
                               data_args() + "--max-frames 3000 --wav o.wav");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "afterglow: cannot write the WAV file o.wav: File too large\n");
    EXPECT_EQ(folder.left(), Names{});
}

// A video that ends before its first frame keeps the show's own end (its
// status and its message) and writes nothing: nothing of ffmpeg's either.
TEST(Outputs, AVideoWithoutAFrameKeepsTheShowsEnd) {
    E2E_REQUIRE_DATA();
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    for (bool music : {true, false}) {
        Folder folder;
        if (!music)
            data_without_music(folder);
        const Outcome run = launch(folder, "",
                                   music ? data_args() + "--card novesa --keys esc --video out.mp4"
                                         : "--headless --data data --video out.mp4");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty()); // the show's own message
        EXPECT_EQ(folder.left(), music ? Names{} : Names{"data"});
    }
}

// A terminal closed under a render: no part of the video is left.
TEST(Outputs, AVideoClosedWithItsTerminalLeavesNothing) {
    E2E_REQUIRE_DATA();
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    Folder folder;
    const Outcome run =
        launch(folder, "", data_args() + "--video out.mp4", {SIGHUP, "out.mp4.sound.raw", 1 << 20});
    EXPECT_EQ(run.signal, SIGHUP) << run.err;
    EXPECT_EQ(folder.left(), Names{});
}

// A video named by a symbolic link is written through it: the link stays.
TEST(Outputs, AVideoIsWrittenThroughALink) {
    E2E_REQUIRE_DATA();
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    Folder folder;
    fs::create_directories(folder.path() / "real");
    fs::create_symlink("real/target.mp4", folder.path() / "link.mp4");
    const Outcome run = launch(folder, "", data_args() + "--max-frames 70 --video link.mp4");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.mp4"));
    EXPECT_EQ(folder.left(), (Names{"link.mp4", "real", "real/target.mp4"}));
    EXPECT_GT(fs::file_size(folder.path() / "real" / "target.mp4"), 1000u);
}

// --help and --version fail when what they print cannot be written.
TEST(Outputs, HelpAndVersionOnAFullOutputFail) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--help", "--version"}) {
        Folder folder;
        const Outcome run = launch(folder, "", std::string(option) + " >/dev/full");
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "afterglow: cannot write to standard output: No space left on device\n")
            << option;
    }
}

} // namespace
