// field_test.cpp: the displacement field's entries and the in-place warp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../video/simd_paths.h"
#include "act1/field.h"
#include "platform/random15.h"
#include "surface_fixture.h"

namespace {

const FieldEntry& entry_at(int column, int row) {
    return DisplacementField[row * FIELD_WIDTH + column];
}

class FieldTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        random15State = 1;
        field_build(320, 240);
    }
    TestSurface frame;
};

TEST_F(FieldTest, CentreRowNeighbours) {
    // Right of the centre, s x 1 truncates to 0: the centre column.
    EXPECT_EQ(entry_at(321, 240).sourceX, 320);
    EXPECT_EQ(entry_at(321, 240).sourceY, 240);
    // Left of it, 320 - s lies in 319.01..319.1: the pixel itself.
    EXPECT_EQ(entry_at(319, 240).sourceX, 319);
    EXPECT_EQ(entry_at(319, 240).sourceY, 240);
    // The centre samples itself.
    EXPECT_EQ(entry_at(320, 240).sourceX, 320);
    EXPECT_EQ(entry_at(320, 240).sourceY, 240);
    // The same on the centre column.
    EXPECT_EQ(entry_at(320, 241).sourceY, 240);
    EXPECT_EQ(entry_at(320, 239).sourceY, 239);
}

TEST_F(FieldTest, EveryEntryUsesOneDrawnFactorForBothCoordinates) {
    uint32_t state = 1;
    for (int i = 0; i < FIELD_HEIGHT; i++) {
        for (int j = 0; j < FIELD_WIDTH; j++) {
            int k = reference_random15(state) % 10;
            double s = k * 0.01 + 0.9;
            int expectX = (int)std::floor(320 + s * (j - 320));
            int expectY = (int)std::floor(240 + s * (i - 240));
            const FieldEntry& e = entry_at(j, i);
            ASSERT_EQ(e.sourceX, expectX) << j << "," << i;
            ASSERT_EQ(e.sourceY, expectY) << j << "," << i;
            // The sample never lies farther from the centre than the entry.
            ASSERT_LE(std::abs(e.sourceX - 320), std::abs(j - 320));
            ASSERT_LE(std::abs(e.sourceY - 240), std::abs(i - 240));
        }
    }
}

TEST_F(FieldTest, SameOnEveryRunAndDrawsOneNumberPerEntry) {
    std::vector<FieldEntry> first(DisplacementField,
                                  DisplacementField + FIELD_WIDTH * FIELD_HEIGHT);
    random15State = 1;
    field_build(320, 240);
    uint32_t state = 1;
    for (int n = 0; n < FIELD_WIDTH * FIELD_HEIGHT; n++)
        reference_random15(state);
    EXPECT_EQ(random15State, state);
    EXPECT_EQ(0, memcmp(first.data(), DisplacementField, sizeof DisplacementField));

    // Another point of the sequence gives another field.
    field_build(320, 240);
    EXPECT_NE(0, memcmp(first.data(), DisplacementField, sizeof DisplacementField));
    random15State = 1;
    field_build(320, 240);
}

TEST_F(FieldTest, WhiteFrameBecomes254AndStays) {
    const int centres[][2] = {{0, 0}, {320, 240}, {160, 120}, {60, 180}, {260, 60}, {118, 174}};
    for (const auto& c : centres) {
        frame.attach(backSurface, 320, 240, 0x00FFFFFF);
        field_warp(c[0], c[1]);
        for (uint32_t p : frame.pixels)
            ASSERT_EQ(p, 0x00FEFEFEu) << c[0] << "," << c[1];
        field_warp(c[0], c[1]);
        for (uint32_t p : frame.pixels)
            ASSERT_EQ(p, 0x00FEFEFEu) << c[0] << "," << c[1];
    }
    // The top byte is averaged like the others.
    frame.attach(backSurface, 320, 240, 0xFFFFFFFF);
    field_warp(160, 120);
    for (uint32_t p : frame.pixels)
        ASSERT_EQ(p, 0xFEFEFEFEu);
}

// A field in which every entry samples its neighbour one step toward the
// field's centre in each axis (the centre samples itself). Warping a black
// frame whose centre pixel is 0xFEFEFE about (160, 120) then gives, by hand,
// at offset (a, b) from the centre (b < 0 above it):
// - at and below the centre row, a pixel samples its inner neighbour already
//   rewritten in this pass: 0xFE halved max(|a|, |b|) times;
// - above it, the upper quadrants are swept first, while the centre row still
//   holds its old values (0 but for the centre): 0xFE halved |b| times where
//   |a| <= |b|, and 0 where |a| > |b|, whose chain ends in the old row.
class InwardFieldTest : public FieldTest {
  protected:
    void SetUp() override {
        for (int i = 0; i < FIELD_HEIGHT; i++)
            for (int j = 0; j < FIELD_WIDTH; j++) {
                FieldEntry* e = &DisplacementField[i * FIELD_WIDTH + j];
                e->sourceX = (uint16_t)(j + (j < 320) - (j > 320));
                e->sourceY = (uint16_t)(i + (i < 240) - (i > 240));
            }
    }
    void TearDown() override { SetUpTestSuite(); }
};

