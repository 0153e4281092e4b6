// machine_bench.cpp: the machine's scan-out of the display into an RGB image,
// on raw memory and through Machine::scan_out, for a 320x240x32 and a
// 640x480x16 VESA mode, mode 13h and the text screen, each beside a memcpy of
// the image's byte count and the plain reference path; the snapshot a window
// takes instead and its scan-out; and the image hash.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/card.h"
#include "machine/machine.h"

namespace {

// Deterministic filler bytes.
void fill(uint8_t* p, std::size_t n, uint32_t seed) {
    uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(x >> 24);
    }
}

std::vector<uint8_t> make_dac() {
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 768; ++i)
        dac[i] = static_cast<uint8_t>((i * 7) & 63);
    return dac;
}

struct RawDisplay {
    std::vector<uint8_t> memory;
    std::vector<uint8_t> dac = make_dac();
    machine::ScanSource source;
};

RawDisplay raw_display(int width, int height, int bpp) {
    RawDisplay d;
    const int bytes = (bpp + 7) / 8;
    d.memory.resize(static_cast<std::size_t>(width) * height * bytes);
    fill(d.memory.data(), d.memory.size(), 1);
    machine::ScanSource& s = d.source;
    s.memory = d.memory.data();
    s.width = width, s.height = height, s.pitch = width * bytes, s.bpp = bpp;
    if (bpp == 16) {
        s.red_size = 5, s.red_pos = 11, s.green_size = 6, s.green_pos = 5;
        s.blue_size = 5, s.blue_pos = 0;
    } else if (bpp == 32) {
        s.red_size = 8, s.red_pos = 16, s.green_size = 8, s.green_pos = 8;
        s.blue_size = 8, s.blue_pos = 0;
    }
    s.dac = d.dac.data();
    return d;
}

void report_bytes(benchmark::State& state, const machine::Image& image) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(image.rgb.size()));
    state.counters["image_bytes"] = static_cast<double>(image.rgb.size());
}

// ---- scan-out of raw memory

