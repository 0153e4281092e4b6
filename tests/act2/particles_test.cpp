// The sprite set, the particle field and the scaled additive sprite blit.
#include "act2/particles.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "../video/simd_paths.h"
#include "fixture.h"
#include "platform/random15.h"

namespace {

// Checks the scaled additive sprite blit and the particle functions that seed, move, project and
// draw a field of records. The blit is held against hand-worked pixels and against a slow
// reference, whose byte-wise saturating sum is this function; the last two tests hold its vector
// paths and the variant with a kept record against the plain path. Seeding is replayed with a
// separate copy of the generator. The field, the sprite set and the generator's state are globals
// that outlive a test, so the particle tests fill or seed the records before reading them, and a
// frame runs move, then transform, then draw.
uint32_t add_bytes(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}

// The blit as the show describes it, step by step over every row and column
// of the rectangle with the clipping tested pixel by pixel.
void reference_blit(const TestSurface& src, int x0, int y0, int x1, int y1, TestSurface& dst) {
    // The two axes are put in order separately, so one reversed axis does not disturb the other:
    // 100,100 to 90,80 becomes 90 to 100 by 80 to 100.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    // Rectangles wholly past an edge leave here. A far corner of exactly 0 passes this test and
    // still draws nothing, because the loops stop before the far corner.
    if (x1 < 0 || y1 < 0 || x0 > 319 || y0 > 239)
        return;
    // The step is 16.16 fixed point, and its span counts both corners although the last column is
    // not drawn. For 64 source pixels and corners 0 and 64 the span is 65 and the step 64 * 65536
    // / 65 = 64527, so the source index stays below XRES. The 64-bit type holds corner differences
    // that overflow an int.
    const int64_t su = (int64_t(src.fb.XRES) << 32) / ((int64_t(x1) - x0 + 1) * 65536);
    const int64_t sv = (int64_t(src.fb.YRES) << 32) / ((int64_t(y1) - y0 + 1) * 65536);
    int64_t v = 0;
    // The source position advances in the loop header, so rows skipped by the clipping still
    // consume their share of the source. Advancing after the test instead would shift the picture
    // at the top edge.
    for (int64_t y = y0; y < y1; y++, v += sv) {
        if (y < 0 || y > 239)
            continue;
        int64_t u = 0;
        for (int64_t x = x0; x < x1; x++, u += su) {
            if (x < 0 || x > 319)
                continue;
            // Shifting right by 16 drops the fraction, so the nearest source pixel at or before
            // the position is taken, without blending.
            const uint32_t s = src.pixels[size_t(v >> 16) * src.fb.XRES + size_t(u >> 16)];
            // The sum has a zero top byte whatever the two operands carried there, which the
            // vector paths must reproduce as well.
            dst.at(int(x), int(y)) = add_bytes(s, dst.at(int(x), int(y)));
        }
    }
}

// A source whose every pixel is distinct: red = x, green = y, blue = 1.
TestSurface numbered_source(int width, int height) {
    TestSurface s(width, height);
    // The constant blue of 1 makes even source pixel (0, 0) differ from black, so a test can tell
    // a drawn pixel from an untouched one.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            s.at(x, y) = uint32_t(x) << 16 | uint32_t(y) << 8 | 1;
    return s;
}

TEST(SpriteBlitAdd, SmallBlitHasExactPixels) {
    TestSurface src(4, 4);
    // The red values run from 1 to 34 without a repeat, so a wrong row or column shows up as a
    // wrong value.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.at(x, y) = 0x010000u * (10 * y + x + 1);
    TestSurface dst(320, 240);
    // Span 5 over 4 pixels: step 52,428; columns and rows 0 to 3 take source
    // 0, 0, 1, 2; the fifth of the span is the one not drawn.
    sprite_blit_add(&src.fb, 100, 50, 104, 54, &dst.fb);
    const int pick[4] = {0, 0, 1, 2};
    // The scan reaches two pixels before the rectangle and three past its last drawn pixel, so
    // stray writes and a wrongly drawn far corner are both caught.
    for (int y = 48; y < 57; y++)
        for (int x = 98; x < 107; x++) {
            const bool inside = x >= 100 && x < 104 && y >= 50 && y < 54;
            const uint32_t want = inside ? src.at(pick[x - 100], pick[y - 50]) : 0;
            EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
        }
}

TEST(SpriteBlitAdd, OneToOneAndJustBelowOne) {
    TestSurface src = numbered_source(64, 64);
    TestSurface dst(320, 240);
    sprite_blit_add(&src.fb, 0, 0, 63, 63, &dst.fb); // span 64: one to one, 0 to 62
    EXPECT_EQ(dst.at(62, 62), src.at(62, 62));
    // Column 63 and row 63 hold the far corner, which belongs to the span but is not drawn.
    EXPECT_EQ(dst.at(63, 0), 0u);
    EXPECT_EQ(dst.at(0, 63), 0u);

    TestSurface dst2(320, 240);
    sprite_blit_add(&src.fb, 0, 0, 64, 64, &dst2.fb); // span 65: step below 1.0
    // With the step of 64527, column 63 lies at 63 * 64527 = 4065201, which is 62.03 in 16.16, so
    // source column 62 appears there.
    EXPECT_EQ(dst2.at(63, 0), src.at(62, 0));
    EXPECT_EQ(dst2.at(0, 63), src.at(0, 62));
    EXPECT_EQ(dst2.at(64, 0), 0u);
}

TEST(SpriteBlitAdd, ClippedTopLeftShowsWhatBelongsThere) {
    TestSurface src = numbered_source(64, 64);
    TestSurface dst(320, 240);
    sprite_blit_add(&src.fb, -10, -10, 21, 21, &dst.fb); // span 32, step 2.0
    // Frame pixel 0 is ten steps into the rectangle, and ten steps of 2.0 give source 20. Frame
    // pixel 20 is thirty steps in, giving 60.
    EXPECT_EQ(dst.at(0, 0), src.at(20, 20));
    EXPECT_EQ(dst.at(20, 20), src.at(60, 60));
    EXPECT_EQ(dst.at(21, 0), 0u);
    EXPECT_EQ(dst.at(0, 21), 0u);
}

TEST(SpriteBlitAdd, MatchesTheStepByStepBlit) {
    TestSurface src = numbered_source(64, 64);
    // The cases cover clipping at the four edges, a rectangle larger than the frame, reversed
    // corners, one lone frame pixel at 319,239, strong stretching in one direction, and 5,5 to
    // 6,6, where a span of 2 draws a single pixel.
    const int rects[][4] = {
        {0, 0, 64, 64},           {-10, -10, 21, 21}, {300, 220, 340, 260}, {310, 5, 330, 15},
        {-1000, -700, 1500, 900}, {5, 5, 6, 6},       {158, 118, 170, 130}, {-63, 200, 0, 250},
        {319, 239, 400, 300},     {100, 100, 90, 80}, {-5, 236, 5, 246},    {7, 9, 7 + 200, 9 + 3},
    };
    for (const auto& r : rects) {
        // A grey background makes the comparison cover the addition too: on black, a blit that
        // merely copied would pass. Red reaches at most 63 + 64 = 127, so no byte saturates here.
        TestSurface want(320, 240, 0x00404040);
        TestSurface got(320, 240, 0x00404040);
        reference_blit(src, r[0], r[1], r[2], r[3], want);
        sprite_blit_add(&src.fb, r[0], r[1], r[2], r[3], &got.fb);
        EXPECT_EQ(got.pixels, want.pixels) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    }
}

TEST(SpriteBlitAdd, ReversedCornersDrawAsInOrder) {
    TestSurface src = numbered_source(64, 64);
    TestSurface a(320, 240), b(320, 240);
    sprite_blit_add(&src.fb, 40, 30, 10, 5, &a.fb);
    sprite_blit_add(&src.fb, 10, 5, 40, 30, &b.fb);
    EXPECT_EQ(a.pixels, b.pixels);
    // Two empty frames would also be equal, so this proves that something was drawn. Source pixel
    // (0, 0) lands here with its blue of 1.
    EXPECT_NE(a.at(10, 5), 0u);
}

TEST(SpriteBlitAdd, EmptyOrOffFrameRectanglesDrawNothing) {
    TestSurface src(64, 64, 0x00FFFFFF);
    // The first two have no width or no height, and the other four lie just beyond the left, top,
    // right and bottom edge. The white source would make a single stray pixel visible.
    const int rects[][4] = {{10, 10, 10, 50}, {10, 10, 50, 10},  {-50, 0, -1, 50},
                            {0, -50, 50, -1}, {320, 0, 400, 50}, {0, 240, 50, 300}};
    for (const auto& r : rects) {
        TestSurface dst(320, 240);
        sprite_blit_add(&src.fb, r[0], r[1], r[2], r[3], &dst.fb);
        for (uint32_t p : dst.pixels)
            ASSERT_EQ(p, 0u) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    }
    // The size is set to zero after construction, giving a source with no pixels under a rectangle
    // that is itself on the frame. The blit must leave the frame black.
    TestSurface empty(1, 1);
    empty.fb.XRES = 0;
    empty.fb.YRES = 0;
    TestSurface dst(320, 240);
    sprite_blit_add(&empty.fb, 0, 0, 50, 50, &dst.fb);
    for (uint32_t p : dst.pixels)
        ASSERT_EQ(p, 0u);
}

TEST(SpriteBlitAdd, SaturatesEachByteAndClearsTheTopByte) {
    // The last case brings the three bytes to exactly 255 (1 + 254, 2 + 253, 3 + 252), the largest
    // sums that need no clamping.
    struct Case {
        uint32_t source, destination, expected;
    } cases[] = {
        {0x00C08040, 0x00808080, 0x00FFFFC0}, // 192, 128, 64 onto 128 each
        {0x007F7F7F, 0xAB7F7F7F, 0x00FEFEFE}, // 254 stays 254; top byte 0
        {0x00000000, 0xFF123456, 0x00123456}, // black adds nothing
        {0x00010203, 0x00FEFDFC, 0x00FFFFFF},
    };
    for (const Case& k : cases) {
        TestSurface src(64, 64, k.source);
        TestSurface dst(320, 240, k.destination);
        sprite_blit_add(&src.fb, 0, 0, 10, 2,
                        &dst.fb); // columns 0 to 9: four at a time and one by one
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(dst.at(x, 1), k.expected)
                << std::hex << k.source << " " << k.destination << " " << x;
        // The pixels just right of and just below the rectangle keep their whole word, so a vector
        // group must not write past the end of a row, not even to clear a top byte.
        EXPECT_EQ(dst.at(10, 0), k.destination);
        EXPECT_EQ(dst.at(0, 2), k.destination);
    }
}

TEST(SpriteBlitAdd, CornersAtTheEndsOfTheIntegersFillTheFrameFromOnePixel) {
    TestSurface src = numbered_source(64, 64);
    TestSurface dst(320, 240);
    // Span 2^32: both steps are 0, every pixel takes source pixel (0, 0).
    sprite_blit_add(&src.fb, INT_MIN, INT_MIN, INT_MAX, INT_MAX, &dst.fb);
    // The step works out as 64 * 2^32 / (2^32 * 65536), which truncates to 0. The span itself does
    // not fit in 32 bits, so the blit has to widen the corners before subtracting.
    for (uint32_t p : dst.pixels)
        ASSERT_EQ(p, src.at(0, 0));
}

// The generator as the show defines it, for the seeding test.
struct Generator {
    uint32_t state;
    int next() {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed state
        // would overflow with undefined behaviour.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 30 form the result, a value from 0 to 32767. In a generator with a power of
        // two modulus the low bits repeat after short periods.
        return int((state >> 16) & 0x7FFF);
    }
};

std::string sprite_bytes(int pixels, uint8_t r, uint8_t g, uint8_t b) {
    std::string s;
    // The raw format is three bytes a pixel in the order red, green, blue, with no header. The
    // loading test expects them back as 0x00RRGGBB words.
    for (int i = 0; i < pixels; i++) {
        s += char(r);
        s += char(g);
        s += char(b);
    }
    return s;
}

TEST(ParticlesSeed, FourDrawsPerParticleInOrder) {
    BoundMachine machine;
    const uint32_t start = 0x2468ACE1u;
    // The state is set immediately before seeding, so that the separate generator below starts
    // from the same value and predicts the draws.
    random15State = start;
    particles_seed();
    Generator g{start};
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        const Particle& p = ParticleField[i];
        // The draws are consumed in the order x, y, sprite, scale, each in its own statement, so
        // these lines cannot be reordered. A remainder of 0 gives 50 and one of 99 gives -49.
        EXPECT_EQ(p.position.x, float(50 - g.next() % 100)) << i;
        EXPECT_EQ(p.position.y, float(50 - g.next() % 100)) << i;
        // Depth takes no draw: the records stand 40 apart by index, with record 0 at zero.
        EXPECT_EQ(p.position.z, float(40 * i)) << i;
        EXPECT_EQ(p.sprite, g.next() % 5) << i;
        EXPECT_EQ(p.visible, 1);
        EXPECT_EQ(p.scale, float(50 + g.next() % 50)) << i;
    }
    // Equal end states show that seeding took no extra draw after the last record, which the field
    // values alone would not reveal.
    EXPECT_EQ(random15State, g.state); // exactly 400 draws
}

