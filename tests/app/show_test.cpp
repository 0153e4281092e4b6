// show_test.cpp: whole runs of the show, headless, on each shipped card
// profile: the exit status, the console output and the trace's mode column.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run leaves for a test to check. The status stays -1 when the command cannot be started
// or does not exit normally, so it matches none of the statuses expected here.
struct ShowRun {
    int status = -1;
    std::string console;            // the show's standard output
    std::vector<std::string> modes; // the trace's mode column, frame by frame
};

// The process id in the directory name keeps test processes that run side by side out of each
// other's traces. The directory is made on demand, and one that exists already is accepted.
std::filesystem::path scratch(const std::string& name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("afterglow-show-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Runs the show headless with these host options; a run that does not end by
// itself is stopped at frame 20000 (status 3).
ShowRun run_show(const std::string& options) {
    // The trace is named after the running test, so this works only inside a test body. Names of
    // parameterised tests contain slashes, which become underscores below to keep the file
    // directly in the scratch directory.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".tsv";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path trace = scratch(name);
    // The shell splits this line into words, so one options string can carry several switches.
    // Standard error is dropped, which leaves only standard output in the console text.
    std::string command = std::string(AFTERGLOW_BINARY) + " --headless --speed max --sound none" +
                          " --data " + AFTERGLOW_DATA_DIR + " --max-frames 20000 --trace " +
                          trace.string() + " " + options + " 2>/dev/null";
    ShowRun run;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return run;
    char buffer[4096];
    size_t got;
    // Read to the end of the output before pclose, so that the show is not cut off while still
    // writing. Appending by count keeps any zero bytes.
    while ((got = fread(buffer, 1, sizeof buffer, out)) > 0)
        run.console.append(buffer, got);
    int raw = pclose(out);
    // pclose gives a wait status, not an exit code; a run killed by a signal becomes -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(trace);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        // The empty body is intended: each pass overwrites the field, so after five passes it
        // holds the fifth column.
        for (int i = 0; i < 5 && std::getline(fields, field, '\t'); i++) {
        }
        run.modes.push_back(field);
    }
    // With an error code these removals do not throw, so a trace that was never written, or a
    // directory still holding another trace, does not fail the test.
    std::error_code ignored;
    std::filesystem::remove(trace, ignored);
    std::filesystem::remove(trace.parent_path(), ignored); // once it is empty
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Drops order and repeats, so tests can ask which modes occurred without depending on frame
// counts.
std::set<std::string> distinct(const std::vector<std::string>& modes) {
    return {modes.begin(), modes.end()};
}

TEST(Show, DefaultCardTakes320By240By32WithoutTheSetupScreen) {
    ShowRun run = run_show("--card default --keys esc");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.console, "\nbefore LockLinearMemory ")) << run.console;
    EXPECT_TRUE(contains(run.console, "\nafter LockLinearMemory")) << run.console;
    EXPECT_FALSE(contains(run.console, "Aaaarrrgggghhh"));
    // Only asks that the mode occurs; other modes may appear in the trace too.
    EXPECT_TRUE(distinct(run.modes).count("vbe:0x0121:320x240x32")) << run.modes.size();
}

struct Entry {
    int downs;        // the entry's place in the nolfb list, the VGA entry being 0
    const char* mode; // the trace's name of its mode
};

class SetupChoice : public ::testing::TestWithParam<Entry> {};

TEST_P(SetupChoice, KeyScriptSetsThatEntrysMode) {
    // Two downs, for example, give "down,down,enter,esc": move, choose, then leave the show.
    std::string options = "--card nolfb --keys ";
    for (int i = 0; i < GetParam().downs; i++)
        options += "down,";
    ShowRun run = run_show(options + "enter,esc");
    EXPECT_EQ(run.status, 0);
    // Equality is stricter than a count: a single frame traced in another mode fails the test.
    EXPECT_EQ(distinct(run.modes), (std::set<std::string>{GetParam().mode}));
}

INSTANTIATE_TEST_SUITE_P(Nolfb, SetupChoice,
                         ::testing::Values(Entry{0, "13h"}, Entry{2, "vbe:0x0131:320x240x8"},
                                           Entry{6, "vbe:0x0133:320x240x16"},
                                           Entry{10, "vbe:0x0135:320x240x24"},
                                           Entry{14, "vbe:0x0137:640x480x32"}));

TEST(Show, EscOnTheSetupScreenEndsTheShowWithStatusOne) {
    ShowRun run = run_show("--card wide --keys esc");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.console, "\nAaaarrrgggghhh...ESC !!!!!\n")) << run.console;
    // Checks each traced frame, and passes too when the trace has none.
    for (const std::string& mode : run.modes)
        EXPECT_EQ(mode, "text");
}

TEST(Show, CrowdedCardEndsWithTheOverflowMessageAndStatusZero) {
    ShowRun run = run_show("--card crowded");
    EXPECT_EQ(run.status, 0);
    std::string tail = "\nError..more than 100 modes";
    // Must stop the test here: with a shorter console the unsigned subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(run.console.size(), tail.size());
    EXPECT_EQ(run.console.substr(run.console.size() - tail.size()), tail);
}

TEST(Show, VgaOnlyCardOffersTheVgaEntry) {
    ShowRun run = run_show("--card vgaonly --keys enter,esc");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(distinct(run.modes).count("13h"));
}

TEST(Show, NoHeapForTheTextLayerEndsBeforeTheActs) {
    ShowRun run = run_show("--card default --memory 0.1");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.console, "\nNot enough memory for the text layer")) << run.console;
    // The default card's full run prints this word, so its absence shows that the show ended
    // earlier.
    EXPECT_FALSE(contains(run.console, "LockLinearMemory"));
    for (const std::string& mode : run.modes)
        EXPECT_EQ(mode, "text");
}

TEST(Show, NoHeapForTheBackBufferEndsBeforeTheActs) {
    ShowRun run = run_show(std::string("--card default --memory ") + AFTERGLOW_BACKLESS_MB);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.console, "\nNot enough memory for the back buffer")) << run.console;
    for (const std::string& mode : run.modes)
        EXPECT_EQ(mode, "text");
}

} // namespace