// The scan-out of raw memory by `scan` (the table path or the plain one).
template <void (*Scan)(const machine::ScanSource&, machine::Image&)>
void BM_ScanOutRawBy(benchmark::State& state) {
    RawDisplay d = raw_display(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<int>(state.range(2)));
    machine::Image image;
    for (auto _ : state) {
        Scan(d.source, image);
        benchmark::DoNotOptimize(image.rgb.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state, image);
}
void BM_ScanOutRaw(benchmark::State& state) {
    BM_ScanOutRawBy<machine::scan_out_graphics>(state);
}
// The reference path, a pixel and a channel at a time, for scale.
void BM_ScanOutRawPlain(benchmark::State& state) {
    BM_ScanOutRawBy<machine::scan_out_graphics_plain>(state);
}
BENCHMARK(BM_ScanOutRaw)
    ->ArgNames({"w", "h", "bpp"})
    ->Args({320, 240, 32})
    ->Args({640, 480, 16})
    ->Args({320, 200, 8});
BENCHMARK(BM_ScanOutRawPlain)
    ->ArgNames({"w", "h", "bpp"})
    ->Args({320, 240, 32})
    ->Args({640, 480, 16})
    ->Args({320, 200, 8});

void BM_ScanOutTextRaw(benchmark::State& state) {
    std::vector<uint8_t> cells(80 * 25 * 2);
    fill(cells.data(), cells.size(), 2);
    machine::Image image;
    for (auto _ : state) {
        machine::scan_out_text(cells.data(), image);
        benchmark::DoNotOptimize(image.rgb.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state, image);
}
BENCHMARK(BM_ScanOutTextRaw);

// A memcpy of an image's RGB byte count (w x h x 3), for scale.
void BM_MemcpyImageBytes(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * state.range(1) * 3;
    std::vector<uint8_t> from(bytes), to(bytes);
    fill(from.data(), bytes, 3);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyImageBytes)
    ->ArgNames({"w", "h"})
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({320, 200})
    ->Args({640, 400});

// ---- Machine::scan_out in each display mode

// A machine on the default card in `mode` (3 text, 0x13, or a VESA number
// set with its linear frame buffer), its display memory and DAC filled.
std::unique_ptr<machine::Machine> machine_in_mode(uint16_t mode) {
    machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    if (!profile.card)
        throw std::runtime_error(profile.error);
    machine::Machine::Config config;
    config.card = *profile.card;
    auto pc = std::make_unique<machine::Machine>(std::move(config));
    machine::Registers r;
    if (mode < 0x100) {
        r.eax = mode;
        pc->interrupt(0x10, r);
    } else {
        r.eax = 0x4F02, r.ebx = 0x4000u | mode;
        pc->interrupt(0x10, r);
        if ((r.eax & 0xFFFF) != 0x004F)
            throw std::runtime_error("mode not set");
    }
    pc->port_write(0x3C8, 0);
    const std::vector<uint8_t> dac = make_dac();
    for (uint8_t v : dac)
        pc->port_write(0x3C9, v);
    const machine::DisplayMode shown = pc->display_mode();
    if (shown.kind == machine::DisplayKind::Text) {
        uint8_t* cells = pc->linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
        fill(cells, 80 * 25 * 2, 4);
    } else if (shown.kind == machine::DisplayKind::Mode13h) {
        fill(pc->linear_pointer(0xA0000, 320 * 200), 320 * 200, 5);
    } else {
        const uint32_t base = pc->card().lfb_base;
        const uint32_t size = static_cast<uint32_t>(shown.width) * shown.height * 4;
        machine::Registers m;
        m.eax = 0x0800;
        m.ebx = base >> 16, m.ecx = base & 0xFFFF;
        m.esi = size >> 16, m.edi = size & 0xFFFF;
        pc->interrupt(0x31, m);
        if (m.cflag)
            throw std::runtime_error("no mapping of the frame buffer");
        const uint32_t linear = (m.ebx & 0xFFFF) << 16 | (m.ecx & 0xFFFF);
        fill(pc->linear_pointer(linear, size), size, 6);
    }
    return pc;
}

void BM_MachineScanOut(benchmark::State& state, uint16_t mode) {
    std::unique_ptr<machine::Machine> pc = machine_in_mode(mode);
    state.SetLabel(pc->display_mode().name());
    machine::Image image;
    for (auto _ : state) {
        pc->scan_out(image);
        benchmark::DoNotOptimize(image.rgb.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state, image);
}
BENCHMARK_CAPTURE(BM_MachineScanOut, vbe_320x240x32, 0x121);
BENCHMARK_CAPTURE(BM_MachineScanOut, vbe_640x480x16, 0x111);
BENCHMARK_CAPTURE(BM_MachineScanOut, mode_13h, 0x13);
BENCHMARK_CAPTURE(BM_MachineScanOut, text, 3);

// What a windowed run's show thread pays a frame: the snapshot of the display.
void BM_MachineSnapshot(benchmark::State& state, uint16_t mode) {
    std::unique_ptr<machine::Machine> pc = machine_in_mode(mode);
    state.SetLabel(pc->display_mode().name());
    machine::DisplaySnapshot snapshot;
    for (auto _ : state) {
        pc->snapshot(snapshot);
        benchmark::DoNotOptimize(snapshot.memory.data());
        benchmark::ClobberMemory();
    }
    state.counters["snapshot_bytes"] = static_cast<double>(snapshot.memory.size());
}
BENCHMARK_CAPTURE(BM_MachineSnapshot, vbe_320x240x32, 0x121);
BENCHMARK_CAPTURE(BM_MachineSnapshot, vbe_640x480x16, 0x111);
BENCHMARK_CAPTURE(BM_MachineSnapshot, mode_13h, 0x13);
BENCHMARK_CAPTURE(BM_MachineSnapshot, text, 3);

// And what the window's thread pays for it: the snapshot's scan-out.
void BM_SnapshotScanOut(benchmark::State& state, uint16_t mode) {
    std::unique_ptr<machine::Machine> pc = machine_in_mode(mode);
    state.SetLabel(pc->display_mode().name());
    machine::DisplaySnapshot snapshot;
    pc->snapshot(snapshot);
    machine::Image image;
    for (auto _ : state) {
        machine::scan_out(snapshot, image);
        benchmark::DoNotOptimize(image.rgb.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state, image);
}
BENCHMARK_CAPTURE(BM_SnapshotScanOut, vbe_320x240x32, 0x121);
BENCHMARK_CAPTURE(BM_SnapshotScanOut, vbe_640x480x16, 0x111);

// ---- the image hash (FNV-1a 64 over the RGB bytes)

void BM_ImageHash(benchmark::State& state) {
    machine::Image image;
    image.width = static_cast<int>(state.range(0));
    image.height = static_cast<int>(state.range(1));
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    fill(image.rgb.data(), image.rgb.size(), 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(machine::image_hash(image));
    report_bytes(state, image);
}
BENCHMARK(BM_ImageHash)->ArgNames({"w", "h"})->Args({320, 240})->Args({640, 480});

} // namespace
