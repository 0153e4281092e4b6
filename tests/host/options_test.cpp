// Tests of the host option parser.
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "host/options.h"
#include "tests/host/failure.h"

namespace {

// The options parsed, or the one-line message parsing failed with.
struct Parsed {
    // Keeps its defaults when parsing throws, since the assignment is then never reached; read it
    // only after checking that error is empty.
    host::Options options;
    std::string error;
};

// Only host::Error becomes a message here. An exception of another type passes through and fails
// the test that called this.
Parsed parse_options(const std::vector<std::string>& args) {
    Parsed r;
    r.error = host_test::failure([&] { r.options = host::parse_options(args); });
    return r;
}

TEST(Options, DefaultsWithoutArguments) {
    Parsed r = parse_options({});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.card, "default");
    EXPECT_FALSE(r.options.headless);
    // Rates are whole thousandths of a hertz, so 70000 is 70 Hz. rate_given tells this default
    // apart from a rate the user asked for.
    EXPECT_EQ(r.options.rate_millihz, 70000u);
    EXPECT_FALSE(r.options.rate_given);
    EXPECT_EQ(r.options.speed, host::Speed::Display);
    EXPECT_EQ(r.options.sound, host::Sound::Auto);
    // Zero can only mean that no limit was given, because "--max-frames 0" is refused.
    EXPECT_EQ(r.options.max_frames, 0u);
    // Unset differs from zero: "0" is a valid number of megabytes, so the absence of the option
    // needs an optional.
    EXPECT_FALSE(r.options.memory_bytes.has_value());
    EXPECT_TRUE(r.options.keys.keys().empty());
}

TEST(Options, EveryValuedOptionInBothSpellings) {
    // The same values go through "--name value" and "--name=value", and both have to fill the
    // options alike.
    for (bool joined : {false, true}) {
        std::vector<std::pair<std::string, std::string>> given = {
            {"--data", "d"},       {"--card", "wide"},
            {"--sound", "setup"},  {"--memory", "1.5"},
            {"--rate", "59.94"},   {"--speed", "max"},
            {"--keys", "a,3:esc"}, {"--max-frames", "100"},
            {"--capture", "out"},  {"--capture-frames", "1,50"},
            {"--wav", "s.wav"},    {"--trace", "t.tsv"},
            {"--config", "c.conf"}};
        // These two take no value, so they stay out of the pairs. --headless is also needed here,
        // because --wav is refused without it.
        std::vector<std::string> args = {"--headless", "--stats"};
        for (const auto& [name, value] : given) {
            if (joined) {
                args.push_back(name + "=" + value);
            } else {
                args.push_back(name);
                args.push_back(value);
            }
        }
        Parsed r = parse_options(args);
        ASSERT_EQ(r.error, "") << (joined ? "joined" : "separate");
        const host::Options& o = r.options;
        EXPECT_EQ(o.data_dir, "d");
        EXPECT_EQ(o.card, "wide");
        EXPECT_EQ(o.sound, host::Sound::Setup);
        // Megabytes are binary: 1.5 * 1048576 = 1572864.
        EXPECT_EQ(o.memory_bytes, std::optional<uint64_t>(1572864));
        // 59.94 Hz is kept as 59940 thousandths, so no fraction is lost.
        EXPECT_EQ(o.rate_millihz, 59940u);
        EXPECT_TRUE(o.rate_given);
        EXPECT_EQ(o.speed, host::Speed::Max);
        // One key typed ahead and one for frame 3; keys() holds both kinds.
        EXPECT_EQ(o.keys.keys().size(), 2u);
        EXPECT_EQ(o.max_frames, 100u);
        EXPECT_EQ(o.capture_dir, "out");
        // Naming frames clears the all flag, which is set when --capture is given alone.
        EXPECT_FALSE(o.capture_frames.all);
        EXPECT_TRUE(o.capture_frames.contains(50));
        EXPECT_FALSE(o.capture_frames.contains(2));
        EXPECT_EQ(o.wav_path, "s.wav");
        EXPECT_EQ(o.trace_path, "t.tsv");
        EXPECT_EQ(o.config_path, "c.conf");
        EXPECT_TRUE(o.headless && o.stats);
    }
}

