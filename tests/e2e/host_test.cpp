// End-to-end tests of the host: options, exit statuses, the trace, the
// capture and determinism.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <unistd.h>

#include "harness.h"

namespace {

using e2e::RunRequest;

// Small matchers for the trace's cells and the host's lines, letter by letter.
class Text {
  public:
    explicit Text(const std::string& text) : text_(text) {}
    // Matches s at the current position and steps over it; on a mismatch the position stays where
    // it was. compare clips its range to the text left, so a text shorter than s is simply
    // unequal.
    bool literal(const std::string& s) {
        if (text_.compare(at_, s.size(), s) != 0)
            return false;
        at_ += s.size();
        return true;
    }
    // Takes at least one digit and as many as follow, so whatever is matched next has to begin
    // with something other than a digit.
    bool digits() { return run("0123456789", 1, std::string::npos); }
    // Takes exactly count lowercase hex digits. It doesn't look at what comes after them: of 17
    // digits hex(16) takes the first 16 and succeeds, so callers follow it with a literal or
    // end().
    bool hex(std::size_t count) { return run("0123456789abcdef", count, count); }
    bool end() const { return at_ == text_.size(); }

  private:
    // The greedy scan behind digits() and hex(): counts characters found in set, up to most, and
    // moves at_ only if there are at least `least` of them. digits() passes npos as most, which
    // leaves the length open.
    bool run(const char* set, std::size_t least, std::size_t most) {
        std::size_t n = 0;
        while (at_ + n < text_.size() && n < most && std::strchr(set, text_[at_ + n]))
            n++;
        if (n < least)
            return false;
        at_ += n;
        return true;
    }
    // A reference, not a copy: the string given to the constructor has to outlive the matcher, so
    // pass a named string and not a temporary.
    const std::string& text_;
    // The next character to match. It moves only past matched text, so it stays at or below
    // text_.size(), as compare in literal() requires.
    std::size_t at_ = 0;
};

// Accepts a lone dash, or two-digit lowercase hex bytes with one space between them. "1f 20 00"
// matches as "1f", then " 20", then " 00"; "1f " fails because a space must be followed by another
// byte.
bool is_sync_cell(const std::string& cell) {
    if (cell == "-")
        return true;
    Text t(cell);
    if (!t.hex(2))
        return false;
    while (!t.end())
        if (!t.literal(" ") || !t.hex(2))
            return false;
    return true;
}

// Accepts the two plain names or vbe:0x, four hex digits and three decimal numbers. In
// "vbe:0x121:320x240x32" the colon stands where hex(4) wants its fourth digit, so the cell is
// refused.
bool is_mode_cell(const std::string& cell) {
    if (cell == "text" || cell == "13h")
        return true;
    Text t(cell);
    return t.literal("vbe:0x") && t.hex(4) && t.literal(":") && t.digits() && t.literal("x") &&
           t.digits() && t.literal("x") && t.digits() && t.end();
}

// The closing end() is what refuses a 17th digit; hex(16) alone would accept it.
bool is_hash_cell(const std::string& cell) {
    Text t(cell);
    return t.hex(16) && t.end();
}

// Matches the whole of standard output, final newline included, so output before or after the
// version line fails too.
bool is_version_line(const std::string& line) {
    Text t(line);
    return t.literal("afterglow ") && t.digits() && t.literal(".") && t.digits() &&
           t.literal(".") && t.digits() && t.literal("\n") && t.end();
}

TEST(Matchers, CellsAndLines) {
    EXPECT_TRUE(is_sync_cell("-"));
    EXPECT_TRUE(is_sync_cell("1f"));
    EXPECT_TRUE(is_sync_cell("1f 20 00"));
    // Near misses: empty, half a byte, upper case, a trailing, leading or doubled space, a wrong
    // separator. Loosening the matcher in one of these ways would show here.
    for (const char* bad : {"", "1", "1F", "1f ", " 1f", "1f  20", "1f,20", "--"})
        EXPECT_FALSE(is_sync_cell(bad)) << bad;
    EXPECT_TRUE(is_mode_cell("vbe:0x0121:320x240x32"));
    for (const char* bad : {"", "vga", "vbe:0x121:320x240x32", "vbe:0x0121:320x240", "13H"})
        EXPECT_FALSE(is_mode_cell(bad)) << bad;
    EXPECT_TRUE(is_hash_cell("0123456789abcdef"));
    for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF"})
        EXPECT_FALSE(is_hash_cell(bad)) << bad;
    EXPECT_TRUE(is_version_line("afterglow 0.1.0\n"));
    EXPECT_FALSE(is_version_line("afterglow 0.1\n"));
}

// A data folder that exists but holds nothing: enough for runs that must
// stop before the show starts.
RunRequest without_data(std::vector<std::string> args) {
    RunRequest request;
    // Keeps the harness from passing its generated data folder. The "." given instead is the run's
    // own fresh folder, since that is its current directory.
    request.data = false;
    request.args = {"--data", "."};
    // The caller's options come after "--data .", so a case can give a --data of its own; the
    // no-such-folder case expects the error to name that later one.
    request.args.insert(request.args.end(), args.begin(), args.end());
    return request;
}

// The shape of a host error: status 2, nothing on standard output, and a single line on standard
// error that starts with "afterglow: " and contains `mentions`.
void expect_host_error(const e2e::Run& run, const std::string& mentions) {
    EXPECT_EQ(run.status, 2);
    std::vector<std::string> lines = run.err_lines();
    // Guards the lines[0] below. A failed ASSERT returns from this helper only; the calling test
    // carries on, so its cleanup or next case still happens.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("afterglow: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(mentions), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    // This check has force for requests that leave `trace` on, as without_data does; with it off,
    // traced is false anyway.
    EXPECT_FALSE(run.traced) << "a trace was written";
}

// `mentions` is a piece of the error line: the bad option or value, or words that give the reason,
// so that a run failing for another cause doesn't pass.
struct ErrorCase {
    std::vector<std::string> args;
    std::string mentions;
};

class HostErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(HostErrors, ExitTwoWithOneLineAndWriteNothing) {
    expect_host_error(e2e::run(without_data(GetParam().args)), GetParam().mentions);
}

// Each case runs headless with a trace asked for and an empty data folder. "--card --sound none"
// checks that an option is not swallowed as the value of the one before it, and "641x480" that an
// odd width is refused for webm.
INSTANTIATE_TEST_SUITE_P(
    Table, HostErrors,
    testing::Values(
        ErrorCase{{"--frobnicate"}, "--frobnicate"}, ErrorCase{{"--rate", "zero"}, "--rate"},
        ErrorCase{{"--keys", "3:nokey"}, "nokey"}, ErrorCase{{"--max-frames"}, "--max-frames"},
        ErrorCase{{"--card", "nosuchcard"}, "nosuchcard"},
        ErrorCase{{"--data", "no-such-folder"}, "no-such-folder"},
        ErrorCase{{"--capture-frames", "1"}, "--capture"},
        ErrorCase{{"--memory", "lots"}, "--memory"},
        ErrorCase{{"--card", "--sound", "none"}, "--card needs a value"},
        ErrorCase{{"--card", "nosuch"}, "known: "}, ErrorCase{{"--fullscreen"}, "--fullscreen"},
        ErrorCase{{"--scale", "2"}, "--scale"},
        ErrorCase{{"--config", "no-such.conf"}, "no-such.conf"},
        ErrorCase{{"--config", "."}, "is a folder"},
        ErrorCase{{"--headless", "--start", "7000", "--max-frames", "6000"}, "beyond --max-frames"},
        ErrorCase{{"--headless", "--start", "-5"}, "--start"},
        ErrorCase{{"--video", "v.nosuch"}, "v.nosuch"},
        ErrorCase{{"--video", "v.mp4", "--video-size", "0x0"}, "--video-size"},
        ErrorCase{{"--video", "v.webm", "--video-size", "641x480"}, "even"},
        ErrorCase{{"--video", "v.mp4", "--video-size", "7682x4320"}, "7680x4320"}));

// A settings file with a bad line stops the run before anything starts.
TEST(Host, BadSettingsLineNamesFileAndLine) {
    struct Case {
        std::string text;
        int line;
    };
    for (const Case& c : {Case{"card = default\nloudness = 11\n", 2}, Case{"scale = 99\n", 1},
                          Case{"\n\nsound = loud\n", 3},
                          Case{"# long\ncard = " + std::string(1 << 20, 'x') + "\n", 2}}) {
        // The process id keeps test processes running at the same time from writing each other's
        // file. The cases of one process share the name, one after another.
        std::filesystem::path conf = std::filesystem::temp_directory_path() /
                                     ("afterglow-bad-" + std::to_string(getpid()) + ".conf");
        {
            // The inner block closes the stream, and so flushes the text to disk, before the
            // binary is started on the file.
            std::ofstream out(conf, std::ios::binary);
            out << c.text;
        }
        e2e::RunRequest request = without_data({"--config", conf.string()});
        request.headless = false; // a window reads settings, and fails on them before it opens
        e2e::Run run = e2e::run(request);
        std::filesystem::remove(conf);
        expect_host_error(run, conf.string() + ":" + std::to_string(c.line) + ":");
    }
}

TEST(Host, BadCardProfileNamesFileAndLine) {
    struct Case {
        std::string text;
        int line;
    };
    // The last case is binary junk. It's built with an explicit length because it holds a zero
    // byte, where a plain C string would end, and its literal is split after \x7f because the E
    // that follows would otherwise be read as part of the hex escape.
    for (const Case& c :
         {Case{"vbe 2.0\nmemory 4096\nfrobnicate 7\n", 3}, Case{"vbe 2.0\nmode 0x100 640 480\n", 2},
          Case{"vbe 2.0\nmode 0x100 99999 480 8\n", 2},
          Case{std::string("\x7f"
                           "ELF\x01\x02\x00\xff\xfe junk",
                           13),
               1}}) {
        std::filesystem::path card = std::filesystem::temp_directory_path() /
                                     ("afterglow-bad-" + std::to_string(getpid()) + ".card");
        {
            std::ofstream out(card, std::ios::binary);
            out << c.text;
        }
        e2e::Run run = e2e::run(without_data({"--card", card.string()}));
        std::filesystem::remove(card);
        expect_host_error(run, card.string() + ":" + std::to_string(c.line) + ":");
    }
}

TEST(Host, UnwritableTraceOrCaptureIsAHostError) {
    e2e::RunRequest trace = without_data({"--trace", "missing/t.tsv"});
    // Turns off the harness's own --trace, leaving the one given here, whose folder "missing" does
    // not exist in the fresh run folder.
    trace.trace = false;
    expect_host_error(e2e::run(trace), "missing/t.tsv");
    // stdout.txt is the file the harness keeps the run's output in, so the name asked for as the
    // capture folder is already taken by a file.
    e2e::RunRequest capture = without_data({"--capture", "stdout.txt"});
    expect_host_error(e2e::run(capture), "stdout.txt");
}

TEST(Host, OutputsOfARunThatCannotStartAreNotLeftBehind) {
    // The sound and capture paths are fine and only the trace path is impossible, so a run that
    // created its outputs one by one would leave the first two behind.
    e2e::RunRequest request =
        without_data({"--wav", "sound.wav", "--capture", "shots", "--trace", "missing/t.tsv"});
    request.trace = false;
    e2e::Run run = e2e::run(request);
    expect_host_error(run, "missing/t.tsv");
    EXPECT_FALSE(std::filesystem::exists(run.folder / "sound.wav"));
    EXPECT_FALSE(std::filesystem::exists(run.folder / "shots"));
}

TEST(Host, HelpAndVersion) {
    e2e::RunRequest help = without_data({"--help"});
    help.trace = false;
    e2e::Run run = e2e::run(help);
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--data", "--card", "--sound", "--memory", "--headless", "--rate", "--speed", "--keys",
          "--max-frames", "--capture", "--wav", "--trace", "--stats", "--fullscreen", "--scale"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    e2e::RunRequest version = without_data({"--version"});
    version.trace = false;
    // The same Run is reused; the help text has been checked by now and is replaced.
    run = e2e::run(version);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(is_version_line(run.out)) << run.out;
}

TEST(Host, MaxFramesEndsWithThreeAndAFullTrace) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--max-frames", "100"}));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_TRUE(run.traced);
    EXPECT_EQ(run.trace_header, "frame\tms\tticks\tsync\tmode\thash");
    // front() is evaluated only when the expectation fails, which is when bad_rows has an entry;
    // on an empty vector it would be undefined.
    EXPECT_TRUE(run.bad_rows.empty()) << run.bad_rows.front();
    ASSERT_EQ(run.rows.size(), 100u);
    uint64_t ticks = 0;
    for (std::size_t i = 0; i < run.rows.size(); i++) {
        const e2e::Row& row = run.rows[i];
        EXPECT_EQ(row.frame, i + 1);
        // The clock is computed from the frame number with integer division, not by adding a
        // rounded step, so it doesn't drift: frame 1 is at 14 ms, frame 70 at 1000, frame 100 at
        // 1428.
        EXPECT_EQ(row.ms, row.frame * 1000 / 70) << "frame " << row.frame;
        // Ticks may stand still between two frames but not go back. After the loop `ticks` holds
        // the last row's count, which has to be above zero.
        EXPECT_GE(row.ticks, ticks) << "frame " << row.frame;
        ticks = row.ticks;
        EXPECT_TRUE(is_sync_cell(row.sync)) << row.sync;
        EXPECT_TRUE(is_mode_cell(row.mode)) << row.mode;
        EXPECT_TRUE(is_hash_cell(row.hash)) << row.hash;
    }
    EXPECT_GT(ticks, 0u) << "the tick routine never ran";
} // namespace

