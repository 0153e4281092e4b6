// act1_bench.cpp: the opening act's steps and its whole frame, beside the
// fast copy of the back buffer for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "act1/act_one.h"
#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/logo.h"
#include "act1/ramps.h"
#include "audio/music.h"
#include "machine/machine.h"
#include "platform/pc_host.h"
#include "platform/random15.h"
#include "video/glow.h"
#include "video/surface.h"

#include "../memcpy_reference.h"

namespace {

// A machine, the act's surfaces, the field, the ramps, a logo band and a
// proportional strip of 6-wide glyphs, made once.
void setup_once() {
    // Static, so the machine given to pc_bind outlives every benchmark, and a non-null pointer
    // marks the setup as done. Later calls return at once and leave the surfaces as the previous
    // benchmark left them.
    static std::unique_ptr<machine::Machine> pc;
    if (pc)
        return;
    machine::Machine::Config config;
    pc = std::make_unique<machine::Machine>(std::move(config));
    pc_bind(pc.get());
    surface_alloc(320, 240, &backSurface);
    surface_alloc(320, 240, &TextLayer);
    surface_alloc(320, 240, &screenSurface);
    for (int i = 0; i < 320 * 240; i++) {
        // The unsigned product wraps modulo 2^32 and the mask clears the top byte: i = 1 gives
        // 0x003779B1, i = 2 gives 0x006EF362. The pattern is varied yet the same on every run.
        backSurface.data32[i] = (uint32_t)i * 2654435761u & 0x00FFFFFF;
        TextLayer.data32[i] = 0;
    }
    field_build(320, 240);
    ramps_build();
    // A checkerboard of 8 x 8 cells: at y = 60, x = 40 gives (5 + 7) % 2 = 0 and x = 48 gives (6 +
    // 7) % 2 = 1.
    for (int y = 60; y < 160; y++)
        for (int x = 40; x < 280; x++)
            LogoMask[y * 320 + x] = (x / 8 + y / 8) % 2;
    // The strip starts as all ones, and zeros then draw the markers and glyph bodies. Glyph n has
    // markers at columns 7n and 7n + 6, so glyph 1 has 7 and 13, and its body fills columns 8 to
    // 11.
    memset(PropFont, 1, sizeof PropFont);
    for (int n = 0; n < 59; n++) {
        PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH + 7 * n] = 0;
        PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH + 7 * n + 6] = 0;
        for (int r = 3; r < 23; r++)
            for (int k = 1; k < 5; k++)
                PropFont[r * PROP_FONT_WIDTH + 7 * n + k] = 0;
    }
    // Runs last, once the whole strip is in place.
    prop_font_measure();
}

BENCHMARK(bench::BM_MemcpyReference)->Name("BM_MemcpyReference")->UseRealTime();

void BM_FieldBuild(benchmark::State& state) {
    setup_once();
    for (auto _ : state)
        field_build(320, 240);
}
BENCHMARK(BM_FieldBuild)->Unit(benchmark::kMillisecond);

void BM_FieldWarp(benchmark::State& state) {
    setup_once();
    int n = 0;
    for (auto _ : state) {
        // n cycles through 0 to 6, starting at 1, so the centre moves from (138, 77) up to (238,
        // 162) and then back to (118, 60).
        n = (n + 1) % 7;
        field_warp(118 + n * 20, 60 + n * 17);
        // Makes the compiler treat memory as read here, so the stores being timed cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FieldWarp)->Unit(benchmark::kMicrosecond);

void BM_GlowFilterTwice(benchmark::State& state) {
    setup_once();
    for (auto _ : state) {
        glow_filter(&backSurface);
        glow_filter(&backSurface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlowFilterTwice)->Unit(benchmark::kMicrosecond);

void BM_StarAndLogo(benchmark::State& state) {
    setup_once();
    for (auto _ : state) {
        star_marker(160, 120, 0xFFFFFFFF);
        logo_paint(0x00000040);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StarAndLogo)->Unit(benchmark::kMicrosecond);

void BM_SpeckleFill(benchmark::State& state) {
    setup_once();
    for (auto _ : state) {
        speckle_fill(0x00FFFFFF, 33);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpeckleFill)->Unit(benchmark::kMicrosecond);

void BM_RampBlack(benchmark::State& state) {
    setup_once();
    for (auto _ : state) {
        // Source and destination are the same surface, so each pass works on the result of the one
        // before.
        ramp_black_apply(&backSurface, 127, &backSurface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RampBlack)->Unit(benchmark::kMicrosecond);

void BM_RampWhite(benchmark::State& state) {
    setup_once();
    for (auto _ : state) {
        ramp_white_apply(&backSurface, 0, &backSurface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RampWhite)->Unit(benchmark::kMicrosecond);

// Draw, glow and add one row's band, with the whole-layer dimming the act
// does alongside it.
void BM_TextBand(benchmark::State& state) {
    setup_once();
    const TextRow& row = TextRowTable[7];
    for (auto _ : state) {
        prop_text_draw(row.x, row.y, row.text, &TextLayer, 0x00FF0000);
        glow_filter_rows(row.y - 2, row.y + 30, &TextLayer);
        ramp_black_apply(&TextLayer, 127, &TextLayer);
        // The added band reaches one row further up and two further down than the glow's
        // arguments: for row.y = 100, 97 and 132 against 98 and 130.
        layer_add_rows(row.y - 3, row.y + 32, &backSurface, &TextLayer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextBand)->Unit(benchmark::kMicrosecond);

// One whole frame of the act with a row shown, presented into a 320 x 240 x
// 32 screen.
void BM_ActOneFrame(benchmark::State& state) {
    setup_once();
    ActOneState act;
    // Begun once outside the loop, so the iterations are successive frames of one act.
    act_one_begin(&act);
    SyncCommand.store(0x10);
    int tick = 0;
    for (auto _ : state) {
        // Takes the place of on_timer_tick: the counter goes up by one per frame, from 0 on each
        // run.
        TickCounter.store(tick++);
        if (!act_one_frame(&act))
            state.SkipWithError("the act ended");
    }
    // SyncCommand is global, so it is cleared to leave no byte pending for a later run.
    SyncCommand.store(0);
    bench::report_memcpy_ratio(state);
}
// Timed by the wall clock, like BM_MemcpyReference.
BENCHMARK(BM_ActOneFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
