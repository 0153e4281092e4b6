// golden_run.h: a golden table of show frames checked against a headless run
// of the show on a copy of the generated data, with the table's keys when
// given, for one frame more than the table's last (so a run that ends by
// itself at that frame is told from one cut off), capturing the table's
// frames for the pictures of a mismatch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "golden.h"
#include "sync_fixture.h"

namespace e2e {

// The options of the table's run.
inline std::vector<std::string> golden_args(const GoldenTable& table) {
    std::vector<std::string> all;
    if (!table.keys.empty())
        all = {"--keys", table.keys};
    all.push_back("--max-frames");
    all.push_back(std::to_string(table.last_frame() + 1));
    return all;
}

inline void run_golden(Show& show, const GoldenTable& table) {
    std::string captures;
    for (const auto& [frame, hash] : table.frames)
        captures += (captures.empty() ? "" : ",") + std::to_string(frame);
    run_show(show, data_copy(nullptr), golden_args(table), captures);
}

// Every frame of the table against the run's trace hash; a differing frame
// keeps the run's capture of it.
inline void check_golden(const GoldenTable& table, const Show& show) {
    ASSERT_GE(show.run.rows.size(), table.last_frame()) << show.run.err;
    check_golden(
        table, [&](uint64_t frame) { return show.hash(frame); },
        [&](uint64_t frame, const std::filesystem::path& png) {
            auto capture = show.run.captures.find(frame);
            if (capture == show.run.captures.end())
                return false;
            std::filesystem::copy_file(capture->second, png,
                                       std::filesystem::copy_options::overwrite_existing);
            return true;
        });
}

} // namespace e2e