TEST(Host, RateSetsTheVirtualClock) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--max-frames", "90", "--rate", "60"}));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 90u);
    // At 60 Hz frame 1 is at 16 ms and frame 90 at 1500; at the 70 Hz of the run without --rate,
    // frame 90 would be at 1285.
    for (const e2e::Row& row : run.rows)
        EXPECT_EQ(row.ms, row.frame * 1000 / 60);
}

TEST(Host, IdenticalRunsGiveIdenticalTraces) {
    E2E_REQUIRE_DATA();
    const std::vector<std::string> args = {"--max-frames", "400", "--keys", "300:space"};
    e2e::Run first = e2e::run(e2e::request(args));
    e2e::Run second = e2e::run(e2e::request(args));
    EXPECT_EQ(first.status, 3);
    ASSERT_EQ(first.rows.size(), 400u);
    EXPECT_EQ(first.trace_text, second.trace_text);
    EXPECT_EQ(first.out, second.out);
    // The picture moves: not every frame is the same.
    std::set<std::string> hashes;
    for (const e2e::Row& row : first.rows)
        hashes.insert(row.hash);
    // Without this, a run stuck on one picture would pass the comparison above, since two frozen
    // runs have equal traces as well.
    EXPECT_GT(hashes.size(), 100u);
}

