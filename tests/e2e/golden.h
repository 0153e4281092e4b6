// golden.h: the golden-frame tables of both acts: one format, one loader and
// one check, with an update mode and a picture of every frame that differs.
//
// A table is a text file, one entry a line, columns split by a tab:
//   # ...          a comment, kept as it is
//   keys  SCRIPT   optional: the --keys script of the run
//   FRAME HASH     the trace hash of the display at that frame boundary
// The run is a headless run of the show on a copy of the generated data, with
// the keys when given, for one frame more than the table's last (so a run
// that ends by itself at that frame is told from one cut off), capturing the
// table's frames.
// With AFTERGLOW_UPDATE_GOLDEN=1 in the environment the check rewrites the
// table's hashes with the run's instead of comparing them. On a mismatch the
// frame's capture is kept as golden_actual/<table folder>/frame_<FRAME>.png in
// the working folder (the build folder), and its path is printed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sync_fixture.h"

namespace e2e {

struct GoldenTable {
    std::filesystem::path path;
    std::vector<std::string> lines;                       // every line as read, for the update
    std::string keys;                                     // empty: no key script
    std::vector<std::pair<uint64_t, std::string>> frames; // in the table's order

    uint64_t last_frame() const {
        uint64_t last = 0;
        for (const auto& [frame, hash] : frames)
            last = frame > last ? frame : last;
        return last;
    }
    // The options of the table's run.
    std::vector<std::string> args() const {
        std::vector<std::string> all;
        if (!keys.empty())
            all = {"--keys", keys};
        all.push_back("--max-frames");
        all.push_back(std::to_string(last_frame() + 1));
        return all;
    }
    // The frames as a --capture-frames list.
    std::string capture_list() const {
        std::string list;
        for (const auto& [frame, hash] : frames)
            list += (list.empty() ? "" : ",") + std::to_string(frame);
        return list;
    }
};

// Reads a table; nullopt with the reason in `error` when it cannot be read or
// a line is neither a comment, nor keys, nor a frame and a 16-digit hash.
inline std::optional<GoldenTable> load_golden(const std::filesystem::path& path,
                                              std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read " + path.string();
        return std::nullopt;
    }
    GoldenTable table;
    table.path = path;
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        table.lines.push_back(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        const std::string first = line.substr(0, tab);
        const std::string second = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (first == "keys" && !second.empty()) {
            table.keys = second;
            continue;
        }
        const bool frame_ok = !first.empty() && first.size() < 10 &&
                              first.find_first_not_of("0123456789") == std::string::npos &&
                              std::stoull(first) > 0;
        const bool hash_ok = second.size() == 16 &&
                             second.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!frame_ok || !hash_ok) {
            *error = path.string() + ":" + std::to_string(number) +
                     ": expected FRAME<tab>HASH (16 hex digits), keys<tab>SCRIPT or # comment";
            return std::nullopt;
        }
        table.frames.emplace_back(std::stoull(first), second);
    }
    if (table.frames.empty()) {
        *error = path.string() + " lists no frame";
        return std::nullopt;
    }
    return table;
}

// The table's run: headless on a copy of the generated data, capturing the
// table's frames.
inline void run_golden(Show& show, const GoldenTable& table) {
    run_show(show, data_copy(nullptr), table.args(), table.capture_list());
}

inline bool golden_update_mode() {
    const char* value = std::getenv("AFTERGLOW_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Compares every frame of the table with the run (or, in update mode,
// rewrites the table with the run's hashes).
inline void check_golden(const GoldenTable& table, const Show& show) {
    ASSERT_GE(show.run.rows.size(), table.last_frame()) << show.run.err;
    if (golden_update_mode()) {
        std::ofstream out(table.path, std::ios::trunc);
        for (const std::string& line : table.lines) {
            const size_t tab = line.find('\t');
            const std::string first = line.substr(0, tab);
            if (line.empty() || line[0] == '#' || first == "keys")
                out << line << '\n';
            else
                out << first << '\t' << show.hash(std::stoull(first)) << '\n';
        }
        ASSERT_TRUE(out.good()) << "cannot write " << table.path;
        std::printf("updated %s\n", table.path.string().c_str());
        return;
    }
    for (const auto& [frame, hash] : table.frames) {
        if (show.hash(frame) == hash)
            continue;
        std::string kept = "no capture of the frame";
        auto capture = show.run.captures.find(frame);
        if (capture != show.run.captures.end()) {
            const std::filesystem::path folder = std::filesystem::absolute(
                std::filesystem::path("golden_actual") / table.path.parent_path().filename());
            std::filesystem::create_directories(folder);
            const std::filesystem::path png = folder / ("frame_" + std::to_string(frame) + ".png");
            std::filesystem::copy_file(capture->second, png,
                                       std::filesystem::copy_options::overwrite_existing);
            kept = "actual frame: " + png.string();
        }
        ADD_FAILURE() << table.path.string() << ": frame " << frame << " is " << show.hash(frame)
                      << ", expected " << hash << "; " << kept
                      << " (AFTERGLOW_UPDATE_GOLDEN=1 rewrites the table)";
    }
}

} // namespace e2e
