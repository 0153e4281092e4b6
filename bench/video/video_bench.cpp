// video_bench.cpp: frame presentation in each depth, the doubled 640 x 480
// path, and the glow filter on 320 x 240, beside the fast copy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "video/glow.h"
#include "video/present.h"

#include "../memcpy_reference.h"

namespace {

struct Frame {
    Frame() : pixels(320 * 240) {
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;
        surface_init(&surface, pixels.data(), 320, 240, 1280, 16);
    }
    std::vector<uint32_t> pixels;
    FRAMEBUFFER surface{};
};

int bytes_of(int flag) {
    return flag == 1 ? 1 : flag == 2 || flag == 4 ? 2 : flag == 8 ? 3 : 4;
}

// state.range(0): the screen's PixelFormatFlag; range(1): 1 for 640 x 480.
void BM_PresentFrame(benchmark::State& state) {
    int flag = static_cast<int>(state.range(0));
    bool big = state.range(1) != 0;
    int width = big ? 640 : 320, height = big ? 480 : 240;
    int pitch = width * bytes_of(flag);
    std::vector<uint8_t> display(static_cast<size_t>(pitch) * height);
    surface_init(&screenSurface, display.data(), width, height, pitch, flag);
    Frame frame;
    for (auto _ : state) {
        present_frame(&frame.surface);
        benchmark::DoNotOptimize(display.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 320 * 240 * 4);
}
BENCHMARK(BM_PresentFrame)
    ->ArgNames({"flag", "doubled"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({16, 1});

// The yardstick of the 32-bit path: the fast copy of the whole frame.
BENCHMARK(bench::BM_MemcpyReference)->Name("BM_MemcpyReference")->UseRealTime();

void BM_GlowFilter(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        glow_filter(&frame.surface);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlowFilter);

} // namespace
