// image_bench.cpp: the machine's saved images on the default card (16 MB of
// card memory) in 320x240x32 with a picture, and 2 MB of heap blocks as the
// show holds them, half filled: the first save, a save sharing with the
// image before it after `pages` changed pages, and a restore over a
// changed frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/card.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t kFrameBytes = 320 * 240 * 4;

struct Scene {
    std::unique_ptr<machine::Machine> pc;
    uint8_t* frame = nullptr;
    std::vector<uint8_t*> blocks;
    uint32_t stamp = 0;

    Scene() {
        machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
        if (!profile.card)
            throw std::runtime_error(profile.error);
        machine::Machine::Config config;
        config.card = *profile.card;
        pc = std::make_unique<machine::Machine>(std::move(config));
        machine::Registers r;
        r.eax = 0x4F02, r.ebx = 0x4000 | 0x121;
        pc->interrupt(0x10, r);
        machine::Registers m;
        m.eax = 0x0800, m.ebx = pc->card().lfb_base >> 16, m.esi = kFrameBytes >> 16;
        pc->interrupt(0x31, m);
        if (m.cflag)
            throw std::runtime_error("no mapping of the frame buffer");
        frame = pc->linear_pointer((m.ebx & 0xFFFF) << 16 | (m.ecx & 0xFFFF), 2 * kFrameBytes);
        for (int i = 0; i < 16; i++) {
            auto* block = static_cast<uint8_t*>(pc->heap_alloc(128 << 10));
            std::memset(block, i + 1, 64 << 10);
            blocks.push_back(block);
        }
        change(2 * kFrameBytes / machine::kImagePageBytes);
    }
    // Changes the first `pages` pages of the card's memory (two frames' worth
    // are the show's front and back buffers).
    void change(std::size_t pages) {
        stamp++;
        for (std::size_t p = 0; p < pages; p++)
            std::memset(frame + p * machine::kImagePageBytes, int(stamp + p),
                        machine::kImagePageBytes);
    }
};

void report(benchmark::State& state, const machine::MachineImage& image) {
    state.counters["total_bytes"] = static_cast<double>(image.total_bytes());
    state.counters["own_bytes"] = static_cast<double>(image.own_bytes());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(image.total_bytes()));
}

void BM_ImageSaveFirst(benchmark::State& state) {
    Scene s;
    machine::MachineImage image;
    for (auto _ : state)
        s.pc->save(image);
    report(state, image);
}
BENCHMARK(BM_ImageSaveFirst)->Unit(benchmark::kMicrosecond);

void BM_ImageSave(benchmark::State& state) {
    Scene s;
    machine::MachineImage images[2];
    s.pc->save(images[0]);
    int last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.change(std::size_t(state.range(0)));
        state.ResumeTiming();
        s.pc->save(images[last ^ 1], &images[last]);
        last ^= 1;
    }
    report(state, images[last]);
}
BENCHMARK(BM_ImageSave)->ArgName("pages")->Arg(0)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_ImageRestore(benchmark::State& state) {
    Scene s;
    machine::MachineImage image;
    s.pc->save(image);
    for (auto _ : state) {
        state.PauseTiming();
        s.change(150);
        state.ResumeTiming();
        if (!s.pc->restore(image))
            throw std::runtime_error("restore refused");
    }
    report(state, image);
}
BENCHMARK(BM_ImageRestore)->Unit(benchmark::kMicrosecond);

} // namespace