TEST(Host, CaptureWritesExactlyTheChosenFramesAsTraced) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--max-frames", "60"}, "1,50"));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 60u);
    ASSERT_EQ(run.captures.size(), 2u);
    for (uint64_t frame : {1, 50}) {
        ASSERT_TRUE(run.captures.count(frame)) << frame;
        std::optional<e2e::Picture> picture = e2e::read_picture(run.captures[frame]);
        ASSERT_TRUE(picture) << frame;
        // Rows start at frame 1, so frame 50 is at index 49.
        const e2e::Row& row = run.rows[frame - 1];
        std::optional<std::pair<int, int>> size = e2e::mode_size(row.mode);
        ASSERT_TRUE(size) << row.mode;
        EXPECT_EQ(picture->width, size->first) << row.mode;
        EXPECT_EQ(picture->height, size->second) << row.mode;
        // Both are 64-bit hashes as 16 hex digits, the picture's taken over its decoded RGB bytes,
        // so equality ties the PNG to what the trace recorded for that frame.
        EXPECT_EQ(picture->hash, row.hash) << "frame " << frame;
    }
}

TEST(Host, KeyScriptThatRunsOutEndsWithFour) {
    E2E_REQUIRE_DATA();
    // The kit's sound setup screen waits for keys: two are given, then none.
    e2e::Run run = e2e::run(e2e::request({"--sound", "setup", "--keys", "down,5:up"}));
    EXPECT_EQ(run.status, 4) << run.err;
    ASSERT_FALSE(run.rows.empty());
    // The second key is set for frame 5, so the script can't have run out before that frame.
    EXPECT_GE(run.last()->frame, 5u);
    EXPECT_EQ(run.err, "");
}

