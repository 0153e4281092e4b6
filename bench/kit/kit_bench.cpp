// kit_bench.cpp: the music kit over the generated module: mixing one display
// refresh (1/70 s) in headless virtual time, as the host drives it at every
// frame boundary; a restore of the kit's image (a seek); and the sync
// reader's pass over the whole file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/music_kit.h"
#include "kit/kit.h"
#include "kit/sync_reader.h"
#include "machine/machine.h"

namespace {

const std::filesystem::path kDataDir = AFTERGLOW_DATA_DIR;

std::vector<uint8_t> read_module() {
    std::ifstream f(kDataDir / "dnb7.xm", std::ios::binary);
    if (!f)
        throw std::runtime_error("no dnb7.xm in the data folder: build afterglow_data first");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint64_t syncs_seen = 0;
uint64_t ticks_seen = 0;
void on_sync(unsigned, unsigned, unsigned) {
    ++syncs_seen;
}
void on_tick() {
    ++ticks_seen;
}

// A machine over the data folder and a headless kit at 70 Hz playing the
// module with looping, the timer and the sync routine installed.
struct Player {
    std::unique_ptr<machine::Machine> pc;
    std::unique_ptr<kit::MusicKit> kit;
    KitModule* module = nullptr;
    unsigned handle = 0;

    Player() {
        machine::Machine::Config config;
        config.data_dir = kDataDir;
        config.heap_bytes = 1 << 20;
        pc = std::make_unique<machine::Machine>(std::move(config));
        kit::Options options;
        options.headless = true;
        options.refresh_millihz = 70000;
        kit = std::make_unique<kit::MusicKit>(*pc, options);
        kit::bind(kit.get());
        if (!kit_reset_config() || !kit_detect_device() || !kit_init())
            throw std::runtime_error(kit_error_message(kit_last_error()));
        module = kit_load_module("dnb7.xm");
        if (!module)
            throw std::runtime_error(kit_error_message(kit_last_error()));
        if (!kit_install_timers(70000, true, on_tick, nullptr, nullptr))
            throw std::runtime_error(kit_error_message(kit_last_error()));
        handle = kit_play_module(module, true);
        if (handle == 0 || !kit_set_sync_routine(handle, on_sync))
            throw std::runtime_error(kit_error_message(kit_last_error()));
    }
    ~Player() {
        kit_stop_module(handle);
        kit_free_module(module);
        kit_remove_timers();
        kit_close();
        kit::bind(nullptr);
    }
};

// One refresh: the player's sound for 1/70 s, the syncs of the rows that
// begin in it, the timer call, and the host taking the sound and the syncs.
void BM_KitMixOneRefresh(benchmark::State& state) {
    Player player;
    uint64_t boundary = 0;
    std::size_t samples = 0;
    syncs_seen = ticks_seen = 0;
    for (auto _ : state) {
        player.kit->advance_virtual(++boundary);
        std::vector<int16_t> sound = player.kit->take_rendered_audio();
        std::vector<uint8_t> syncs = player.kit->take_delivered_syncs();
        samples += sound.size();
        benchmark::DoNotOptimize(sound.data());
        benchmark::DoNotOptimize(syncs.data());
    }
    state.counters["frames_per_refresh"] =
        boundary ? static_cast<double>(samples) / 2 / static_cast<double>(boundary) : 0;
    state.counters["syncs"] = static_cast<double>(syncs_seen);
    state.counters["timer_calls"] = static_cast<double>(ticks_seen);
    // Seconds of music mixed per second: the multiple of real time.
    state.counters["music_s"] =
        benchmark::Counter(static_cast<double>(boundary) / 70.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KitMixOneRefresh);

// A seek back to an image taken `range(0)` seconds into the music: the
// player's module started anew and played through, mixed, to the image's
// frame (the kit played one refresh past it before each restore, so that it
// must start again rather than play on).
void BM_KitRestoreBack(benchmark::State& state) {
    Player player;
    const auto at = static_cast<uint64_t>(state.range(0)) * 70;
    for (uint64_t b = 1; b <= at; ++b)
        player.kit->advance_virtual(b);
    kit::KitImage image;
    if (!player.kit->save(image)) {
        state.SkipWithError("no image saved");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        player.kit->advance_virtual(at + 1);
        state.ResumeTiming();
        if (!player.kit->restore(image)) {
            state.SkipWithError("restore refused");
            break;
        }
    }
    state.counters["music_s"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_KitRestoreBack)->Arg(60)->Arg(120)->Arg(180)->Unit(benchmark::kMillisecond);

// A seek on to an image two seconds after the point the kit was put back
// to, on the same start of the module: the player plays on those 2 s.
void BM_KitRestoreOnTwoSeconds(benchmark::State& state) {
    Player player;
    const auto at = static_cast<uint64_t>(state.range(0)) * 70;
    kit::KitImage before, after;
    for (uint64_t b = 1; b <= at + 140; ++b) {
        player.kit->advance_virtual(b);
        if (b == at)
            player.kit->save(before);
    }
    if (!player.kit->save(after)) {
        state.SkipWithError("no image saved");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        player.kit->restore(before);
        state.ResumeTiming();
        if (!player.kit->restore(after)) {
            state.SkipWithError("restore refused");
            break;
        }
    }
}
BENCHMARK(BM_KitRestoreOnTwoSeconds)->Arg(180)->Unit(benchmark::kMillisecond);

void BM_SyncReaderLayout(benchmark::State& state) {
    const std::vector<uint8_t> bytes = read_module();
    kit::XmLayout layout;
    for (auto _ : state) {
        layout = kit::XmLayout{};
        const kit::XmReadError error = kit::read_xm_layout(bytes.data(), bytes.size(), layout);
        if (error != kit::XmReadError::None) {
            state.SkipWithError(kit::xm_read_error_text(error));
            break;
        }
        benchmark::DoNotOptimize(layout.syncs.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["syncs"] = static_cast<double>(layout.syncs.size());
}
BENCHMARK(BM_SyncReaderLayout);

// The reader's pass and the silenced copy the kit hands the player.
void BM_SyncReaderSilencedCopy(benchmark::State& state) {
    const std::vector<uint8_t> bytes = read_module();
    for (auto _ : state) {
        kit::XmLayout layout;
        if (kit::read_xm_layout(bytes.data(), bytes.size(), layout) != kit::XmReadError::None) {
            state.SkipWithError("unreadable module");
            break;
        }
        std::vector<uint8_t> copy = bytes;
        kit::silence_syncs(copy, layout);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SyncReaderSilencedCopy);

} // namespace
