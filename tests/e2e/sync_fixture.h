// sync_fixture.h: headless runs of the show on copies of the generated data
// folder whose module carries chosen sync commands at chosen rows, and what
// the end-to-end tests of the acts ask of such a run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "datagen/xm_writer.h"
#include "harness.h"

namespace e2e {

// FNV-1a 64 of a 320 x 240 image of one colour, as the trace writes it.
inline std::string flat_hash(uint8_t r, uint8_t g, uint8_t b) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 320 * 240; i++)
        for (uint8_t byte : {r, g, b}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// A module named `name` of two channels at 6 ticks a row and 125 BPM: one
// pattern of `rows` rows, played once, with a quiet sine note at row 0 and
// the (row, byte) sync commands in channel 1, set in the order given.
inline datagen::xm::Module sync_module(const std::string& name, int rows,
                                       const std::vector<std::pair<int, uint8_t>>& syncs) {
    namespace xm = datagen::xm;
    xm::Module m;
    m.name = name;
    m.channels = 2;
    m.tempo = 6;
    m.bpm = 125;
    xm::Pattern pattern(rows, 2);
    pattern.at(0, 0, 2).note = 49;
    pattern.at(0, 0, 2).instrument = 1;
    for (auto [row, byte] : syncs) {
        xm::Cell& cell = pattern.at(row, 1, 2);
        cell.effect = xm::kEffectSync;
        cell.param = byte;
    }
    m.patterns.push_back(pattern);
    m.orders.push_back(0);
    xm::Instrument instrument;
    instrument.name = "sine";
    xm::Sample sample;
    sample.name = "sine";
    for (int i = 0; i < 64; i++)
        sample.data.push_back(static_cast<int16_t>(4000.0 * std::sin(2 * M_PI * i / 64)));
    sample.loop = xm::LoopType::Forward;
    sample.loop_length = 64;
    instrument.samples.push_back(sample);
    m.instruments.push_back(instrument);
    return m;
}

// A copy of the generated data folder, with `module` as "dnb7.xm" when given
// and without the files named in `missing`.
inline std::filesystem::path data_copy(const datagen::xm::Module* module,
                                       const std::vector<std::string>& missing = {}) {
    namespace fs = std::filesystem;
    static int folders = 0;
    fs::path folder = fs::temp_directory_path() /
                      ("sync-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++folders));
    fs::remove_all(folder);
    fs::copy(*data_folder(), folder, fs::copy_options::recursive);
    if (module)
        datagen::xm::write_xm_file(*module, (folder / "dnb7.xm").string());
    for (const std::string& name : missing)
        fs::remove(folder / name);
    return folder;
}

// A run of the show on a data folder of its own, removed with it.
struct Show {
    Run run;
    std::filesystem::path data;
    Show() = default;
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;
    ~Show() { std::filesystem::remove_all(data); }

    // The frame of the n-th row (from 1) whose syncs include `byte`, or 0.
    uint64_t frame_of(const char* byte, int n = 1) const {
        for (const Row& row : run.rows)
            if (row.sync.find(byte) != std::string::npos && --n == 0)
                return row.frame;
        return 0;
    }
    const std::string& hash(uint64_t frame) const { return run.rows.at(frame - 1).hash; }
    std::optional<Picture> picture(uint64_t frame) const {
        auto it = run.captures.find(frame);
        if (it == run.captures.end())
            return std::nullopt;
        return read_picture(it->second);
    }
};

// Runs the show headless with a trace on `data` (which `show` then owns),
// with these options, capturing these frames.
inline void run_show(Show& show, const std::filesystem::path& data, std::vector<std::string> args,
                     const std::string& captures = "") {
    show.data = data;
    std::vector<std::string> all = {"--data", data.string()};
    all.insert(all.end(), args.begin(), args.end());
    RunRequest options = request(all, captures);
    options.data = false;
    show.run = run(options);
}

} // namespace e2e
