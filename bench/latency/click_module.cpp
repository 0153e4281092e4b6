// click_module: writes the latency measurement's module: silence except a
// loud 10 ms click on rows 2 to 5 rows apart (240 to 600 ms at tempo 6 and
// 125 BPM). Each click row carries a sync (W) with the given parameter, by
// default 0x21, the opening act's own "fade in one level a frame", which the
// act already does, so the show runs as ever.
//   click_module OUT.xm [PARAM_HEX]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "datagen/xm_writer.h"

int main(int argc, char** argv) {
    using namespace datagen::xm;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: click_module OUT.xm [PARAM_HEX]\n");
        return 2;
    }
    const auto param = static_cast<uint8_t>(argc > 2 ? std::strtol(argv[2], nullptr, 16) : 0x21);
    Module m;
    m.name = "latency clicks";
    m.channels = 2;
    m.tempo = 6;
    m.bpm = 125;
    const int rows[] = {0, 2, 5, 9, 14, 16, 19, 23, 28, 30, 33, 37, 42, 44, 47, 51, 56, 58, 61};
    Pattern p(64, 2);
    for (int r : rows) {
        Cell& c = p.at(r, 0, 2);
        c.note = 49; // C-4
        c.instrument = 1;
        c.effect = kEffectSync;
        c.param = param;
    }
    m.patterns.push_back(p);
    m.orders = {0};
    Instrument ins;
    ins.name = "click";
    Sample s;
    s.name = "click";
    for (int i = 0; i < 441; ++i) // a full-scale square of about 1.4 kHz from the first sample
        s.data.push_back(((i / 16) % 2) ? -30000 : 30000);
    s.volume = 64;
    s.relative_note = 29; // about 44.3 kHz at C-4: one source sample per output frame
    ins.samples.push_back(s);
    ins.sample_for_note.fill(0);
    m.instruments.push_back(ins);
    try {
        write_xm_file(m, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "click_module: %s\n", e.what());
        return 1;
    }
    return 0;
}