TEST(ParticlesSeed, LoadsSpritesAndLeavesMissingOrShortOnesBlack) {
    BoundMachine machine;
    machine.write("blue.raw", sprite_bytes(64 * 64, 0, 0, 255));
    machine.write("yellow.raw", sprite_bytes(65, 255, 255, 0));       // 65 pixels: row 0 and (0, 1)
    machine.write("white.raw", sprite_bytes(64 * 64 + 500, 1, 2, 3)); // longer than the sprite
    particles_seed();
    for (int i = 0; i < SPRITE_COUNT; i++) {
        EXPECT_EQ(SpriteSet[i].XRES, 64);
        EXPECT_EQ(SpriteSet[i].YRES, 64);
    }
    // The last pixel of the sprite is checked, so the file was read through to its end.
    EXPECT_EQ(SpriteSet[0].data32[64 * 64 - 1], 0x000000FFu);
    for (int k = 0; k < 64 * 64; k++)
        ASSERT_EQ(SpriteSet[1].data32[k], 0u) << "red.raw is missing";
    // Word 64 begins the second row and is the last pixel the 65-pixel file supplies; word 65 is
    // the first without data and must be black, whatever an earlier seeding left there.
    EXPECT_EQ(SpriteSet[2].data32[64], 0x00FFFF00u);
    EXPECT_EQ(SpriteSet[2].data32[65], 0u);
    // The 500 surplus pixels are ignored, and the last word still comes from the file.
    EXPECT_EQ(SpriteSet[4].data32[64 * 64 - 1], 0x00010203u);
}