TEST(Options, WindowOptionsInBothSpellings) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--scale", "2", "--fullscreen", "--integer-scale"},
          std::vector<std::string>{"--scale=2", "--fullscreen", "--integer-scale"}}) {
        // These options need a window, so --headless is left out; together they would be refused.
        Parsed r = parse_options(args);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.options.scale, 2);
        EXPECT_TRUE(r.options.fullscreen && r.options.integer_scale && !r.options.headless);
    }
}

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(parse_options({"--help"}).options.help);
    EXPECT_TRUE(parse_options({"-h"}).options.help);
    EXPECT_TRUE(parse_options({"--version"}).options.version);
    EXPECT_NE(host::usage_text().find("--capture-frames"), std::string::npos);
}

TEST(Options, CaptureWithoutFramesTakesEveryFrame) {
    // Without a list the set has its all flag on, so contains() answers true even for a frame far
    // beyond a usual run.
    Parsed r = parse_options({"--capture", "out"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.capture_frames.all);
    EXPECT_TRUE(r.options.capture_frames.contains(123456));
}

// One command line that has to be refused, with a piece of text its message has to contain.
struct BadCase {
    std::vector<std::string> args;
    std::string mentions; // the error names this
};

class BadOptions : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, GiveOneLineNamingTheProblem) {
    Parsed r = parse_options(GetParam().args);
    // Stops here when the arguments were accepted, as there is no message to search.
    ASSERT_NE(r.error, "");
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    EXPECT_NE(r.error.find(GetParam().mentions), std::string::npos) << r.error;
}

// A word that starts with "--" is never taken as a value: in "--card --sound none" it is --card
// that lacks one. Switches refuse a value, as "--headless=yes" shows, and "--trace=" counts as
// missing its value. Other rows refuse options that are fine alone but clash: a window option with
// --headless or --video, or a start of 20 beyond a limit of 10. Rows with a longer text pin the
// wording of the message, so changing a message means changing its row.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    testing::Values(
        BadCase{{"--nonsense"}, "--nonsense"}, BadCase{{"headless"}, "headless"},
        BadCase{{"--card"}, "--card"}, BadCase{{"--sound", "loud"}, "--sound"},
        BadCase{{"--memory", "-1"}, "--memory"}, BadCase{{"--memory", "5000"}, "--memory"},
        BadCase{{"--memory", "1e3"}, "--memory"}, BadCase{{"--rate", "0"}, "--rate"},
        BadCase{{"--rate", "70hz"}, "--rate"}, BadCase{{"--rate", "1001"}, "--rate"},
        BadCase{{"--speed", "fast"}, "--speed"}, BadCase{{"--max-frames", "0"}, "--max-frames"},
        BadCase{{"--max-frames", "-5"}, "--max-frames"},
        BadCase{{"--max-frames", "12x"}, "--max-frames"}, BadCase{{"--keys", "a,,b"}, "--keys"},
        BadCase{{"--keys", "wibble"}, "wibble"}, BadCase{{"--keys", "0:a"}, "0:a"},
        BadCase{{"--capture-frames", "1,2"}, "--capture"},
        BadCase{{"--capture", "d", "--capture-frames", "0"}, "--capture-frames"},
        BadCase{{"--capture", "d", "--capture-frames", "5-3"}, "--capture-frames"},
        BadCase{{"--wav", "s.wav"}, "--headless"}, BadCase{{"--scale", "0"}, "--scale"},
        BadCase{{"--headless=yes"}, "--headless"}, BadCase{{"--trace="}, "--trace"},
        BadCase{{"--card", "--sound", "none"}, "--card needs a value"},
        BadCase{{"--trace", "--headless"}, "--trace needs a value"},
        BadCase{{"--headless", "--fullscreen"}, "--fullscreen"},
        BadCase{{"--headless", "--scale", "2"}, "--scale"},
        BadCase{{"--integer-scale", "--video", "v.mp4"}, "--integer-scale"},
        BadCase{{"--config", "a", "--no-config"}, "--no-config"},
        BadCase{{"--no-config=1"}, "--no-config"},
        BadCase{{"--headless", "--start", "-1"}, "--start"},
        BadCase{{"--headless", "--start", "20", "--max-frames", "10"}, "beyond --max-frames"},
        BadCase{{"--video-size", "640x480"}, "--video-size needs --video"},
        BadCase{{"--video", "v.avi"}, ".mp4, .mkv, .mov, .webm or .gif"},
        BadCase{{"--video", "v.mp4", "--video-size", "640x479"}, "even"},
        BadCase{{"--volume", "101"}, "--volume"}, BadCase{{"--volume", "-3"}, "--volume"},
        BadCase{{"--headless", "--scale", "2"},
                "--scale only applies to a window; leave it out of a headless run"},
        BadCase{{"--headless", "--fullscreen", "--integer-scale"},
                "--fullscreen, --integer-scale only apply to a window; leave them out"},
        BadCase{{"--card", "/"}, "--card / is a folder: give a card name or a .card file"},
        BadCase{{"--keys", "a,10:"}, "no key after the frame in \"10:\""},
        BadCase{{"--headless", "--capture", "c", "--capture-frames", "50000", "--max-frames", "10"},
                "--capture-frames names no frame from 1 to --max-frames 10"},
        BadCase{{"--headless", "--capture", "c", "--capture-frames", "5-9", "--start", "20"},
                "--capture-frames names no frame from 20"}));