TEST_F(InwardFieldTest, SweepsEachQuadrantOutwardUpperHalfFirst) {
    frame.attach(backSurface, 320, 240, 0);
    backSurface.data32[120 * 320 + 160] = 0x00FEFEFE;
    field_warp(160, 120);
    const struct {
        int a, b;
        uint32_t channel;
    } cases[] = {
        {0, 0, 0xFE},  {1, 0, 0x7F},   {2, 0, 0x3F},   {7, 0, 0x01},  {8, 0, 0},
        {-1, 0, 0x7F}, {-3, 0, 0x1F},  {0, 1, 0x7F},   {0, 4, 0x0F},  {0, -1, 0x7F},
        {0, -2, 0x3F}, {1, 1, 0x7F},   {3, 1, 0x1F},   {-2, 1, 0x3F}, {2, 5, 0x07},
        {1, -1, 0x7F}, {-1, -1, 0x7F}, {2, -2, 0x3F},  {1, -3, 0x1F}, {2, -1, 0},
        {-2, -1, 0},   {5, -2, 0},     {-3, -3, 0x1F}, {40, 30, 0},   {-40, -30, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backSurface.data32[(120 + c.b) * 320 + 160 + c.a], c.channel * 0x010101u)
            << c.a << "," << c.b;
}

// The banded sweep of the vector paths against the plain row-by-row sweep,
// byte for byte: random frames (top bytes too), warped several times in a
// row, about centres at the corners, on the edges, inside and on band
// boundaries, with the real field and with the one-step inward field.
TEST_F(FieldTest, BandedSweepMatchesThePlainSweep) {
    const int centres[][2] = {{0, 0},    {320, 240}, {0, 240},   {320, 0},   {160, 120},
                              {1, 1},    {319, 239}, {3, 5},     {317, 236}, {118, 174},
                              {260, 60}, {60, 180},  {100, 100}, {7, 233},   {313, 2},
                              {160, 0},  {0, 120},   {320, 121}, {161, 240}, {259, 4}};
    uint32_t state = 99;
    for (int fieldKind = 0; fieldKind < 2; fieldKind++) {
        if (fieldKind == 1)
            for (int i = 0; i < FIELD_HEIGHT; i++)
                for (int j = 0; j < FIELD_WIDTH; j++) {
                    FieldEntry* e = &DisplacementField[i * FIELD_WIDTH + j];
                    e->sourceX = (uint16_t)(j + (j < 320) - (j > 320));
                    e->sourceY = (uint16_t)(i + (i < 240) - (i > 240));
                }
        for (SimdPath path : vector_paths()) {
            for (const auto& c : centres) {
                // The inward field samples the centre row and column, which
                // must then lie inside the frame.
                if (fieldKind == 1 && (c[0] == 320 || c[1] == 240))
                    continue;
                TestSurface plain;
                plain.attach(backSurface, 320, 240);
                for (uint32_t& p : plain.pixels)
                    p = (uint32_t)reference_random15(state) << 17 ^
                        (uint32_t)reference_random15(state) << 2 ^
                        (uint32_t)reference_random15(state);
                const std::vector<uint32_t> start = plain.pixels;
                {
                    PathScope scope(SIMD_PLAIN);
                    for (int n = 0; n < 3; n++)
                        field_warp(c[0], c[1]);
                }
                const std::vector<uint32_t> expected = plain.pixels;
                TestSurface banded;
                banded.attach(backSurface, 320, 240);
                banded.pixels = start;
                {
                    PathScope scope(path);
                    for (int n = 0; n < 3; n++)
                        field_warp(c[0], c[1]);
                }
                ASSERT_EQ(banded.pixels, expected) << simd_name(path) << " field " << fieldKind
                                                   << " about " << c[0] << "," << c[1];
            }
        }
    }
    SetUpTestSuite();
}

TEST_F(FieldTest, BrightCentreStreaksOutward) {
    // The centre pixel samples itself; the pixel right of it samples the
    // already rewritten centre, the next one that pixel: the sweep drags the
    // centre's light outward within one pass.
    frame.attach(backSurface, 320, 240, 0);
    backSurface.data32[120 * 320 + 160] = 0x00FFFFFF;
    field_warp(160, 120);
    EXPECT_EQ(backSurface.data32[120 * 320 + 160], 0x00FEFEFEu);
    EXPECT_EQ(backSurface.data32[120 * 320 + 161], 0x007F7F7Fu);
    EXPECT_EQ(backSurface.data32[120 * 320 + 162], 0x003F3F3Fu);
    // Left of the centre the pixel samples itself: the light does not reach it.
    EXPECT_EQ(backSurface.data32[120 * 320 + 159], 0u);
}

} // namespace