TEST(Host, StatsPrintFramesAndTime) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--max-frames", "20", "--speed", "max", "--stats"}));
    EXPECT_EQ(run.status, 3);
    const std::size_t at = run.err.find("afterglow: 20 frames in ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // Cuts out what lies between the prefix, which is 24 characters long, and the end of the line.
    // A text such as "0.12 s" then matches; what might follow the " s" is not looked at.
    std::string seconds = run.err.substr(at + 24, run.err.find('\n', at) - at - 24);
    Text t(seconds);
    EXPECT_TRUE(t.digits() && t.literal(".") && t.digits() && t.literal(" s")) << seconds;
    EXPECT_NE(run.err.find("frame time median"), std::string::npos) << run.err;
}

TEST(Host, WavWritesTheSound) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--max-frames", "140", "--wav", "sound.wav"}));
    EXPECT_EQ(run.status, 3) << run.err;
    std::string wav = e2e::read_file(run.folder / "sound.wav");
    // A plain WAV header is 44 bytes, so a larger file holds some sound as well.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
}

TEST(Host, NoWindowWithoutADisplay) {
    E2E_REQUIRE_DATA();
    e2e::RunRequest request = e2e::request({"--max-frames", "5"});
    request.headless = false;
    request.trace = false;
    e2e::Run run = e2e::run(request); // the harness runs without DISPLAY
    EXPECT_EQ(run.status, 2);
    // Only the host's one line, nothing of the video drivers it tried.
    ASSERT_EQ(run.err_lines().size(), 1u) << run.err;
    EXPECT_EQ(run.err_lines().back().rfind("afterglow: no window available", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
}

} // namespace

namespace {

// Asks the shell through its exit status. The name goes into the command as it is, so it has to be
// a plain word; the callers pass literals.
bool have_program(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// ffprobe's answer for one stream entry of a file.
std::string probe(const std::filesystem::path& file, const char* stream, const char* entry) {
    // The output options strip ffprobe's section wrappers and key names, leaving the bare value.
    // Quotes around the path keep one with spaces in one piece.
    std::string command = std::string("ffprobe -v error -select_streams ") + stream +
                          " -show_entries stream=" + entry + " -of default=nw=1:nk=1 '" +
                          file.string() + "'";
    std::string answer;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            answer += buffer;
        pclose(pipe);
    }
    // Drops the line end so callers can compare the answer exactly. A file with no such stream
    // gives an empty string, which is what the gif case expects for its audio codec.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

TEST(Host, VideoHasEveryFrameAndTheSoundOfThatTime) {
    E2E_REQUIRE_DATA();
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    // 210 frames at 70 Hz are 3 s. Frame 105, in the middle, is captured to be compared with the
    // same frame taken out of the video.
    e2e::RunRequest request = e2e::request({"--video", "show.mp4", "--max-frames", "210"}, "105");
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 0) << run.err; // the render asked for is whole
    const std::filesystem::path video = run.folder / "show.mp4";
    ASSERT_TRUE(std::filesystem::exists(video));
    EXPECT_EQ(probe(video, "v:0", "nb_frames"), "210");
    EXPECT_EQ(probe(video, "v:0", "r_frame_rate"), "70/1");
    EXPECT_EQ(probe(video, "v:0", "width"), "640");
    EXPECT_EQ(probe(video, "v:0", "height"), "480");
    // An empty answer turns into 0 here and so fails the check against 3 s below.
    const double picture = std::atof(probe(video, "v:0", "duration").c_str());
    const double sound = std::atof(probe(video, "a:0", "duration").c_str());
    EXPECT_NEAR(picture, 3.0, 1.0 / 70);
    EXPECT_NEAR(sound, picture, 0.020);
    // Only the video, the trace, the capture and the outputs are left.
    for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "show.mp4" || name == "trace.tsv" || name == "shots" ||
                    name == "stdout.txt" || name == "stderr.txt")
            << name;
    }
    // A frame taken out of the video shows what the capture of that frame shows.
    const std::filesystem::path still = run.folder / "shots" / "from-video.png";
    // ffmpeg counts frames from 0, so n = 104 is the show's frame 105. The comma is escaped
    // because a bare one would separate two filters. The still goes into the shots folder only
    // after the run folder's contents have been checked.
    const std::string extract = "ffmpeg -loglevel error -nostdin -y -i '" + video.string() +
                                "' -vf 'select=eq(n\\,104)' -frames:v 1 '" + still.string() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);
    std::optional<e2e::Picture> from_video = e2e::read_picture(still);
    std::optional<e2e::Picture> captured = e2e::read_picture(run.captures[105]);
    ASSERT_TRUE(from_video && captured);
    ASSERT_EQ(from_video->width, 640);
    ASSERT_EQ(from_video->height, 480);
    double difference = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            // Finds the captured pixel that lies at this place of the 640x480 video: with a
            // capture 320 wide, x = 639 reads column 319.
            const int sx = x * captured->width / 640, sy = y * captured->height / 480;
            for (int c = 0; c < 3; c++)
                difference += std::abs(int(from_video->rgb[(y * 640 + x) * 3 + c]) -
                                       int(captured->rgb[(sy * captured->width + sx) * 3 + c]));
        }
    }
    // The mean is over 640 x 480 x 3 = 921600 values. Lossy coding shifts colours a little, so the
    // pictures have to be close and not equal.
    EXPECT_LT(difference / (640.0 * 480 * 3), 6.0) << "mean difference per channel";
    std::filesystem::remove(still);
    // The same run headless without --video gives the same trace.
    e2e::Run plain = e2e::run(e2e::request({"--max-frames", "210"}));
    EXPECT_EQ(plain.trace_text, run.trace_text);
}

