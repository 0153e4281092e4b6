// field_test.cpp: the displacement field's entries and the in-place warp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

// The warp restated from the field's description: four quadrants, each swept
// from the centre outward, every pixel rewritten at once.
void reference_warp(std::vector<uint32_t>& f, int cx, int cy) {
    auto visit = [&](int x, int y) {
        const FieldEntry& e = entry_at(x - cx + 320, y - cy + 240);
        uint32_t s = f[(e.sourceY - 240 + cy) * 320 + (e.sourceX - 320 + cx)];
        uint32_t& p = f[y * 320 + x];
        p = ((p >> 1) & 0x7F7F7F7F) + ((s >> 1) & 0x7F7F7F7F);
    };
    for (int y = cy - 1; y >= 0; y--)
        for (int x = cx - 1; x >= 0; x--)
            visit(x, y);
    for (int y = cy - 1; y >= 0; y--)
        for (int x = cx; x < 320; x++)
            visit(x, y);
    for (int y = cy; y < 240; y++)
        for (int x = cx - 1; x >= 0; x--)
            visit(x, y);
    for (int y = cy; y < 240; y++)
        for (int x = cx; x < 320; x++)
            visit(x, y);
}

TEST_F(FieldTest, WarpMatchesTheQuadrantSweep) {
    const int centres[][2] = {{0, 0}, {320, 240}, {0, 240}, {320, 0}, {118, 174}, {260, 60}};
    for (const auto& c : centres) {
        frame.attach(backSurface, 320, 240);
        uint32_t state = 99;
        for (uint32_t& p : frame.pixels)
            p = (uint32_t)reference_random15(state) * 0x20003u;
        std::vector<uint32_t> expect = frame.pixels;
        reference_warp(expect, c[0], c[1]);
        field_warp(c[0], c[1]);
        ASSERT_EQ(frame.pixels, expect) << c[0] << "," << c[1];
    }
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