TEST(ParticlesMove, RecordZeroStays) {
    for (int i = 0; i < PARTICLE_COUNT; i++)
        ParticleField[i].position = make_vector(1, 2, float(10 * i));
    particles_move(1.0f);
    particles_move(2.5f);
    // Two moves were made, so record 0 is exempt on repeated calls as well.
    EXPECT_EQ(ParticleField[0].position.z, 0.0f);
    for (int i = 1; i < PARTICLE_COUNT; i++) {
        // The moves add up to 1.0 + 2.5 = 3.5, exact in a float, so plain equality can be used.
        // Only z changes.
        EXPECT_EQ(ParticleField[i].position.z, float(10 * i) + 3.5f);
        EXPECT_EQ(ParticleField[i].position.x, 1.0f);
    }
}

TEST(ParticlesTransform, ProjectsAndSizesByDistance) {
    Camera c;
    // With unit axes, view space is the position minus the eye, so a depth of 90 becomes 90 + 10 =
    // 100.
    camera_set(&c, make_vector(0, 0, -10), make_vector(1, 0, 0), make_vector(0, 1, 0),
               make_vector(0, 0, 1));
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        ParticleField[i] = Particle{};
        ParticleField[i].position = make_vector(0, 0, 90);
        ParticleField[i].scale = 50;
    }
    ParticleField[3].position = make_vector(30, 40, 110); // view (30, 40, 120): distance 130
    // View (-49, 7, 18): the distance is not a float, and the radius is the
    // whole quotient rounded once, not a quotient by the distance as a float.
    ParticleField[5].position = make_vector(-49, 7, 8);
    particles_transform(&c);
    EXPECT_EQ(ParticleField[0].view.z, 100.0f);
    EXPECT_EQ(ParticleField[0].screen_x, 160.0f);
    EXPECT_EQ(ParticleField[0].screen_y, 120.0f);
    // The radius is scale * 64 / distance, here 50 * 64 / 100 = 32.
    EXPECT_EQ(ParticleField[0].radius, 32.0f);
    EXPECT_EQ(ParticleField[0].visible, 1);
    // View x / z is 30 / 120 = 0.25 and lands 45 right of the centre at 160; y / z is 1/3 and
    // lands 60 below 120. Both come to 180 pixels per unit of slope.
    EXPECT_EQ(ParticleField[3].screen_x, 205.0f);
    EXPECT_EQ(ParticleField[3].screen_y, 180.0f);
    // The size follows the straight-line distance of 130 and not the depth of 120, which would
    // give a larger radius of about 26.7.
    EXPECT_EQ(ParticleField[3].radius, float(50.0 * 64.0 / 130.0));
    EXPECT_EQ(ParticleField[5].radius, float(50.0 * 64.0 / std::sqrt(49.0 * 49 + 7 * 7 + 18 * 18)));
}