// Frames partly within the run are captured as far as the run goes.
TEST(Options, CaptureFramesPartlyWithinTheRun) {
    // Frame 5 lies within 1 to 10, which is enough; 50000 is out of reach but raises no error.
    // With 50000 alone the same command line is refused.
    EXPECT_EQ(parse_options({"--headless", "--capture", "c", "--capture-frames", "5,50000",
                             "--max-frames", "10"})
                  .error,
              "");
    // The run covers frames 20 to 25, so of 5-30 only that part overlaps, and this is accepted.
    // The range 5-9 with the same start is refused.
    EXPECT_EQ(parse_options({"--headless", "--capture", "c", "--capture-frames", "5-30", "--start",
                             "20", "--max-frames", "25"})
                  .error,
              "");
}

TEST(Options, StartVolumeAndVideoSize) {
    // Each value sits on an edge. The ending is matched whatever its case, and a GIF may have odd
    // sides where an MP4 may not. A start equal to --max-frames is still allowed, and volume 0 is
    // a valid level, kept apart from --mute.
    Parsed r = parse_options({"--video", "v.GIF", "--video-size", "321x241", "--start", "10",
                              "--max-frames", "10", "--volume", "0", "--mute"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.start, 10u);
    EXPECT_EQ(r.options.video_width, 321);
    EXPECT_EQ(r.options.video_height, 241);
    EXPECT_EQ(r.options.volume, 0u);
    EXPECT_TRUE(r.options.mute);
}

TEST(FrameList, NumbersAndRanges) {
    // A range includes both its ends, so 100-102 stands for three frames.
    std::optional<host::FrameSet> set = host::parse_frame_list("1,50,100-102");
    ASSERT_TRUE(set);
    for (uint64_t f : {1, 50, 100, 101, 102})
        EXPECT_TRUE(set->contains(f)) << f;
    // These are the neighbours of each listed number and range, which would show a bound that is
    // off by one, and 0, which is no frame.
    for (uint64_t f : {0, 2, 49, 51, 99, 103})
        EXPECT_FALSE(set->contains(f)) << f;
}

TEST(FrameList, Malformed) {
    // Frames count from 1, so "0" is refused. So are an open range, a range that runs backwards,
    // an empty item at either end and a number with a sign. The parser reports these with an empty
    // optional and not by throwing.
    for (const char* text : {"", ",", "1,", ",1", "0", "a", "1-", "-1", "3-2", "1.5", "+4"})
        EXPECT_FALSE(host::parse_frame_list(text)) << text;
}

TEST(Numbers, RateAndMegabytes) {
    EXPECT_EQ(host::parse_rate("70"), std::optional<uint32_t>(70000));
    // Three decimals fit exactly: 70.086 Hz is 70086 thousandths.
    EXPECT_EQ(host::parse_rate("70.086"), std::optional<uint32_t>(70086));
    EXPECT_EQ(host::parse_rate("1"), std::optional<uint32_t>(1000));
    EXPECT_FALSE(host::parse_rate("."));
    // Below the lowest rate accepted: "1" passes as 1000 and "0.5" does not.
    EXPECT_FALSE(host::parse_rate("0.5"));
    // Zero is a real answer here, not a failure, so callers have to test the optional and not the
    // number.
    EXPECT_EQ(host::parse_megabytes("0"), std::optional<uint64_t>(0));
    // A quarter of 1048576 bytes is 262144.
    EXPECT_EQ(host::parse_megabytes("0.25"), std::optional<uint64_t>(262144));
    EXPECT_EQ(host::parse_megabytes("32"), std::optional<uint64_t>(32ull << 20));
    EXPECT_FALSE(host::parse_megabytes("1..2"));
}

} // namespace