// The mixing rate chosen on the kit's sound setup, and the keys that choose
// it (down to the rate line, then left or right from 44100 Hz).
struct ChosenRate {
    int rate;
    const char* keys;
};
// From 44100, each left goes one entry up this table: 32000, 22050, 11025. The slowest rate stays
// first and the fastest last, because the video test below picks entries 0 and 4 as the extremes.
const ChosenRate kChosenRates[] = {{11025, "down,left,left,left,enter"},
                                   {22050, "down,left,left,enter"},
                                   {32000, "down,left,enter"},
                                   {44100, "enter"},
                                   {48000, "down,right,enter"}};

// Reads four bytes, lowest first: 44 AC 00 00 gives 44100. The cast to uint8_t comes first because
// a plain char may be signed, and a negative one would fill the upper bits with ones. The caller
// makes sure that at + 3 lies within the string.
uint32_t le32(const std::string& bytes, std::size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// 700 frames at 70 Hz are 10 s of show: the WAV says the rate played and
// holds 10 s of sound at it, within one frame's worth.
TEST(Host, WavHasTheRateChosenInTheSetup) {
    E2E_REQUIRE_DATA();
    for (const ChosenRate& c : kChosenRates) {
        e2e::Run run = e2e::run(e2e::request(
            {"--sound", "setup", "--keys", c.keys, "--max-frames", "700", "--wav", "sound.wav"}));
        EXPECT_EQ(run.status, 3) << c.rate << ": " << run.err;
        const std::string wav = e2e::read_file(run.folder / "sound.wav");
        ASSERT_GE(wav.size(), 44u) << c.rate;
        EXPECT_EQ(le32(wav, 24), static_cast<uint32_t>(c.rate));
        // Four bytes make one frame of sound: two channels of 16 bits.
        EXPECT_EQ(le32(wav, 28), static_cast<uint32_t>(c.rate) * 4); // bytes a second
        const double frames = (wav.size() - 44) / 4.0;
        // The margin is one refresh of sound, 630 frames at 44100 Hz.
        EXPECT_NEAR(frames, 10.0 * c.rate, c.rate / 70.0) << c.rate;
    }
}

// The video's sound is at the rate played and lasts as long as its picture.
TEST(Host, VideoSoundHasTheRateChosenInTheSetupAndThePictureLength) {
    E2E_REQUIRE_DATA();
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    for (const ChosenRate& c : {kChosenRates[0], kChosenRates[4]}) {
        e2e::RunRequest request = e2e::request(
            {"--sound", "setup", "--keys", c.keys, "--max-frames", "210", "--video", "show.mp4"});
        request.trace = false;
        e2e::Run run = e2e::run(request);
        EXPECT_EQ(run.status, 0) << c.rate << ": " << run.err;
        const std::filesystem::path video = run.folder / "show.mp4";
        ASSERT_TRUE(std::filesystem::exists(video)) << c.rate;
        EXPECT_EQ(probe(video, "a:0", "sample_rate"), std::to_string(c.rate));
        const double picture = std::atof(probe(video, "v:0", "duration").c_str());
        const double sound = std::atof(probe(video, "a:0", "duration").c_str());
        EXPECT_NEAR(picture, 3.0, 1.0 / 70) << c.rate;
        EXPECT_NEAR(sound, picture, 1.0 / 70) << c.rate;
    }
}

TEST(Host, VideoIntoAnUnwritableFolderIsAHostError) {
    if (!have_program("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    expect_host_error(e2e::run(without_data({"--video", "missing/show.mp4"})), "missing/show.mp4");
}

// The extension chooses the container and the codecs; --video-size the size.
struct VideoKind {
    const char* file;
    const char* size; // --video-size, or nullptr for the default
    const char* video_codec;
    const char* audio_codec; // "" for none
    // Kept as text, like the codecs, because it's compared with ffprobe's answer as printed.
    const char* width;
};

TEST(Host, VideoKindFollowsTheExtension) {
    E2E_REQUIRE_DATA();
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    // The gif case has an odd size, 321x241, which the error table shows being refused for webm,
    // so the rule of even sizes must not be applied to every kind.
    for (const VideoKind& kind : {VideoKind{"v.webm", nullptr, "vp9", "opus", "640"},
                                  VideoKind{"v.mkv", "1280x960", "h264", "aac", "1280"},
                                  VideoKind{"v.mov", nullptr, "h264", "aac", "640"},
                                  VideoKind{"v.gif", "321x241", "gif", "", "321"}}) {
        std::vector<std::string> args = {"--video", kind.file, "--max-frames", "70"};
        if (kind.size)
            args.insert(args.end(), {"--video-size", kind.size});
        e2e::RunRequest request = e2e::request(args);
        request.trace = false;
        e2e::Run run = e2e::run(request);
        EXPECT_EQ(run.status, 0) << kind.file << ": " << run.err;
        const std::filesystem::path video = run.folder / kind.file;
        ASSERT_TRUE(std::filesystem::exists(video)) << kind.file;
        EXPECT_EQ(probe(video, "v:0", "codec_name"), kind.video_codec) << kind.file;
        EXPECT_EQ(probe(video, "v:0", "width"), kind.width) << kind.file;
        EXPECT_EQ(probe(video, "a:0", "codec_name"), kind.audio_codec) << kind.file;
        std::size_t files = 0; // the video and the harness's two outputs
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(run.folder))
            files++;
        // The trace is off and no capture is asked for, so the video, stdout.txt and stderr.txt
        // make three; a temporary picture or sound file would be a fourth.
        EXPECT_EQ(files, 3u) << kind.file << ": its parts are left behind";
    }
}

// From --start on, the trace and the sound are those of the unbroken run
// with the same keys: the sound up to --max-frames is the sound up to
// --start followed by that of the part.
TEST(Host, StartWritesWhatTheUnbrokenRunWritesFromThere) {
    E2E_REQUIRE_DATA();
    // The keys all fall before frame 5000, so the part can only match if the stretch it doesn't
    // write was still played with them.
    const std::string keys = "4000:down,4100:down,4200:up";
    e2e::Run whole =
        e2e::run(e2e::request({"--keys", keys, "--max-frames", "6000", "--wav", "s.wav"}));
    RunRequest before_request =
        e2e::request({"--keys", keys, "--max-frames", "5000", "--wav", "s.wav"});
    before_request.trace = false;
    e2e::Run before = e2e::run(before_request);
    e2e::Run part = e2e::run(e2e::request(
        {"--keys", keys, "--start", "5000", "--max-frames", "6000", "--wav", "s.wav"}, "5000"));
    EXPECT_EQ(part.status, 3) << part.err;
    ASSERT_EQ(whole.rows.size(), 6000u);
    // The trace includes the start frame: 5000 to 6000 is 1001 rows.
    ASSERT_EQ(part.rows.size(), 1001u);
    EXPECT_EQ(part.trace_header, whole.trace_header);
    for (std::size_t i = 0; i < part.rows.size(); i++) {
        const e2e::Row& a = part.rows[i];
        // Row 0 of the part is frame 5000, which is at index 4999 of the whole run.
        const e2e::Row& b = whole.rows[4999 + i];
        EXPECT_EQ(std::tie(a.frame, a.ms, a.ticks, a.sync, a.mode, a.hash),
                  std::tie(b.frame, b.ms, b.ticks, b.sync, b.mode, b.hash))
            << "row " << i;
    }
    ASSERT_EQ(part.captures.size(), 1u);
    std::optional<e2e::Picture> first = e2e::read_picture(part.captures[5000]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hash, whole.rows[4999].hash);
    const std::string all = e2e::read_file(whole.folder / "s.wav");
    const std::string head = e2e::read_file(before.folder / "s.wav");
    const std::string tail = e2e::read_file(part.folder / "s.wav");
    ASSERT_GT(head.size(), 44u);
    ASSERT_GT(tail.size(), 44u);
    // Compares only the format fields, bytes 20 to 35. The size fields of the header depend on the
    // length and differ between the files.
    EXPECT_EQ(tail.substr(0, 44).substr(20, 16), all.substr(20, 16)) << "the format";
    // The sound, unlike the trace, doesn't repeat the start frame, so the two lengths add up with
    // no overlap.
    EXPECT_EQ(head.size() - 44 + tail.size() - 44, all.size() - 44);
    // A plain truth check, as EXPECT_EQ would print both sound tracks when they differ.
    EXPECT_TRUE(all.substr(44) == head.substr(44) + tail.substr(44)) << "the sound differs";
}

// A video from --start S holds the frames after S to --max-frames M, each
// with its own sound: M - S frames, and M - S refreshes of sound.
TEST(Host, VideoFromStartHoldsThePart) {
    E2E_REQUIRE_DATA();
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
        GTEST_SKIP() << "no ffmpeg (Debian package ffmpeg)";
    e2e::RunRequest request =
        e2e::request({"--video", "part.mp4", "--start", "4000", "--max-frames", "4140"});
    e2e::Run run = e2e::run(request);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.rows.size(), 141u); // the trace from S on, S included
    const std::filesystem::path video = run.folder / "part.mp4";
    // One less than the trace rows: the video begins with the frame after --start.
    EXPECT_EQ(probe(video, "v:0", "nb_frames"), "140");
    const double picture = std::atof(probe(video, "v:0", "duration").c_str());
    const double sound = std::atof(probe(video, "a:0", "duration").c_str());
    EXPECT_NEAR(sound, picture, 0.030);
}

// The host's volume lies over the show's own: each sample of the sound at
// --volume 50 is the full one halved, --mute silences it all.
TEST(Host, VolumeAndMuteScaleTheSound) {
    E2E_REQUIRE_DATA();
    // Plays the same 700 frames with the given options and returns the samples, left and right
    // interleaved, without the header.
    auto sound = [](std::vector<std::string> args) {
        args.insert(args.end(), {"--max-frames", "700", "--wav", "s.wav"});
        e2e::RunRequest request = e2e::request(args);
        request.trace = false;
        e2e::Run run = e2e::run(request);
        EXPECT_EQ(run.status, 3) << run.err;
        const std::string wav = e2e::read_file(run.folder / "s.wav");
        // Taking off at most the file's own size keeps the unsigned subtraction from wrapping: a
        // missing or cut-off file gives no samples instead of a huge count.
        std::vector<int16_t> samples((wav.size() - std::min<std::size_t>(wav.size(), 44)) / 2);
        if (!samples.empty())
            std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
        return samples;
    };
    const std::vector<int16_t> full = sound({}), half = sound({"--volume", "50"}),
                               muted = sound({"--mute"});
    // The loop below indexes all three by the length of `full`, so unequal lengths have to stop
    // the test here.
    ASSERT_EQ(half.size(), full.size());
    ASSERT_EQ(muted.size(), full.size());
    std::size_t loud = 0;
    for (std::size_t i = 0; i < full.size(); i++) {
        // Half volume is 128 of 256, and the division rounds toward zero: -3 becomes -1, where an
        // arithmetic shift would give -2.
        EXPECT_EQ(half[i], full[i] * 128 / 256) << "sample " << i;
        EXPECT_EQ(muted[i], 0) << "sample " << i;
        loud += full[i] != 0;
        // Stops at the first wrong sample, which would otherwise be followed by a failure for
        // nearly every later one.
        if (half[i] != full[i] * 128 / 256 || muted[i] != 0)
            break;
    }
    // Silence would pass both checks above, so at least a quarter of the full run's samples must
    // be non-zero.
    EXPECT_GT(loud, full.size() / 4) << "the music plays";
}

} // namespace
