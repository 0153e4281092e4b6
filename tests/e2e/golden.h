// golden.h: the golden-frame tables of both acts: one format, one loader and
// one check, with an update mode and a picture of every frame that differs.
//
// (golden_run.h runs the show for a table of show frames.)
//
// A table is a text file, one entry a line, columns split by a tab:
//   # ...          a comment, kept as it is
//   keys  SCRIPT   optional: the --keys script of the run
//   FRAME HASH     the trace hash of the display at that frame boundary
// With AFTERGLOW_UPDATE_GOLDEN=1 in the environment the check rewrites the
// table's hashes with the actual ones instead of comparing them. On a
// mismatch the actual frame is written as
// golden_actual/<table folder>/<table name>/frame_<FRAME>.png in the working
// folder (the build folder), and its path is printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

inline bool golden_update_mode() {
    const char* value = std::getenv("AFTERGLOW_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Compares every frame of the table with hash_of(frame) or, in update mode,
// rewrites the table with those hashes. For a frame that differs,
// keep_png(frame, path) is asked to write the actual frame to path (false
// when it has no picture of it).
inline void
check_golden(const GoldenTable& table, const std::function<std::string(uint64_t)>& hash_of,
             const std::function<bool(uint64_t, const std::filesystem::path&)>& keep_png) {
    if (golden_update_mode()) {
        std::ofstream out(table.path, std::ios::trunc);
        for (const std::string& line : table.lines) {
            const size_t tab = line.find('\t');
            const std::string first = line.substr(0, tab);
            if (line.empty() || line[0] == '#' || first == "keys")
                out << line << '\n';
            else
                out << first << '\t' << hash_of(std::stoull(first)) << '\n';
        }
        ASSERT_TRUE(out.good()) << "cannot write " << table.path;
        std::printf("updated %s\n", table.path.string().c_str());
        return;
    }
    for (const auto& [frame, hash] : table.frames) {
        const std::string actual = hash_of(frame);
        if (actual == hash)
            continue;
        const std::filesystem::path folder =
            std::filesystem::absolute(std::filesystem::path("golden_actual") /
                                      table.path.parent_path().filename() / table.path.stem());
        std::filesystem::create_directories(folder);
        const std::filesystem::path png = folder / ("frame_" + std::to_string(frame) + ".png");
        const std::string kept =
            keep_png(frame, png) ? "actual frame: " + png.string() : "no picture of the frame";
        ADD_FAILURE() << table.path.string() << ": frame " << frame << " is " << actual
                      << ", expected " << hash << "; " << kept
                      << " (AFTERGLOW_UPDATE_GOLDEN=1 rewrites the table)";
    }
}

// A 16-digit hash as the tables and the trace write it.
inline std::string golden_hex(uint64_t hash) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

} // namespace e2e
