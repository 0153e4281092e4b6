// The tunnel's casts, mappings and block fill, and whole frames of the
// second act in each tunnel mode, beside the fast copy of the back buffer,
// all over the show's own data files: its textures, sprites, font and page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "act1/fonts.h"
#include "act1/ramps.h"
#include "act2/act_two.h"
#include "act2/dottext.h"
#include "act2/math3d.h"
#include "act2/tunnel.h"
#include "machine/machine.h"
#include "platform/pc_host.h"
#include "video/surface.h"

#include "../memcpy_reference.h"

namespace {

// A machine over the show's data folder and the act's surfaces, set up once.
void act_environment() {
    static std::unique_ptr<machine::Machine> pc;
    if (pc)
        return;
    machine::Machine::Config config;
    config.data_dir = AFTERGLOW_DATA_DIR;
    pc = std::make_unique<machine::Machine>(std::move(config));
    pc_bind(pc.get());
    surface_alloc(320, 240, &backSurface);
    surface_clear(&backSurface);
    ramps_build();
    fonts_load(); // and the TextLayer
    act_two_setup();
}

// The act's mode-0 camera at angle 1.2 and travel 300.
void aim_camera() {
    const double theta = 1.2;
    camera_look_at(&ActCamera,
                   make_vector(static_cast<float>(30.0 * std::cos(theta)),
                               static_cast<float>(30.0 * std::sin(theta)),
                               static_cast<float>(30.0 * std::sin(theta) + 300.0)),
                   make_vector(static_cast<float>(10.0 * std::cos(theta / 2)),
                               static_cast<float>(20.0 * std::sin(theta / 2)),
                               static_cast<float>(25.0 * std::cos(theta) + 300.0)));
}

BENCHMARK(bench::BM_MemcpyReference)->Name("BM_MemcpyReference")->UseRealTime();

void BM_TunnelCastCylinder(benchmark::State& state) {
    act_environment();
    aim_camera();
    tunnel_set(&ActTunnel, &TunnelTexture1, 40.0f);
    for (auto _ : state) {
        tunnel_cast_cylinder(&ActTunnel, &ActCamera);
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
}
BENCHMARK(BM_TunnelCastCylinder)->UseRealTime();

void BM_TunnelCastSphere(benchmark::State& state) {
    act_environment();
    aim_camera();
    tunnel_set(&ActTunnel, &TunnelTexture2, 64.0f);
    ActCamera.position = make_vector(10, -20, 5);
    for (auto _ : state) {
        tunnel_cast_sphere(&ActTunnel, &ActCamera);
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
}
BENCHMARK(BM_TunnelCastSphere)->UseRealTime();

void BM_TunnelMapCylinder(benchmark::State& state) {
    act_environment();
    aim_camera();
    tunnel_set(&ActTunnel, &TunnelTexture1, 40.0f);
    tunnel_cast_cylinder(&ActTunnel, &ActCamera);
    for (auto _ : state) {
        tunnel_map_cylinder(&ActTunnel);
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
}
BENCHMARK(BM_TunnelMapCylinder)->UseRealTime();

void BM_TunnelMapSphere(benchmark::State& state) {
    act_environment();
    aim_camera();
    tunnel_set(&ActTunnel, &TunnelTexture2, 64.0f);
    tunnel_cast_sphere(&ActTunnel, &ActCamera);
    for (auto _ : state) {
        tunnel_map_sphere(&ActTunnel);
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
}
BENCHMARK(BM_TunnelMapSphere)->UseRealTime();

void BM_TunnelDraw(benchmark::State& state) {
    act_environment();
    aim_camera();
    tunnel_set(&ActTunnel, &TunnelTexture1, 40.0f);
    tunnel_cast_cylinder(&ActTunnel, &ActCamera);
    tunnel_map_cylinder(&ActTunnel);
    for (auto _ : state) {
        tunnel_draw(&ActTunnel, &backSurface);
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
}
BENCHMARK(BM_TunnelDraw)->UseRealTime();

// One whole frame of the act, without presentation, in tunnel mode 0 or 1.
void BM_ActTwoFrame(benchmark::State& state) {
    act_environment();
    ActTwoState act{};
    act_two_start(&act);
    act.tunnel_mode = static_cast<int>(state.range(0));
    for (int i = 0; i < 400; i++) // the message two hundred frames on
        text_scroll_step();
    int lit = 0;
    for (uint8_t dot : TextBitmap)
        lit += dot != 0;
    for (auto _ : state) {
        act.flash_level = 64; // keep the white ramp on
        act.flash_step = 0;
        benchmark::DoNotOptimize(act_two_frame(&act));
        benchmark::ClobberMemory();
    }
    bench::report_memcpy_ratio(state);
    state.counters["dots_lit"] = lit;
}
BENCHMARK(BM_ActTwoFrame)->Arg(0)->Arg(1)->UseRealTime();

} // namespace
