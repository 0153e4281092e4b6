// End-to-end tests of --stats: the run's frames split between the two acts
// where the trace shows the first act's end.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "sync_fixture.h"

namespace {

// One act's line of --stats.
struct ActLine {
    unsigned long long frames = 0;
    double median = -1, p99 = -1; // -1 when the line gives no frame times
};

std::optional<ActLine> act_line(const std::string& err, const std::string& act) {
    const std::string head = "afterglow: " + act + " act: ";
    const std::size_t at = err.find(head);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string line = err.substr(at + head.size(), err.find('\n', at) - at - head.size());
    ActLine a;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu frames%n", &a.frames, &used) != 1)
        return std::nullopt;
    if (line.size() == static_cast<std::size_t>(used))
        return a;
    if (std::sscanf(line.c_str() + used, "; frame time median %lf ms, 99th percentile %lf ms%n",
                    &a.median, &a.p99, &used) != 2)
        return std::nullopt;
    return a;
}

// The frame boundary ending the first act as the trace shows it: the first
// after a row whose syncs hold a byte f0..ff or the boundary `key_frame`
// that hands a key to the show (0: none); 0 when neither comes.
uint64_t first_act_end(const e2e::Run& run, uint64_t key_frame) {
    for (const e2e::Row& row : run.rows) {
        std::istringstream bytes(row.sync);
        bool end = row.frame == key_frame;
        for (std::string byte; bytes >> byte;)
            end = end || (byte.size() == 2 && byte[0] == 'f');
        if (end)
            return row.frame + 1;
    }
    return 0;
}

// Checks the --stats lines of a run against its trace.
void expect_split(const e2e::Run& run, uint64_t key_frame) {
    ASSERT_FALSE(run.rows.empty());
    const uint64_t frames = run.rows.size();
    const uint64_t end = first_act_end(run, key_frame);
    ASSERT_GT(end, 1u);
    ASSERT_LT(end, frames) << "the second act never starts";
    EXPECT_NE(run.err.find("afterglow: " + std::to_string(frames) + " frames in "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("; frame time median "), std::string::npos) << run.err;
    auto first = act_line(run.err, "first"), second = act_line(run.err, "second");
    ASSERT_TRUE(first && second) << run.err;
    EXPECT_EQ(first->frames, end) << run.err;
    EXPECT_EQ(second->frames, frames - end) << run.err;
    for (const ActLine& a : {*first, *second}) {
        EXPECT_GE(a.median, 0) << run.err;
        EXPECT_GE(a.p99, a.median) << run.err;
    }
}

TEST(Stats, TheEndOfActSyncSplitsTheActs) {
    E2E_REQUIRE_DATA();
    datagen::xm::Module m = e2e::sync_module("stats", 64, {{1, 0x30}, {3, 0xF0}});
    e2e::Show show;
    e2e::run_show(show, e2e::data_copy(&m), {"--max-frames", "120", "--stats"});
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    ASSERT_GT(show.frame_of("30"), 0u);
    ASSERT_GT(show.frame_of("f0"), show.frame_of("30"));
    expect_split(show.run, 0);
}

TEST(Stats, AKeySplitsTheActs) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--keys", "30:esc", "--max-frames", "1000", "--stats"}));
    ASSERT_EQ(run.status, 0) << run.err;
    expect_split(run, 30);
}

} // namespace