namespace {

TEST(Options, VideoImpliesHeadless) {
    // --wav is refused without --headless, so its being accepted here shows that --video turns
    // headless on before that check is made.
    Parsed r = parse_options({"--video", "show.mp4", "--wav", "s.wav"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.video_path, "show.mp4");
    EXPECT_TRUE(r.options.headless);
    // An empty path is an error, not a way to switch the video off.
    EXPECT_NE(parse_options({"--video="}).error, "");
}

} // namespace

namespace {

TEST(Options, IntegerScale) {
    EXPECT_FALSE(parse_options({}).options.integer_scale);
    EXPECT_TRUE(parse_options({"--integer-scale"}).options.integer_scale);
}

} // namespace

namespace {

TEST(Help, EveryLineWithinEightyColumns) {
    // The limit holds with a list of names passed in as well as for the fixed text. size() counts
    // bytes, so a character outside ASCII would count for more than one column.
    std::istringstream help(
        host::usage_text({"crowded", "default", "nolfb", "novesa", "vgaonly", "wide"}));
    for (std::string line; std::getline(help, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// The README's option tables list every option of the table that makes
// --help and the man page, each with its value word, and no other.
TEST(Help, TheReadmeTablesFollowTheOptionTable) {
    // The macro has to be a string literal, as it is joined to the path at compile time.
    std::ifstream readme(AFTERGLOW_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme) << "README.md not found";
    std::set<std::string> listed;
    for (std::string line; std::getline(readme, line);) {
        // rfind with position 0 looks only at the start of the line, so headings, rules and prose
        // are passed over.
        if (line.rfind("| `--", 0) != 0)
            continue;
        // The first cell: one or more `--option VALUE` spans, "\|" for "|".
        std::string cell = line.substr(2, line.find(" | ") - 2);
        // Steps from one opening backtick to the next by way of the closing one. In "`--a X`,
        // `--b`" the spans open at 0 and 9, with the first closed at 6. This relies on the
        // backticks in a cell coming in pairs.
        for (std::size_t open = cell.find('`'); open != std::string::npos;
             open = cell.find('`', cell.find('`', open + 1) + 1)) {
            // The text between the two backticks: open at 0 and close at 6 give the 5 characters
            // "--a X".
            std::string span = cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
            // Removes only the backslash, so "a\|b" becomes "a|b", the form in which the option
            // table has its value words.
            for (std::size_t bar; (bar = span.find("\\|")) != std::string::npos;)
                span.erase(bar, 1);
            // A set, so an option that has rows in two tables counts once.
            listed.insert(span);
        }
    }
    std::set<std::string> table;
    for (const std::string& name : host::option_names()) {
        const std::string word = host::option_value_word(name);
        // A switch has an empty value word and is entered by name alone, without a trailing space
        // that would keep it from matching its span.
        table.insert(word.empty() ? name : name + " " + word);
    }
    // Compared in both directions, as either side can have an option the other lacks. EXPECT goes
    // on after a mismatch, so one run names every difference.
    for (const std::string& option : table)
        EXPECT_TRUE(listed.count(option)) << "README.md lacks a row for `" << option << "`";
    for (const std::string& option : listed)
        EXPECT_TRUE(table.count(option))
            << "README.md lists `" << option << "`, which --help does not have (so)";
}

} // namespace