TEST(ParticlesTransform, TooNearKeepsTheLastProjection) {
    Camera c;
    camera_set(&c, make_vector(0, 0, 0), make_vector(1, 0, 0), make_vector(0, 1, 0),
               make_vector(0, 0, 1));
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        ParticleField[i] = Particle{};
        ParticleField[i].position = make_vector(5, 5, 50);
        ParticleField[i].scale = 60;
    }
    particles_transform(&c);
    // A full copy of a validly projected record, against which the stale fields are compared after
    // the second transform.
    const Particle before = ParticleField[7];
    ASSERT_EQ(before.visible, 1);
    ParticleField[7].position = make_vector(5, 5, 1.9f);
    ParticleField[8].position = make_vector(5, 5, -40);
    particles_transform(&c);
    EXPECT_EQ(ParticleField[7].visible, 0);
    // The view position is refreshed even for a hidden record; the screen place and the radius
    // keep their earlier values, so a reader must look at the visible flag first.
    EXPECT_EQ(ParticleField[7].view.z, 1.9f);
    EXPECT_EQ(ParticleField[7].screen_x, before.screen_x);
    EXPECT_EQ(ParticleField[7].screen_y, before.screen_y);
    EXPECT_EQ(ParticleField[7].radius, before.radius);
    EXPECT_EQ(ParticleField[8].visible, 0);
}

