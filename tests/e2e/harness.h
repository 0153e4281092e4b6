// harness.h: runs the afterglow binary (headless by default) in a temporary
// folder and gives back its exit status, output, trace rows and captures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// One parsed trace line.
struct Row {
    uint64_t frame = 0, ms = 0, ticks = 0;
    std::string sync, mode, hash;
};

struct Run {
    int status = -1; // exit status; -1 when it died by a signal or timed out
    bool timed_out = false;
    std::string out, err;              // standard output and error
    std::filesystem::path folder;      // the run's temporary folder (its current directory)
    bool traced = false;               // a trace was asked for and exists
    std::string trace_text;            // the trace file, byte for byte
    std::string trace_header;          // its first line, without the newline
    std::vector<Row> rows;             // every other line, parsed
    std::vector<std::string> bad_rows; // lines that do not have six columns
    std::map<uint64_t, std::filesystem::path> captures; // frame -> PNG file

    const Row* last() const { return rows.empty() ? nullptr : &rows.back(); }
    std::vector<std::string> err_lines() const;
    // The distinct display modes in the order the trace first shows them.
    std::vector<std::string> modes() const;
};

struct RunRequest {
    std::vector<std::string> args; // the options after the harness's own
    bool headless = true;
    bool trace = true;          // --trace trace.tsv in the run folder
    std::string capture_frames; // non-empty: --capture shots --capture-frames LIST
    bool data = true;           // --data with the generated data folder
    int timeout_seconds = 300;
    std::vector<std::string> env; // NAME=VALUE set for the run (after DISPLAY is cleared)
    int interrupt_after_rows = 0; // >0: SIGINT once the trace holds this many rows
};

// A headless run with a trace and these options (and captures of these frames).
RunRequest request(std::vector<std::string> args, std::string capture_frames = "");

// The generated data folder, or nullopt when it has not been made.
std::optional<std::filesystem::path> data_folder();

// Runs the binary. Every run gets a fresh folder under the test's temporary root.
Run run(const RunRequest& request);

// A decoded PNG: width, height and the FNV-1a 64 of its RGB bytes as 16 hex digits.
struct Picture {
    int width = 0, height = 0;
    std::string hash;
    std::vector<uint8_t> rgb;
};
std::optional<Picture> read_picture(const std::filesystem::path& path);

// The size a display mode name ("text", "13h", "vbe:0xNNNN:WxHxBPP") scans out at.
std::optional<std::pair<int, int>> mode_size(const std::string& mode);

std::string read_file(const std::filesystem::path& path);

} // namespace e2e

// Skips the test when the generated data folder has not been made.
#define E2E_REQUIRE_DATA()                                                                         \
    do {                                                                                           \
        if (!e2e::data_folder())                                                                   \
            GTEST_SKIP() << "the generated data folder " AFTERGLOW_DATA_DIR " is absent";          \
    } while (0)
