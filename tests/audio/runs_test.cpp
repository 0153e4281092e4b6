// runs_test.cpp: the afterglow binary, headless, on the music's failure
// paths and on a data folder whose module is a fixture with known syncs:
// exit status, console output, and the trace's tick and sync columns.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../kit/kit_fixture.h"

namespace {

using namespace kit_test;

// What one run of the binary left behind: its exit status, its standard output and the trace, one
// Row per frame. A status of -1 means that it could not be started or did not exit by itself.
struct Result {
    int status = -1;
    std::string out;
    struct Row {
        uint64_t frame = 0, ticks = 0;
        std::string sync;
    };
    std::vector<Row> rows;
};

// The trace is written into the data folder, so it goes away with the TempDir. Standard error is
// dropped, which leaves only standard output to compare.
Result run(const TempDir& data, const std::string& options) {
    const std::filesystem::path trace = data.path() / "trace.tsv";
    const std::string command =
        std::string(AFTERGLOW_BINARY) + " --headless --speed max --card default --data '" +
        data.path().string() + "' --trace '" + trace.string() + "' " + options + " 2>/dev/null";
    Result r;
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return r;
    char buffer[4096];
    std::size_t got;
    // Reads to the end of the pipe before pclose. A child with more output than the pipe holds
    // would otherwise block while pclose waits for it.
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        r.out.append(buffer, got);
    const int raw = pclose(out);
    // A death by signal becomes -1, so it cannot be taken for one of the show's own exit codes.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(trace);
    std::string line;
    // Drops the column titles. If the run ended before writing a trace, both reads fail and rows
    // stays empty.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // The first four tab-separated columns are read in order. ms is read only to get past it,
        // and later columns are ignored.
        std::string frame, ms, ticks, sync;
        std::getline(fields, frame, '\t');
        std::getline(fields, ms, '\t');
        std::getline(fields, ticks, '\t');
        std::getline(fields, sync, '\t');
        r.rows.push_back({std::stoull(frame), std::stoull(ticks), sync});
    }
    return r;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(MusicRuns, ModuleFailuresPrintTheKitsMessageAndExitOne) {
    const std::vector<uint8_t> good = xm::write_xm(base_module(2));
    struct Case {
        const char* what;
        // A std::function, because the "truncated" case captures the good module's bytes.
        std::function<void(const TempDir&)> make;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"missing", [](const TempDir&) {}, "MIDAS error: Module file not found: dnb7.xm\n"},
        {"empty", [](const TempDir& d) { d.write("dnb7.xm", {}); },
         "MIDAS error: Module file is empty: dnb7.xm\n"},
        {"not a module",
         [](const TempDir& d) { d.write("dnb7.xm", std::vector<uint8_t>(600, 'M')); },
         "MIDAS error: Not an XM module: dnb7.xm\n"},
        {"truncated",
         [&](const TempDir& d) {
             // Cutting just the last 10 bytes leaves the header whole, so the module is recognised
             // and fails as truncated, not as another format.
             d.write("dnb7.xm", std::vector<uint8_t>(good.begin(), good.end() - 10));
         },
         "MIDAS error: Truncated module file: dnb7.xm\n"},
        {"unreadable",
         [](const TempDir& d) { std::filesystem::create_directory(d.path() / "dnb7.xm"); },
         "MIDAS error: Unable to read module file: dnb7.xm\n"},
    };
    for (const Case& c : cases) {
        TempDir data;
        c.make(data);
        const Result r = run(data, "--sound none");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

TEST(MusicRuns, EscInTheSoundSetupExitsOneAndPrintsNothing) {
    TempDir data;
    // The module is valid, so the status 1 can only come from the key.
    data.write("dnb7.xm", xm::write_xm(base_module(1)));
    const Result r = run(data, "--sound setup --keys esc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST(MusicRuns, TheSoundSetupComesBeforeTheModuleIsRead) {
    TempDir data; // no module: accepting the setup leads to the load failure
    const Result r = run(data, "--sound setup --keys enter");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "MIDAS error: Module file not found: dnb7.xm\n");
}

// The generated data with the module replaced by a fixture: syncs at known
// rows arrive at the frames their rows are heard, and the ticks keep pace.
class FixtureShow : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FixtureShow, SyncsAndTicksKeepTime) {
    const std::filesystem::path generated = AFTERGLOW_DATA_DIR;
    if (!std::filesystem::exists(generated / "dnb7.xm"))
        GTEST_SKIP() << "no generated data folder";
    TempDir data;
    for (const auto& entry : std::filesystem::directory_iterator(generated))
        if (entry.is_regular_file())
            data.write(entry.path().filename().string(), file_bytes(entry.path()));
    xm::Module m = base_module(1, 16, 2, 6, 125);
    put_sync(m, 0, 4, 1, 0xE1); // commands no act knows: they only pass through
    put_sync(m, 0, 9, 1, 0xE2);
    // Written after the copy loop, so that the fixture replaces the generated module of the same
    // name.
    data.write("dnb7.xm", xm::write_xm(m));
    const uint32_t rate = GetParam();
    // The parameter is in millihertz but the option takes hertz: 70000 becomes 70.
    const Result r =
        run(data, "--sound none --rate " + std::to_string(rate / 1000) + " --max-frames 400");
    // Status 3 is the ending by the frame limit, and the trace must then hold one row for each of
    // the 400 frames.
    ASSERT_EQ(r.status, 3) << r.out;
    ASSERT_EQ(r.rows.size(), 400u);
    // Frames before the music starts have a tick count of 0. The first nonzero row is one boundary
    // after the start, so ticks can be checked as frame - start.
    std::size_t first = 0;
    while (first < r.rows.size() && r.rows[first].ticks == 0)
        ++first;
    ASSERT_LT(first, r.rows.size());
    const uint64_t start = r.rows[first].frame - 1; // the boundary before the music starts
    // Outside this range the tick runs at 70 a second and no longer once per frame.
    const bool measurable = rate >= 35000 && rate <= 250000;
    // The 16-row song loops every 96 ticks, or 1.92 s. Eight passes last 15.36 s, about 460 frames
    // at 30 Hz, so they cover the 400 frames at every rate used here.
    std::vector<std::pair<uint64_t, std::string>> want;
    for (uint64_t pass = 0; pass < 8; ++pass)
        for (auto [row, text] : {std::pair<uint64_t, const char*>{4, "e1"}, {9, "e2"}}) {
            // Row 4 of the second pass, for example, is row 20 of the song, tick 120, 2.4 s in:
            // about frame 168 at 70 Hz.
            const uint64_t frame =
                start + boundary_of_frame(row_start_frame((pass * 16 + row) * 6, 125), rate);
            if (frame <= 400)
                want.push_back({frame, text});
        }
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const Result::Row& row : r.rows) {
        if (row.frame > start) {
            const uint64_t n = row.frame - start;
            // The division rounds down, as whole ticks do: at 30 Hz frame 1 has 2 ticks and frame
            // 90 has 210.
            ASSERT_EQ(row.ticks, measurable ? n : n * 70000 / rate) << "frame " << row.frame;
        }
        if (row.sync != "-")
            got.push_back({row.frame, row.sync});
    }
    EXPECT_EQ(got, want);
}

// 70 and 60 Hz cover the tick that follows the display, and 30 Hz covers the fixed fallback.
INSTANTIATE_TEST_SUITE_P(Rates, FixtureShow, ::testing::Values(70000u, 60000u, 30000u));

} // namespace
