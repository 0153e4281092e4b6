// trace_test.cpp: whole headless runs of the show on the generated data,
// every frame boundary against a committed trace: the first loop of the
// music with no key (13,400 boundaries), and a path of keys through both
// acts to the end of the show. A failure names the first boundary and
// column that differ and keeps the run's trace as
// golden_actual/traces/NAME.tsv in the build folder; with
// AFTERGLOW_UPDATE_GOLDEN=1 the run rewrites the committed trace instead.
// A change here is a deliberate change of the show, explained in its commit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/golden.h"
#include "../e2e/harness.h"

namespace {

namespace fs = std::filesystem;

struct TraceCase {
    const char* name;              // tests/golden/NAME.tsv.gz
    std::vector<std::string> args; // the run's options after --headless --trace
    int status;                    // its exit status
};

const TraceCase CASES[] = {
    // The show by itself, cut off where the music first comes round again.
    {"first_loop", {"--max-frames", "13400"}, 3},
    // Space and the arrows in the first act, Escape in the second: the end.
    {"keys_to_the_end", {"--keys", "200:space,400:down,410:down,500:up,2300:esc"}, 0},
};

// For the test's name in a failure.
void PrintTo(const TraceCase& c, std::ostream* out) {
    *out << c.name;
}

fs::path trace_path(const TraceCase& c) {
    return fs::path(AFTERGLOW_SOURCE_DIR "/tests/golden") / (std::string(c.name) + ".tsv.gz");
}

std::optional<std::string> read_gzip(const fs::path& path) {
    gzFile file = gzopen(path.string().c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    const bool whole = got == 0;
    gzclose(file);
    if (!whole)
        return std::nullopt;
    return text;
}

bool write_gzip(const fs::path& path, const std::string& text) {
    gzFile file = gzopen(path.string().c_str(), "wb9");
    if (file == nullptr)
        return false;
    const bool written = gzwrite(file, text.data(), unsigned(text.size())) == int(text.size());
    return gzclose(file) == Z_OK && written;
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// Empty when the traces agree; otherwise the first difference: the boundary
// (the frame column's value) and the column by the header's name.
std::string first_difference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = split(expected, '\n');
    const std::vector<std::string> got = split(actual, '\n');
    if (want.empty() || got.empty() || want[0] != got[0])
        return "the header differs: expected \"" + (want.empty() ? "" : want[0]) + "\", got \"" +
               (got.empty() ? "" : got[0]) + "\"";
    const std::vector<std::string> columns = split(want[0], '\t');
    for (size_t line = 1; line < want.size() && line < got.size(); line++) {
        if (want[line] == got[line])
            continue;
        const std::vector<std::string> a = split(want[line], '\t');
        const std::vector<std::string> b = split(got[line], '\t');
        for (size_t k = 0; k < a.size() || k < b.size(); k++) {
            const std::string x = k < a.size() ? a[k] : "(none)";
            const std::string y = k < b.size() ? b[k] : "(none)";
            if (x != y)
                return "frame " + (a.empty() ? std::to_string(line) : a[0]) + ", column " +
                       (k < columns.size() ? columns[k] : std::to_string(k + 1)) + ": expected " +
                       x + ", got " + y;
        }
    }
    if (want.size() != got.size())
        return "the run has " + std::to_string(got.size() - 1) + " boundaries, the trace " +
               std::to_string(want.size() - 1);
    return "";
}

class GoldenTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(GoldenTrace, EveryBoundary) {
    E2E_REQUIRE_DATA();
    const TraceCase& c = GetParam();
    const e2e::Run run = e2e::run(e2e::request(c.args));
    ASSERT_EQ(run.status, c.status) << run.err;
    ASSERT_TRUE(run.traced) << run.err;
    const fs::path path = trace_path(c);
    if (e2e::golden_update_mode()) {
        ASSERT_TRUE(write_gzip(path, run.trace_text)) << "cannot write " << path;
        std::printf("updated %s\n", path.string().c_str());
        return;
    }
    const std::optional<std::string> expected = read_gzip(path);
    ASSERT_TRUE(expected) << "cannot read " << path << " (AFTERGLOW_UPDATE_GOLDEN=1 writes it)";
    const std::string difference = first_difference(*expected, run.trace_text);
    if (difference.empty())
        return;
    const fs::path kept =
        fs::absolute(fs::path("golden_actual") / "traces" / c.name).concat(".tsv");
    fs::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << run.trace_text;
    ADD_FAILURE() << path.string() << ": " << difference << "; the run's trace: " << kept.string()
                  << " (AFTERGLOW_UPDATE_GOLDEN=1 rewrites it)";
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenTrace, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TraceCase>& info) {
                             return std::string(info.param.name);
                         });

// The comparison itself, on small traces.
TEST(TraceDifference, NamesTheFirstBoundaryAndColumn) {
    const std::string header = "frame\tms\tticks\tsync\tmode\thash\n";
    const std::string one = "1\t14\t1\t21\t13h\t00000000000000aa\n";
    const std::string two = "2\t28\t2\t-\t13h\t00000000000000bb\n";
    const std::string twoTicks = "2\t28\t3\t-\t13h\t00000000000000bb\n";
    const std::string twoHash = "2\t28\t2\t-\t13h\t00000000000000cc\n";
    EXPECT_EQ(first_difference(header + one + two, header + one + two), "");
    EXPECT_EQ(first_difference(header + one + two, header + one + twoHash),
              "frame 2, column hash: expected 00000000000000bb, got 00000000000000cc");
    EXPECT_EQ(first_difference(header + one + two, header + one + twoTicks),
              "frame 2, column ticks: expected 2, got 3");
    EXPECT_EQ(first_difference(header + one + two, header + one),
              "the run has 1 boundaries, the trace 2");
    EXPECT_EQ(first_difference(header + one, "frame\thash\n" + one),
              "the header differs: expected \"frame\tms\tticks\tsync\tmode\thash\", got "
              "\"frame\thash\"");
}

} // namespace