TEST(ParticlesTransform, SingularBasisKeepsTheLastInverseBesidesItsFirstColumn) {
    Camera good;
    camera_set(&good, make_vector(0, 0, 0), make_vector(2, 0, 0), make_vector(0, 2, 0),
               make_vector(0, 0, 1));
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        ParticleField[i] = Particle{};
        ParticleField[i].position = make_vector(4, 6, 20);
        ParticleField[i].scale = 50;
    }
    particles_transform(&good);
    // Axes of length 2 are undone by the inverse, which halves x and y: (4, 6) becomes (2, 3).
    EXPECT_EQ(ParticleField[1].view.x, 2.0f);
    EXPECT_EQ(ParticleField[1].view.y, 3.0f);
    Camera flat = good;
    flat.basis = Matrix3{}; // all zero: the first column becomes zero cofactors
    particles_transform(&flat);
    // The zeroed first column removes x, while the columns kept from the previous call still yield
    // y = 3 and z = 20. The result therefore depends on the good transform having run before.
    EXPECT_EQ(ParticleField[1].view.x, 0.0f);
    EXPECT_EQ(ParticleField[1].view.y, 3.0f);
    EXPECT_EQ(ParticleField[1].view.z, 20.0f);
    EXPECT_FALSE(std::isnan(ParticleField[1].radius));
}

