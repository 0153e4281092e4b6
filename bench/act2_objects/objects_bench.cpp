// Benchmarks of the second act's objects: the particle field, the dot-matrix
// message and the text page, each beside the fast copy of the 320 x 240 frame.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

#include "act1/fonts.h"
#include "act2/dottext.h"
#include "act2/math3d.h"
#include "act2/pages.h"
#include "act2/particles.h"
#include "platform/random15.h"

#include "../memcpy_reference.h"

namespace {

// Owns the pixels, with an fb whose pointers lead into them. Moving a Picture hands over the
// vector's buffer, so the pointers stay good; a copy's fb would still point at the source's
// pixels.
struct Picture {
    std::vector<uint32_t> pixels;
    FRAMEBUFFER fb{};
    Picture(int width, int height, uint32_t fill) : pixels(size_t(width) * height, fill) {
        fb.data32 = pixels.data();
        fb.data16 = reinterpret_cast<uint16_t*>(pixels.data());
        fb.data8 = reinterpret_cast<uint8_t*>(pixels.data());
        for (int y = 0; y < height; y++)
            fb.rows[y] = reinterpret_cast<uint8_t*>(pixels.data() + size_t(y) * width);
        fb.XRES = width;
        fb.YRES = height;
        fb.mode = PIXEL_32BPP;
        fb.size = width * height * 4;
    }
};

// Five round sprites of the five colours, dark at the rim.
std::vector<Picture>& sprites() {
    // Built on the first call and kept to the end of the program, because SpriteSet points into
    // these pixels.
    static std::vector<Picture> set = [] {
        std::vector<Picture> s;
        const uint32_t colours[5] = {0x0000FF, 0xFF0000, 0xFFFF00, 0x00FF00, 0xFFFFFF};
        for (int i = 0; i < 5; i++) {
            s.emplace_back(64, 64, 0);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    const int d2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
                    // Falls with the squared distance from the centre: 255 at d2 = 0, 191 at 256,
                    // 0 from 1020 on. The cut at 1024 keeps the corners from going negative, since
                    // d2 reaches 2048 there.
                    const int level = d2 >= 1024 ? 0 : 255 - d2 / 4;
                    const uint32_t c = colours[i];
                    // Each channel is scaled on its own, so yellow at level 191 becomes 0xBFBF00.
                    s[i].pixels[size_t(y) * 64 + x] = (((c >> 16) & 0xFF) * level / 255) << 16 |
                                                      (((c >> 8) & 0xFF) * level / 255) << 8 |
                                                      ((c & 0xFF) * level / 255);
                }
            // Copies the pointers while s can still grow. They survive a reallocation only because
            // the Pictures are moved, not copied, which needs a move that cannot throw.
            SpriteSet[i] = s[i].fb;
        }
        return s;
    }();
    return set;
}

BENCHMARK(bench::BM_MemcpyReference)->Name("BM_MemcpyReference")->UseRealTime();

// The field as seeded, after `frames` frames of the cylinder mode's camera
// path from its start.
void particles_after(int frames) {
    // Called for its effect of filling SpriteSet; the result is not needed.
    sprites();
    // A fixed seed gives the same field on every call, so runs with different frame counts start
    // alike.
    random15State = 1;
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        Particle* p = &ParticleField[i];
        // The remainder is 0 to 99, so x and y start between -49 and 50.
        p->position.x = float(50 - random15() % 100);
        p->position.y = float(50 - random15() % 100);
        p->position.z = float(40 * i);
        p->sprite = random15() % 5;
        p->visible = 1;
        p->scale = float(50 + random15() % 50);
    }
    Camera camera;
    for (int f = 0; f < frames; f++) {
        const double theta = 0.03 * f;
        const double travel = 3.0 * f;
        const Vector3 target =
            make_vector(float(10 * std::cos(theta / 2)), float(20 * std::sin(theta / 2)),
                        float(25 * std::cos(theta) + travel));
        const Vector3 eye = make_vector(float(30 * std::cos(theta)), float(30 * std::sin(theta)),
                                        float(30 * std::sin(theta) + travel));
        camera_look_at(&camera, eye, target);
        // The particles move before they are transformed, so the last transform matches their
        // final positions.
        particles_move(1.0f);
        particles_transform(&camera);
    }
}

