// kit_fixture.h: small modules made with the XM writer, a temporary data
// folder, and a headless kit on a real machine, for the kit's and the music
// layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/music_kit.h"
#include "datagen/xm_writer.h"
#include "kit/kit.h"
#include "machine/machine.h"

namespace kit_test {

namespace xm = datagen::xm;

// One instrument: a looped 16-bit sine of `length` samples.
inline xm::Instrument sine_instrument(int length = 64) {
    xm::Instrument ins;
    ins.name = "sine";
    xm::Sample s;
    s.name = "sine";
    for (int i = 0; i < length; ++i)
        s.data.push_back(static_cast<int16_t>(12000.0 * std::sin(2 * M_PI * i / length)));
    s.loop = xm::LoopType::Forward;
    s.loop_start = 0;
    s.loop_length = static_cast<uint32_t>(length);
    ins.samples.push_back(s);
    return ins;
}

// A module of `channels` channels, the given speed and BPM, `pattern_count`
// patterns of `rows` rows played in order 0, 1, ...; channel 0 holds a note
// at row 0 of every pattern so the music is never silent.
inline xm::Module base_module(int pattern_count = 1, int rows = 16, int channels = 2, int speed = 6,
                              int bpm = 125) {
    xm::Module m;
    m.name = "fixture";
    m.channels = channels;
    m.tempo = static_cast<uint16_t>(speed);
    m.bpm = static_cast<uint16_t>(bpm);
    for (int p = 0; p < pattern_count; ++p) {
        xm::Pattern pat(rows, channels);
        pat.at(0, 0, channels).note = 49; // C-4
        pat.at(0, 0, channels).instrument = 1;
        m.patterns.push_back(pat);
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    m.instruments.push_back(sine_instrument());
    return m;
}

inline void put_sync(xm::Module& m, int pattern, int row, int channel, uint8_t param) {
    xm::Cell& c = m.patterns.at(pattern).at(row, channel, m.channels);
    c.effect = xm::kEffectSync;
    c.param = param;
}

inline void put_effect(xm::Module& m, int pattern, int row, int channel, uint8_t effect,
                       uint8_t param) {
    xm::Cell& c = m.patterns.at(pattern).at(row, channel, m.channels);
    c.effect = effect;
    c.param = param;
}

// Frames from the song's start to the first sample of a row `rows_before`
// rows in, at constant speed and BPM: a tick lasts 2.5 / BPM seconds.
inline uint64_t row_start_frame(uint64_t ticks_before, int bpm, int rate = 44100) {
    return ticks_before * static_cast<uint64_t>(rate) * 5 / (2 * static_cast<uint64_t>(bpm));
}

// The boundary (from 1) of `refresh_mhz` whose refresh holds `frame`.
inline uint64_t boundary_of_frame(uint64_t frame, uint32_t refresh_mhz, int rate = 44100) {
    // boundary b covers frames [S(b-1), S(b)) with S(b) = b * rate * 1000 / refresh
    uint64_t b = 1;
    while (b * static_cast<uint64_t>(rate) * 1000 / refresh_mhz <= frame)
        ++b;
    return b;
}

// A data folder of its own under the system's temporary folder.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("afterglow-kit-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::filesystem::path path_;
};

inline std::unique_ptr<machine::Machine> make_machine(const std::filesystem::path& data_dir) {
    machine::Machine::Config config;
    config.data_dir = data_dir;
    config.heap_bytes = 1 << 20;
    return std::make_unique<machine::Machine>(std::move(config));
}

inline kit::Options headless_options(uint32_t refresh_mhz = 70000) {
    kit::Options o;
    o.headless = true;
    o.refresh_millihz = refresh_mhz;
    return o;
}

// A machine over a temporary data folder and a headless kit bound to it.
struct Rig {
    TempDir dir;
    std::unique_ptr<machine::Machine> machine;
    std::unique_ptr<kit::MusicKit> kit;

    explicit Rig(kit::Options options = headless_options()) {
        machine = make_machine(dir.path());
        kit = std::make_unique<kit::MusicKit>(*machine, std::move(options));
        kit::bind(kit.get());
    }
    ~Rig() { kit::bind(nullptr); }
    void write_module(const xm::Module& m, const std::string& name = "dnb7.xm") {
        dir.write(name, xm::write_xm(m));
    }
    // reset, detect, init, load: the module, or nullptr with the kit's error
    KitModule* open(const std::string& name = "dnb7.xm") {
        EXPECT_TRUE(kit_reset_config());
        EXPECT_TRUE(kit_detect_device());
        EXPECT_TRUE(kit_init());
        return kit_load_module(name.c_str());
    }
};

} // namespace kit_test