TEST(ParticlesDraw, DrawsVisibleRecordsButNeverRecordZero) {
    TestSurface sprite = numbered_source(64, 64);
    // The sprite set is shared, so its entry is saved here and put back at the end. Otherwise it
    // would keep pointing at pixels that die with this test.
    const FRAMEBUFFER saved = SpriteSet[3];
    SpriteSet[3] = sprite.fb;
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        ParticleField[i] = Particle{};
        ParticleField[i].sprite = 3;
        ParticleField[i].screen_x = 100.7f;
        ParticleField[i].screen_y = 60.2f;
        ParticleField[i].radius = 9.5f;
    }
    ParticleField[0].visible = 1;
    TestSurface got(320, 240);
    particles_draw(&got.fb);
    for (uint32_t p : got.pixels)
        ASSERT_EQ(p, 0u);
    // The frame is still black at this point, so the second draw shows record 42 by itself.
    ParticleField[42].visible = 1;
    particles_draw(&got.fb);
    TestSurface want(320, 240);
    // Corners truncated toward zero: 91.2 -> 91, 50.7 -> 50, 110.2 -> 110, 69.7 -> 69.
    sprite_blit_add(&sprite.fb, 91, 50, 110, 69, &want.fb);
    EXPECT_EQ(got.pixels, want.pixels);
    SpriteSet[3] = saved;
}

// The cylinder mode's camera path over many frames, as the act flies it:
// every visible particle has a finite place and size, and drawing them all
// stays on the frame.
TEST(ParticleField, TheActsPathStaysFinite) {
    BoundMachine machine;
    particles_seed();
    Camera camera;
    TestSurface frame(320, 240);
    int seen = 0;
    for (int f = 0; f < 4000; f++) {
        const double theta = 0.03 * f, travel = 3.0 * f;
        const Vector3 target =
            make_vector(float(10 * std::cos(theta / 2)), float(20 * std::sin(theta / 2)),
                        float(25 * std::cos(theta) + travel));
        // The eye circles the axis at radius 30 while both eye and target advance by 3 a frame.
        // The particles move by 1, so the camera gains 2 a frame on them.
        const Vector3 eye = make_vector(float(30 * std::cos(theta)), float(30 * std::sin(theta)),
                                        float(30 * std::sin(theta) + travel));
        camera_look_at(&camera, eye, target);
        // The records are moved before they are projected, so the values checked below belong to
        // this frame's positions.
        particles_move(1.0f);
        particles_transform(&camera);
        for (int i = 1; i < PARTICLE_COUNT; i++) {
            const Particle& p = ParticleField[i];
            if (!p.visible)
                continue;
            seen++;
            ASSERT_TRUE(std::isfinite(p.screen_x) && std::isfinite(p.screen_y) &&
                        std::isfinite(p.radius))
                << "frame " << f << " particle " << i;
            ASSERT_GT(p.radius, 0.0f);
        }
        if (f % 50 == 0)
            particles_draw(&frame.fb);
    }
    // Without this check the test would pass even if no particle had been visible and the
    // assertions in the loop had not run.
    EXPECT_GT(seen, 0);
}

} // namespace