void BM_ParticlesTransform(benchmark::State& state) {
    particles_after(1);
    Camera camera;
    // The camera of frame 0 of the path in particles_after, where theta and travel are both 0.
    camera_look_at(&camera, make_vector(30, 0, 0), make_vector(10, 0, 25));
    for (auto _ : state) {
        particles_transform(&camera);
        // Makes the compiler treat memory as read and written here, so the stores of the timed
        // call cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ParticlesTransform);

void BM_ParticlesDraw(benchmark::State& state) {
    particles_after(int(state.range(0)));
    int visible = 0;
    for (int i = 1; i < PARTICLE_COUNT; i++)
        visible += ParticleField[i].visible;
    Picture frame(320, 240, 0x00202020);
    for (auto _ : state) {
        // The frame is not refilled between iterations, so later draws land on the output of
        // earlier ones.
        particles_draw(&frame.fb);
        benchmark::ClobberMemory();
    }
    state.counters["visible"] = visible;
}
BENCHMARK(BM_ParticlesDraw)->Arg(1)->Arg(300)->Arg(1000);

// Every dot lit (the most the writer can draw), or the act's message as it
// shows after 2,000 steps with a strip a third of whose dots are lit.
void BM_TextDrawDots(benchmark::State& state) {
    sprites();
    dot_grid_build(-5, 160, 330, 120, 330, 245, -5, 250);
    if (state.range(0) == 0) {
        std::memset(TextBitmap, 1, sizeof TextBitmap);
    } else {
        // As 7 leaves 1 when divided by 3, every third byte is lit; i / 928 shifts the pattern
        // after each 928 bytes. Bytes 0 and 3 are lit, then 929 rather than 928.
        for (size_t i = 0; i < sizeof GlyphStrip; i++)
            GlyphStrip[i] = (i * 7 + i / 928) % 3 == 0;
        text_start(ActMessage);
        for (int i = 0; i < 2000; i++)
            text_scroll_step();
    }
    // Counted before timing, as the measure of how much work each draw has.
    int lit = 0;
    for (uint8_t dot : TextBitmap)
        lit += dot != 0;
    Picture frame(320, 240, 0x00202020);
    for (auto _ : state) {
        text_draw_dots(&frame.fb);
        benchmark::ClobberMemory();
    }
    state.counters["lit"] = lit;
}
BENCHMARK(BM_TextDrawDots)->Arg(0)->Arg(1);

void BM_TextScrollTwoSteps(benchmark::State& state) {
    // Started once, outside the loop, so the steps run on from one iteration to the next.
    text_start(ActMessage);
    for (auto _ : state) {
        text_scroll_step();
        text_scroll_step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextScrollTwoSteps);

void BM_PageDraw(benchmark::State& state) {
    Picture layer(320, 240, 0);
    TextLayer = layer.fb;
    // Gives values 0 to 7: index 9 gets 7, index 11 gets 11 % 7 = 4.
    for (size_t i = 0; i < sizeof FixedFont; i++)
        FixedFont[i] = uint8_t(i % 9 < 2 ? 7 : i % 7);
    for (int n = 0; n < TEXT_LINE_COUNT; n++)
        for (int j = 0; j < 25; j++)
            TextLines[n][j] = char('A' + (n + j) % 26);
    // Composed once beforehand, so that only page_draw is timed.
    page_compose(0);
    for (auto _ : state) {
        page_draw(20, 12);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PageDraw);

void BM_PanelDarken(benchmark::State& state) {
    Picture frame(320, 240, 0x00FFFFFF);
    for (auto _ : state) {
        // Only the first pass meets the white fill; the frame is not reset afterwards.
        panel_darken(10, 5, 230, 190, &frame.fb, 0x202020);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PanelDarken);

void BM_LayerAdd(benchmark::State& state) {
    Picture frame(320, 240, 0x00404040), layer(320, 240, 0x00303030);
    for (auto _ : state) {
        layer_add(&frame.fb, &layer.fb);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayerAdd);

} // namespace
