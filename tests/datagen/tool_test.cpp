// tool_test.cpp: afterglow-data as a user runs it: generate, check, export and
// import, with damaged folders and files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "datagen/datagen.h"

namespace {

namespace fs = std::filesystem;
using datagen::Bytes;

// The status is the tool's exit code, or -1 when the pipe could not be opened or the process did
// not exit normally.
struct ToolRun {
    int status;
    std::string output;
};

// Runs the tool with `args`, standard output and error together.
ToolRun run_tool(const std::string& args) {
    // The quotes keep a tool path with spaces in one piece for the shell. The arguments go in as
    // they are, so callers put quotes around their own paths.
    const std::string command = std::string("'") + AFTERGLOW_DATA_TOOL + "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, ""};
    std::string output;
    char buffer[512];
    // A line longer than 511 characters arrives in several pieces, and appending them joins it
    // again.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code, and WEXITSTATUS has a meaning only when
    // WIFEXITED holds.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Each test works in a temporary folder named after itself, so tests of different names do not
// disturb each other's files.
class Tool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("datagen_tool_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An interrupted run may have left its folder behind. Removing a folder that does not
        // exist is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Counts newline characters, so "a\nb" gives 1: a last line without its newline is not counted.
int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST_F(Tool, GenerateMakesAFolderThatChecksClean) {
    const ToolRun gen = run_tool("generate '" + path("data") + "'");
    ASSERT_EQ(gen.status, 0) << gen.output;
    for (const datagen::DataFile& f : datagen::DATA_FILES)
        EXPECT_TRUE(fs::exists(dir_ / "data" / f.name)) << f.name;
    const ToolRun check = run_tool("check '" + path("data") + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(count_lines(check.output), 1);
}

TEST_F(Tool, CheckListsOneLinePerProblemAndFails) {
    ASSERT_EQ(run_tool("generate '" + path("data") + "'").status, 0);
    // One file is deleted and another gets a wrong size, so the two lines expected below come from
    // two different kinds of problem.
    fs::remove(dir_ / "data" / "mtun2.raw");
    fs::resize_file(dir_ / "data" / "rom1474.raw", 7000);
    const ToolRun check = run_tool("check '" + path("data") + "'");
    EXPECT_NE(check.status, 0);
    EXPECT_EQ(count_lines(check.output), 2) << check.output;
    EXPECT_NE(check.output.find("mtun2.raw: missing"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("rom1474.raw: 7000 bytes"), std::string::npos) << check.output;
}

TEST_F(Tool, ExportThenImportRoundTrips) {
    ASSERT_EQ(run_tool("generate '" + path("data") + "'").status, 0);
    ASSERT_EQ(run_tool("export '" + path("png") + "' '" + path("data") + "'").status, 0);
    // Each file goes from data/NAME.raw through png/NAME.png to NAME.raw in the test's folder, and
    // must come back byte for byte.
    for (const char* name : {"kv9lo3", "f2_842", "mtun1", "blue"}) {
        const std::string out = path(std::string(name) + ".raw");
        const ToolRun r =
            run_tool("import '" + path("png/" + std::string(name) + ".png") + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(datagen::read_file(out) ==
                    datagen::read_file(path("data/" + std::string(name) + ".raw")))
            << name;
    }
}

TEST_F(Tool, ImportOfABadFileSaysWhyAndWritesNothing) {
    { std::ofstream(path("bad.png")) << "not a png at all"; }
    // The output name is one the tool accepts, so the failure must come from the picture's
    // contents.
    const std::string out = path("kv9lo3.raw");
    const ToolRun r = run_tool("import '" + path("bad.png") + "' '" + out + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(count_lines(r.output), 1) << r.output;
    EXPECT_NE(r.output.find("bad.png"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));

    // The picture is still the bad one, yet the message must be about the output name.
    const ToolRun unknown =
        run_tool("import '" + path("bad.png") + "' '" + path("other.raw") + "'");
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.output.find("other.raw is not one of"), std::string::npos) << unknown.output;
}

TEST_F(Tool, UsageOnWrongArguments) {
    const ToolRun r = run_tool("frobnicate");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage:"), std::string::npos);
}

} // namespace