// The blit's vector path against the plain one, byte for byte: sprites of
// several sizes scaled up and down, clipped at each edge of the frame, over
// random pixels, top bytes included.
TEST(SpriteBlitPaths, EqualThePlainPath) {
    uint32_t state = 2024;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    const int rects[][4] = {{100, 50, 104, 54},   {0, 0, 63, 63},       {-10, -10, 21, 21},
                            {300, 200, 340, 260}, {-50, 100, 400, 110}, {10, 20, 9, 19},
                            {5, 5, 200, 230},     {319, 239, 250, 170}, {-1000, -1000, 5000, 3000},
                            {30, 30, 32, 40},     {50, 60, 56, 61},     {313, 10, 330, 20},
                            {313, 235, 400, 300}};
    // Size 1 has a single source pixel to repeat, 7 is no multiple of four, and 64 is the size the
    // particle sprites have.
    for (int size : {1, 7, 16, 64}) {
        TestSurface sprite(size, size);
        for (uint32_t& p : sprite.pixels)
            p = next();
        TestSurface start(320, 240);
        for (uint32_t& p : start.pixels)
            p = next();
        for (const auto& r : rects) {
            auto run = [&](SimdPath path) {
                PathScope scope(path);
                TestSurface frame(320, 240);
                // Every run starts from the same random pixels, so a difference can come only from
                // the path and not from what was drawn before.
                frame.pixels = start.pixels;
                sprite_blit_add(&sprite.fb, r[0], r[1], r[2], r[3], &frame.fb);
                return frame.pixels;
            };
            const std::vector<uint32_t> plain = run(SIMD_PLAIN);
            for (SimdPath path : vector_paths())
                ASSERT_EQ(run(path), plain)
                    << simd_name(path) << " size " << size << " at " << r[0];
        }
    }
}

// The kept blit against the stepping one, byte for byte on every path: one
// kept record through a run of blits that changes sprite, size and clipping
// (each change scales anew), the largest size kept and the first too large,
// reversed corners and rectangles off the frame.
TEST(SpriteBlitKept, DrawsWhatTheSteppingBlitDraws) {
    uint32_t state = 77;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    TestSurface a(64, 64), b(64, 64), small(7, 5);
    for (TestSurface* s : {&a, &b, &small})
        for (uint32_t& p : s->pixels)
            p = next();
    struct Blit {
        const TestSurface* sprite;
        int x0, y0, x1, y1;
    };
    // The order matters, since the record carries over from one blit to the next. The second entry
    // repeats the first's sprite and size elsewhere, and the third changes just the sprite. Sizes
    // 64 and 65 stand on either side of the limit, and the last entry returns to the first after
    // other sizes.
    const Blit blits[] = {
        {&a, 100, 50, 110, 60},   {&a, 140, 90, 150, 100},  {&b, 140, 90, 150, 100},
        {&a, -4, -3, 6, 7},       {&a, 314, 234, 324, 244}, {&a, 60, 80, 50, 70},
        {&a, 10, 10, 74, 74},     {&a, 200, 20, 264, 84},   {&a, 10, 100, 75, 165},
        {&small, 30, 30, 33, 41}, {&small, 0, 0, 40, 3},    {&b, 330, 10, 340, 20},
        {&b, 5, -30, 15, -20},    {&b, 250, 150, 250, 160}, {&a, -64, 200, 0, 264},
        {&a, 100, 50, 110, 60}};
    TestSurface start(320, 240);
    for (uint32_t& p : start.pixels)
        p = next();
    TestSurface want(320, 240);
    want.pixels = start.pixels;
    {
        // The block ends the scope of the plain path before the loop below selects its own paths.
        PathScope scope(SIMD_PLAIN);
        for (const Blit& blit : blits)
            sprite_blit_add(&blit.sprite->fb, blit.x0, blit.y0, blit.x1, blit.y1, &want.fb);
    }
    std::vector<SimdPath> paths = vector_paths();
    // The plain path is added in front, because the kept blit has a plain version to compare as
    // well.
    paths.insert(paths.begin(), SIMD_PLAIN);
    for (SimdPath path : paths) {
        PathScope scope(path);
        static KeptSprite kept; // 16 KB: not on the stack
        // The static record outlives one turn of the loop. The list ends with the sprite and size
        // it begins with, so without this reset the next path could reuse pixels scaled by the
        // previous one.
        kept.source = nullptr;
        TestSurface got(320, 240);
        got.pixels = start.pixels;
        for (const Blit& blit : blits)
            sprite_blit_add_kept(&blit.sprite->fb, blit.x0, blit.y0, blit.x1, blit.y1, &got.fb,
                                 &kept);
        EXPECT_EQ(got.pixels, want.pixels) << simd_name(path);
    }
}
