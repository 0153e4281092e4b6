// make_seeds.cpp: writes the sync reader's seed modules, made with the XM
// writer, into the folder named on the command line.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "datagen/xm_writer.h"

namespace xm = datagen::xm;

// Builds small XM modules that differ in channels, patterns, rows and whether they carry a sample,
// and writes each to the given folder as a starting input for the fuzzer. Sync effects sit on the
// even rows and move across the channels, so the reader meets them at varied places in a row.
static xm::Module seed(int channels, int patterns, int rows, bool samples) {
    xm::Module m;
    m.name = "seed";
    m.channels = channels;
    m.tempo = 3;
    m.bpm = 125;
    for (int p = 0; p < patterns; ++p) {
        xm::Pattern pat(rows, channels);
        for (int r = 0; r < rows; r += 2) {
            xm::Cell& c = pat.at(r, r % channels, channels);
            c.effect = xm::kEffectSync;
            // The parameter tells the syncs of a module apart while patterns have at most 16 rows:
            // pattern 1, row 2 gives 18.
            c.param = static_cast<uint8_t>(p * 16 + r);
        }
        pat.at(0, 0, channels).note = 49;
        pat.at(0, 0, channels).instrument = samples ? 1 : 0;
        // Every call passes an even row count, so the last row is odd and this cell never replaces
        // a sync.
        pat.at(rows - 1, channels - 1, channels) = {61, 1, 0x40, 0x0E, 0xE1}; // unpacked form
        m.patterns.push_back(pat);
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    if (samples) {
        xm::Instrument ins;
        xm::Sample s;
        for (int i = 0; i < 32; ++i)
            s.data.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.196)));
        s.loop = xm::LoopType::Forward;
        s.loop_length = 32;
        ins.samples.push_back(s);
        ins.volume_envelope.enabled = true;
        ins.volume_envelope.points = {{0, 64}, {8, 20}};
        m.instruments.push_back(ins);
    } else {
        m.instruments.push_back(xm::Instrument{}); // one without samples
    }
    return m;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        // Status 2 means wrong usage; a failed write gives 1.
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    try {
        xm::write_xm_file(seed(2, 2, 8, true), (dir / "two_channels.xm").string());
        xm::write_xm_file(seed(8, 1, 16, false), (dir / "eight_channels.xm").string());
        xm::write_xm_file(seed(1, 3, 4, true), (dir / "one_channel.xm").string());
        xm::write_xm_file(seed(32, 1, 2, false), (dir / "wide.xm").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
