// The tunnel's ray casts, texture mapping and block renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../video/simd_paths.h"
#include "act2/math3d.h"
#include "act2/tunnel.h"
#include "fixture.h"

namespace {

// Texel of row r and column c: every one different, every byte used.
uint32_t pattern_texel(int r, int c) {
    // Row and column sit in bytes of their own, so a failed comparison shows which texel was read:
    // row 1, column 2 gives 7 + 26 = 33 in the low byte and 0x00010221 as the word.
    return static_cast<uint32_t>((r << 16) | (c << 8) | ((r * 7 + c * 13) & 255));
}

TestSurface pattern_texture() {
    TestSurface texture(256, 256);
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++)
            texture.pixels[r * 256 + c] = pattern_texel(r, c);
    return texture;
}

Camera identity_camera(Vector3 position = {0, 0, 0}) {
    Camera camera{};
    // Axes along x, y and z leave the ray directions unturned, so the expected hits can be worked
    // out by hand.
    camera_set(&camera, position, make_vector(1, 0, 0), make_vector(0, 1, 0), make_vector(0, 0, 1));
    return camera;
}

// Equal corners make the interpolation steps zero, so the whole frame gets one texel and one fog.
// Tests that need a gradient overwrite a few corners afterwards. The hit points are left alone.
void fill_corners(TunnelGrid* grid, fixed_t depth, fixed_t angle, fixed_t fog) {
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            GridCorner* corner = tunnel_corner(grid, column, row);
            corner->depth_coord = depth;
            corner->angle_coord = angle;
            corner->fog = fog;
        }
}

// Applied after shifting a word right by one, the mask removes the bit that slid in from the byte
// above, so the four bytes are halved independently.
const uint32_t HALF = 0x7F7F7F7F;

// The contents carry over from one test to the next, so a test sets the corners or fields it is
// going to read.
TunnelGrid grid; // large: kept out of the stack

} // namespace

TEST(TunnelSet, StoresTextureAndRadiusOnly) {
    TestSurface texture(256, 256);
    // A marker written beforehand shows that setting the texture and radius does not clear the
    // corners.
    tunnel_corner(&grid, 3, 4)->fog = 1234;
    tunnel_set(&grid, &texture.fb, 40.0f);
    EXPECT_EQ(grid.texture, &texture.fb);
    EXPECT_EQ(grid.radius, 40.0f);
    EXPECT_EQ(tunnel_corner(&grid, 3, 4)->fog, 1234);
}

TEST(TunnelCast, CylinderCornersFromTheOrigin) {
    Camera camera = identity_camera();
    tunnel_set(&grid, nullptr, 40.0f);
    tunnel_cast_cylinder(&grid, &camera);
    // Column 20, row 0: direction (0, -100, 256), t about 109.935.
    const GridCorner* top = tunnel_corner(&grid, 20, 0);
    // The cylinder's fog is half the distance in 16.16: 109.935 / 2 = 54.967, times 65536. The
    // hit's depth follows from 256 * 40 / 100 = 102.4.
    EXPECT_EQ(top->fog, 3602358);
    EXPECT_FLOAT_EQ(top->hit_x, 0.0f);
    EXPECT_NEAR(top->hit_y, -40.0f, 1e-4);
    EXPECT_NEAR(top->hit_z, 102.4f, 1e-4);
    // Opposite corners (-130, -100) and (130, 100): t = 74.1489 each, mirrored hits.
    const GridCorner* first = tunnel_corner(&grid, 0, 0);
    const GridCorner* last = tunnel_corner(&grid, 40, 30);
    EXPECT_EQ(first->fog, 2429709);
    EXPECT_EQ(last->fog, 2429709);
    // The ray's sideways length is hypot(130, 100) = 164.012, so x is 130 * 40 / 164.012 = 31.705
    // and z is 256 * 40 / 164.012 = 62.434.
    EXPECT_NEAR(first->hit_x, -31.70496f, 1e-4);
    EXPECT_NEAR(last->hit_x, 31.70496f, 1e-4);
    EXPECT_NEAR(first->hit_z, 62.43439f, 1e-4);
    // Whatever the direction, a hit must lie on the cylinder, so its distance from the z axis
    // equals the radius.
    for (const GridCorner* corner : {top, first, last})
        EXPECT_NEAR(std::hypot(corner->hit_x, corner->hit_y), 40.0, 1e-3);
    // Column 10, row 5: (-65, -66.666664, 256), t = 117.026.
    EXPECT_EQ(tunnel_corner(&grid, 10, 5)->fog, 3834706);
}

TEST(TunnelCast, NearlyAxialCylinderRayHoldsFogAt255) {
    // Row 15's accumulated vy is a hair off 0, so column 20 runs almost along the axis.
    Camera camera = identity_camera();
    tunnel_set(&grid, nullptr, 40.0f);
    tunnel_cast_cylinder(&grid, &camera);
    const GridCorner* axial = tunnel_corner(&grid, 20, 15);
    // The cap applies to the fog and not to the hit point, which stays at its real, very distant
    // place.
    EXPECT_EQ(axial->fog, 255 * 65536);
    EXPECT_GT(axial->hit_z, 1e8f);
    // Fog must stay below 256.0 because the block fill uses the low eight bits of its whole part;
    // 256 would wrap round to no fog at all.
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++)
            EXPECT_LT(tunnel_corner(&grid, column, row)->fog, 256 * 65536);
}

TEST(TunnelCast, SphereFromItsCentreIsSixteenEverywhere) {
    Camera camera = identity_camera();
    tunnel_set(&grid, nullptr, 64.0f);
    tunnel_cast_sphere(&grid, &camera);
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            const GridCorner* corner = tunnel_corner(&grid, column, row);
            // From the centre the distance equals the radius of 64, and the sphere's fog is a
            // quarter of it: 16.0, or 1048576. One unit less is accepted, as normalising the
            // direction can round the distance down slightly.
            EXPECT_TRUE(corner->fog == 1048576 || corner->fog == 1048575)
                << column << "," << row << ": " << corner->fog;
            EXPECT_NEAR(std::sqrt(corner->hit_x * corner->hit_x + corner->hit_y * corner->hit_y +
                                  corner->hit_z * corner->hit_z),
                        64.0, 1e-3);
        }
    // The direction (-130, -100, 256) has length 304.033, so x is -130 * 64 / 304.033. For column
    // 20, row 0 the length is 274.838 and z is 256 * 64 / 274.838.
    EXPECT_NEAR(tunnel_corner(&grid, 0, 0)->hit_x, -27.36546f, 1e-4);
    EXPECT_NEAR(tunnel_corner(&grid, 20, 0)->hit_z, 59.61327f, 1e-4);
}

TEST(TunnelCast, SphereFogAtAndJustAbove256) {
    // The axial corner has a direction of length 1, so t equals the radius.
    Camera camera = identity_camera();
    tunnel_set(&grid, nullptr, 256.0f);
    tunnel_cast_sphere(&grid, &camera);
    // A distance of exactly 256 is not capped yet: 256 / 4 = 64.
    EXPECT_EQ(tunnel_corner(&grid, 20, 15)->fog, 64 * 65536);
    tunnel_set(&grid, nullptr, 256.5f);
    tunnel_cast_sphere(&grid, &camera);
    // Above 256 the distance is held at 255 before the division by four, so the fog falls from 64
    // to 63.75 as the radius grows from 256 to 256.5.
    EXPECT_EQ(tunnel_corner(&grid, 20, 15)->fog, 4177920); // 63.75
    EXPECT_EQ(tunnel_corner(&grid, 0, 0)->fog, 4177920);
}

TEST(TunnelCast, RaysParallelToTheAxisEndAtTheFarFallback) {
    // A basis with no x or y axis turns every ray along z: A = 0.
    Camera camera{};
    // The zero x and y axes remove those parts of the direction, so a ray moves along z alone and
    // does not meet the cylinder's wall.
    camera_set(&camera, make_vector(5, -6, 7), make_vector(0, 0, 0), make_vector(0, 0, 0),
               make_vector(0, 0, 1));
    tunnel_set(&grid, nullptr, 40.0f);
    tunnel_cast_cylinder(&grid, &camera);
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            const GridCorner* corner = tunnel_corner(&grid, column, row);
            // With no usable root the cast falls back to a fixed distance of 512, whose fog is
            // capped at 255. The x and y of the hit are then exactly those of the eye.
            ASSERT_EQ(corner->fog, 255 * 65536);
            ASSERT_EQ(corner->hit_x, 5.0f);
            ASSERT_EQ(corner->hit_y, -6.0f);
            ASSERT_TRUE(std::isfinite(corner->hit_z));
        }
    // Column 20, row 0: only the z of (0, -100, 256) / |(0, -100, 256)| is left.
    EXPECT_NEAR(tunnel_corner(&grid, 20, 0)->hit_z, 7.0 + 512.0 * 256.0 / std::sqrt(75536.0), 1e-3);
    // The far hit points must be usable by the next stage: the depth coordinate is twice hit_z in
    // 16.16, like that of an ordinary hit.
    tunnel_map_cylinder(&grid);
    EXPECT_EQ(tunnel_corner(&grid, 20, 0)->depth_coord,
              trunc_to_int(tunnel_corner(&grid, 20, 0)->hit_z * 2.0 * 65536.0));
}

TEST(TunnelCast, EyeOutsideTheSurfaceGivesTheFallbackNotANumber) {
    // Outside the cylinder: the near-axial ray misses it (negative discriminant).
    Camera camera = identity_camera(make_vector(100, 0, 0));
    tunnel_set(&grid, nullptr, 40.0f);
    tunnel_cast_cylinder(&grid, &camera);
    const GridCorner* miss = tunnel_corner(&grid, 20, 15);
    EXPECT_EQ(miss->fog, 255 * 65536);
    // The fallback point is 512 along the ray from the eye, so x stays at about 100 and z is about
    // 512.
    EXPECT_FLOAT_EQ(miss->hit_x, 100.0f);
    EXPECT_NEAR(miss->hit_z, 512.0f, 1e-3);
    // Beyond the sphere, looking away from it: both roots lie behind the eye.
    camera = identity_camera(make_vector(0, 0, 200));
    tunnel_set(&grid, nullptr, 64.0f);
    tunnel_cast_sphere(&grid, &camera);
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            const GridCorner* corner = tunnel_corner(&grid, column, row);
            ASSERT_EQ(corner->fog, 4177920); // a quarter of 255
            ASSERT_TRUE(std::isfinite(corner->hit_x) && std::isfinite(corner->hit_y) &&
                        std::isfinite(corner->hit_z));
            // A root behind the eye would give a hit below 200, so this shows that neither root
            // was used.
            ASSERT_GT(corner->hit_z, 200.0f);
        }
}

TEST(TunnelMap, CylinderScalesAndTheMirroredHalf) {
    struct Case {
        float x, y, z;
        fixed_t depth, angle;
    };
    // Depth is z * 2 in 16.16. The angle is 256 plus 256 for half a turn, so +x gives 256, +y 384
    // and -x 512. The float nearest 102.4 lies slightly above it, which brings the first depth to
    // 13421773. A z of 16384 would need 2^31, one more than the type holds, and stores the integer
    // minimum.
    const Case cases[] = {
        {0.0f, 40.0f, 102.4f, 13421773, 384 * 65536},  // +y: row 384
        {0.0f, -40.0f, 102.4f, 13421773, 384 * 65536}, // mirrored onto +y
        {40.0f, 0.0f, -1.0f, -131072, 256 * 65536},    // +x: 256
        {-40.0f, 0.0f, 16383.5f, 2147418112, 512 * 65536},
        {-40.0f, 0.0f, 16384.0f, INT32_MIN, 512 * 65536}, // out of range
        {-40.0f, 0.0f, -16384.5f, INT32_MIN, 512 * 65536},
        {0.0f, -3.0f, 5.0f, 655360, 384 * 65536},
    };
    for (const Case& c : cases) {
        // One arbitrary corner is enough, since the mapping runs over the whole grid on every
        // call. The other corners keep whatever earlier tests left.
        GridCorner* corner = tunnel_corner(&grid, 7, 9);
        corner->hit_x = c.x;
        corner->hit_y = c.y;
        corner->hit_z = c.z;
        tunnel_map_cylinder(&grid);
        EXPECT_EQ(corner->depth_coord, c.depth) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(corner->angle_coord, c.angle) << c.x << " " << c.y << " " << c.z;
        // The mapping writes the absolute value back to the corner, so it changes its input and
        // not just the two coordinates.
        EXPECT_EQ(corner->hit_y, std::fabs(c.y));
    }
}

TEST(TunnelMap, SphereScales) {
    GridCorner* corner = tunnel_corner(&grid, 40, 30);
    *corner = GridCorner{40.0f, 0.0f, -1.0f, 0, 0, 0};
    tunnel_map_sphere(&grid);
    // The sphere's depth is z * 8 in 16.16: -1.0 gives -8 * 65536 = -524288.
    EXPECT_EQ(corner->depth_coord, -524288);
    // Here the angle is 1024 plus 1024 for half a turn, so +x gives 1024 and -x gives 2048.
    EXPECT_EQ(corner->angle_coord, 1024 * 65536);
    *corner = GridCorner{-40.0f, 0.0f, 0.5f, 0, 0, 0};
    tunnel_map_sphere(&grid);
    EXPECT_EQ(corner->depth_coord, 262144);
    EXPECT_EQ(corner->angle_coord, 2048 * 65536);
    *corner = GridCorner{3.0f, -3.0f, 0.0f, 0, 0, 0};
    tunnel_map_sphere(&grid);
    // The y of -3 is mirrored to +3, which puts the point at an eighth of a turn: 1024 + 256 =
    // 1280.
    EXPECT_EQ(corner->angle_coord, 1280 * 65536);
    EXPECT_EQ(corner->hit_y, 3.0f);
}

TEST(TunnelMap, NotANumberStoresTheIntegerMinimum) {
    GridCorner* corner = tunnel_corner(&grid, 0, 0);
    *corner = GridCorner{NAN, 1.0f, NAN, 0, 0, 0};
    tunnel_map_cylinder(&grid);
    // Not-a-number and values out of range share one stored result, so the vector paths have a
    // definite value to match.
    EXPECT_EQ(corner->depth_coord, INT32_MIN);
    EXPECT_EQ(corner->angle_coord, INT32_MIN);
}

TEST(TunnelDraw, EqualCornersFillWithOneWrappedTexel) {
    // depth -1.0 selects column 255, angle 512.0 selects row 0.
    TestSurface texture = pattern_texture();
    TestSurface frame(320, 240, 0);
    tunnel_set(&grid, &texture.fb, 40.0f);
    // The whole parts are masked to eight bits: -1 becomes 255 and 512 becomes 0. An equal result
    // at 256.0 below confirms the wrap.
    fill_corners(&grid, -65536, 512 * 65536, 0);
    tunnel_draw(&grid, &frame.fb);
    // The frame began black, so just the texel's half remains after the blend.
    const uint32_t expected = (pattern_texel(0, 255) >> 1) & HALF;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(frame.at(x, y), expected) << x << "," << y;
    // 256.0 selects the same row as 512.0.
    TestSurface again(320, 240, 0);
    fill_corners(&grid, -65536, 256 * 65536, 0);
    tunnel_draw(&grid, &again.fb);
    EXPECT_EQ(again.pixels, frame.pixels);
}

TEST(TunnelDraw, FogDarkensEachByteFlooredAtZero) {
    TestSurface texture(256, 256, 0x00C08010);
    struct Case {
        int fog;
        uint32_t shaded;
    };
    // A fog of 0x20 takes 0xC0 to 0xA0 and 0x80 to 0x60, while 0x10 would go below zero and stops
    // at 0.
    const Case cases[] = {{0, 0x00C08010}, {0x20, 0x00A06000}, {0x90, 0x00300000}, {255, 0}};
    for (const Case& c : cases) {
        TestSurface frame(320, 240, 0x00FFFFFF);
        tunnel_set(&grid, &texture.fb, 40.0f);
        // The fraction is filled with ones, so the fog sits just below the next whole number.
        // Rounding it instead of truncating would subtract one too much.
        fill_corners(&grid, 0, 0, c.fog << 16 | 0xFFFF);
        tunnel_draw(&grid, &frame.fb);
        // The white background contributes 0x7F to each colour byte and the shaded texel adds its
        // own half.
        EXPECT_EQ(frame.at(100, 100) & 0x00FFFFFF, 0x007F7F7F + ((c.shaded >> 1) & HALF))
            << "fog " << c.fog;
    }
}

TEST(TunnelDraw, BlockInterpolatesFromItsCorners) {
    // Block (3, 2): columns run with k, rows with j; the fog grows down the
    // left edge only. Corners of the neighbouring blocks do not matter here.
    TestSurface texture = pattern_texture();
    TestSurface frame(320, 240, 0);
    tunnel_set(&grid, &texture.fb, 40.0f);
    // The other corners stay at zero, so only the four set below shape this block.
    fill_corners(&grid, 0, 0, 0);
    *tunnel_corner(&grid, 3, 2) = GridCorner{0, 0, 0, 10 << 16, 20 << 16, 0};
    *tunnel_corner(&grid, 4, 2) = GridCorner{0, 0, 0, 18 << 16, 20 << 16, 0};
    *tunnel_corner(&grid, 3, 3) = GridCorner{0, 0, 0, 10 << 16, 36 << 16, 64 << 16};
    *tunnel_corner(&grid, 4, 3) = GridCorner{0, 0, 0, 18 << 16, 36 << 16, 0};
    tunnel_draw(&grid, &frame.fb);
    for (int j = 0; j < 8; j++)
        for (int k = 0; k < 8; k++) {
            // left fog = 8j, right fog 0: span step = -(8j)/8 per pixel.
            const int fog = 8 * j - j * k;
            // The angle runs from 20 to 36 over eight rows, two a row, and the depth from 10 to 18
            // over eight columns, one a pixel. Pixel k = 2, j = 3 reads row 26, column 12, with a
            // fog of 24 - 6 = 18.
            const uint32_t texel = pattern_texel(20 + 2 * j, 10 + k);
            uint32_t shaded = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int byte = static_cast<int>((texel >> shift) & 255) - fog;
                shaded |= static_cast<uint32_t>(byte > 0 ? byte : 0) << shift;
            }
            // Block (3, 2) begins at pixel (3 * 8, 2 * 8), and its first pixel carries the upper
            // left corner's values unchanged.
            ASSERT_EQ(frame.at(24 + k, 16 + j), (shaded >> 1) & HALF) << k << "," << j;
        }
}

TEST(TunnelDraw, StepsTruncateTowardZero) {
    // A span of -9 raw units steps by -1 per pixel (not -2): from 1.0 + 7 the
    // column index stays 1 across the block; -7 would step by 0.
    TestSurface texture = pattern_texture();
    tunnel_set(&grid, &texture.fb, 40.0f);
    for (int delta : {-9, -7}) {
        TestSurface frame(320, 240, 0);
        fill_corners(&grid, 0, 0, 0);
        // The upper and lower corners are equal, so the rows of the block are alike and any of
        // them can be checked. With a step of -1 the last pixel is at 0x10000, still column 1; a
        // step of -2 would bring it to 0xFFF9 and into column 0.
        tunnel_corner(&grid, 0, 0)->depth_coord = 0x10007;
        tunnel_corner(&grid, 0, 1)->depth_coord = 0x10007;
        tunnel_corner(&grid, 1, 0)->depth_coord = 0x10007 + delta;
        tunnel_corner(&grid, 1, 1)->depth_coord = 0x10007 + delta;
        tunnel_draw(&grid, &frame.fb);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(frame.at(k, 3), (pattern_texel(0, 1) >> 1) & HALF) << delta << " " << k;
    }
}

TEST(TunnelDraw, DifferencesWrapAroundTheIntegerRange) {
    // From 32767.0 to -32760.0 is +9.0 modulo 2^32: 1.125 columns a pixel.
    TestSurface texture = pattern_texture();
    TestSurface frame(320, 240, 0);
    tunnel_set(&grid, &texture.fb, 40.0f);
    fill_corners(&grid, 0, 0, 0);
    for (int row : {0, 1}) {
        // The unsigned difference 0x80080000 - 0x7FFF0000 is 0x00090000, or 9.0. Taken without
        // wrapping it would be a long way backwards, and the texture would race across the block.
        tunnel_corner(&grid, 5, row)->depth_coord = 0x7FFF0000;
        tunnel_corner(&grid, 6, row)->depth_coord = static_cast<fixed_t>(0x80080000u);
    }
    tunnel_draw(&grid, &frame.fb);
    const int expected[8] = {255, 0, 1, 2, 3, 4, 5, 6}; // 32767 + 1.125 k, modulo 256
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(frame.at(40 + k, 0), (pattern_texel(0, expected[k]) >> 1) & HALF) << k;
}

TEST(TunnelDraw, RepeatedDrawsSettleUnderShadedWhite) {
    TestSurface texture(256, 256, 0x00FFFFFF);
    TestSurface frame(320, 240, 0);
    // The left half starts white and the right half black, to follow the repeated blend from both
    // ends.
    for (int x = 0; x < 160; x++)
        for (int y = 0; y < 240; y++)
            frame.pixels[y * 320 + x] = 0x00FFFFFF;
    tunnel_set(&grid, &texture.fb, 40.0f);
    fill_corners(&grid, 0, 0, 0);
    tunnel_draw(&grid, &frame.fb);
    EXPECT_EQ(frame.at(0, 0) & 0x00FFFFFF, 0x00FEFEFEu); // white over white: 254
    // Halving rounds down, so white stays at 127 + 127 = 254. Black climbs through 127, 190, 222,
    // 238, 246, 250 and 252 to 253, where 126 + 127 gives 253 again.
    for (int i = 0; i < 20; i++)
        tunnel_draw(&grid, &frame.fb);
    EXPECT_EQ(frame.at(10, 10) & 0x00FFFFFF, 0x00FEFEFEu);
    EXPECT_EQ(frame.at(300, 200) & 0x00FFFFFF, 0x00FDFDFDu); // black settles at 253
}

// The block fill written out plainly, pixel by pixel, for one destination pixel.
uint32_t reference_pixel(const TunnelGrid& g, const TestSurface& texture, uint32_t old, int x,
                         int y) {
    // Corners are stored column by column, with TUNNEL_COLUMN_SLOTS entries from one column to the
    // next.
    auto at = [&](int column, int row) { return g.corners[column * TUNNEL_COLUMN_SLOTS + row]; };
    const int bx = x / 8, by = y / 8, k = x % 8, j = y % 8;
    const GridCorner tl = at(bx, by), tr = at(bx + 1, by), bl = at(bx, by + 1),
                     br = at(bx + 1, by + 1);
    // The wrapped difference is read as signed and divided by 8 with truncation toward zero, as
    // C++ division does: -9 gives -1. Scaling by 65536 first needs the 64-bit type and does not
    // change the quotient.
    auto step = [](uint32_t delta) {
        return static_cast<uint32_t>(static_cast<int32_t>(
            static_cast<int64_t>(static_cast<int32_t>(delta)) * 65536 / (8 * 65536)));
    };
    auto value = [&](int32_t vtl, int32_t vtr, int32_t vbl, int32_t vbr) {
        // The sums are kept unsigned because they may pass the end of the range, where signed
        // overflow would be undefined.
        uint32_t left = static_cast<uint32_t>(vtl), right = static_cast<uint32_t>(vtr);
        const uint32_t leftStep = step(static_cast<uint32_t>(vbl) - left);
        const uint32_t rightStep = step(static_cast<uint32_t>(vbr) - right);
        // Both edges go down in truncated steps, so after eight rows they can fall short of the
        // lower corner by up to 7 raw units. The reference must step as well to keep that
        // shortfall.
        for (int i = 0; i < j; i++) {
            left += leftStep;
            right += rightStep;
        }
        // The horizontal step is worked out anew for each row from the edges already stepped down,
        // not interpolated between the top and bottom rows.
        const uint32_t span = step(right - left);
        uint32_t current = left;
        for (int i = 0; i < k; i++)
            current += span;
        return static_cast<int32_t>(current);
    };
    const int32_t depth = value(tl.depth_coord, tr.depth_coord, bl.depth_coord, br.depth_coord);
    const int32_t angle = value(tl.angle_coord, tr.angle_coord, bl.angle_coord, br.angle_coord);
    const int32_t fog = value(tl.fog, tr.fog, bl.fog, br.fog);
    // Depth picks the texture column and angle the row, both modulo 256.
    const uint32_t texel = texture.at((depth >> 16) & 255, (angle >> 16) & 255);
    const int f = (fog >> 16) & 255;
    uint32_t shaded = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int byte = static_cast<int>((texel >> shift) & 255) - f;
        shaded |= static_cast<uint32_t>(byte > 0 ? byte : 0) << shift;
    }
    // The old word is halved with its top byte, while the shaded texel has none. Each byte is at
    // most 127 + 127, so no carry reaches the next one.
    return ((old >> 1) & HALF) + ((shaded >> 1) & HALF);
}

TEST(TunnelDraw, EveryPixelMatchesThePlainFill) {
    TestSurface texture = pattern_texture();
    TestSurface frame(320, 240);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state;
    };
    for (uint32_t& p : frame.pixels)
        p = next();
    // The fill blends into the frame in place, so the old pixels have to be copied before drawing
    // for the reference to use.
    const std::vector<uint32_t> before = frame.pixels;
    tunnel_set(&grid, &texture.fb, 40.0f);
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            GridCorner* corner = tunnel_corner(&grid, column, row);
            corner->depth_coord = static_cast<int32_t>(next());
            corner->angle_coord = static_cast<int32_t>(next());
            // Depth and angle take any 32-bit value, so their differences wrap as well. Dropping
            // eight bits keeps the fog at or above 0 and below 256.0.
            corner->fog = static_cast<int32_t>(next() >> 8); // 0 to just under 256.0
        }
    tunnel_draw(&grid, &frame.fb);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(frame.at(x, y), reference_pixel(grid, texture, before[y * 320 + x], x, y))
                << x << "," << y;
}

TEST(TunnelDraw, MissingTextureReadsBlack) {
    TestSurface small(16, 16, 0x00FFFFFF);
    FRAMEBUFFER empty{};
    // The three cases are no texture, a texture smaller than the expected 256 by 256, and a
    // descriptor filled with zeros.
    for (FRAMEBUFFER* texture : {static_cast<FRAMEBUFFER*>(nullptr), &small.fb, &empty}) {
        TestSurface frame(320, 240, 0x00FFFFFF);
        tunnel_set(&grid, texture, 40.0f);
        // Texel (3, 3) does exist in the small white surface, so a black result shows that the
        // whole texture is turned down and not merely the reads outside it.
        fill_corners(&grid, 3 << 16, 3 << 16, 0);
        tunnel_draw(&grid, &frame.fb);
        // White halves to 0x7F and black adds nothing. The last pixel of the frame is checked too,
        // so the fill still covers the whole area.
        EXPECT_EQ(frame.at(5, 5) & 0x00FFFFFF, 0x007F7F7Fu);
        EXPECT_EQ(frame.at(319, 239) & 0x00FFFFFF, 0x007F7F7Fu);
    }
}

TEST(TunnelDraw, WritesOnlyTheTopLeftOfALargerFrame) {
    TestSurface texture(256, 256, 0x00808080);
    TestSurface frame(400, 300, 0x00FFFFFF);
    tunnel_set(&grid, &texture.fb, 40.0f);
    fill_corners(&grid, 0, 0, 0);
    tunnel_draw(&grid, &frame.fb);
    // White halves to 0x7F and 0x80 to 0x40, which add up to 0xBF.
    EXPECT_EQ(frame.at(319, 239) & 0x00FFFFFF, 0x00BFBFBFu);
    EXPECT_EQ(frame.at(0, 239) & 0x00FFFFFF, 0x00BFBFBFu);
    // These pixels lie just right of, just below and farthest from the 320 by 240 area. The width
    // of 400 also shows that rows are addressed by the frame's own pitch.
    EXPECT_EQ(frame.at(320, 0), 0x00FFFFFFu);
    EXPECT_EQ(frame.at(0, 240), 0x00FFFFFFu);
    EXPECT_EQ(frame.at(399, 299), 0x00FFFFFFu);
    // Too small a destination is left alone.
    TestSurface tiny(100, 100, 0x00123456);
    tunnel_draw(&grid, &tiny.fb);
    EXPECT_EQ(tiny.at(0, 0), 0x00123456u);
}

// The opening act leaves top bytes in the frame (its star is 0xFFFFFFFF).
// The block fill halves the old top byte and adds none of the texel's, so
// eight fills clear the top bytes of the whole frame.
TEST(TunnelDraw, HalvesTheTopByteAndAddsNone) {
    TestSurface texture(256, 256, 0xFFFFFFFF);
    TestSurface frame(320, 240, 0xFF000000);
    tunnel_set(&grid, &texture.fb, 40.0f);
    fill_corners(&grid, 0, 0, 0);
    // Each value is the one before shifted right by one, starting from 0xFF. If the texel's 0xFF
    // top byte were added, they would settle near the maximum instead.
    const uint32_t tops[] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
    for (uint32_t top : tops) {
        tunnel_draw(&grid, &frame.fb);
        for (uint32_t p : frame.pixels)
            ASSERT_EQ(p >> 24, top);
    }
}

// The block fill's vector paths against the plain one, byte for byte:
// random corners (the differences wrapping through the whole integer range),
// near-equal ones, and textures at a wider pitch.
struct DrawPathCase {
    const char* name;
    // A fixed seed per case makes a failure repeatable.
    uint32_t seed;
    int spread;       // corners vary by up to 2^spread around a common value
    int texturePitch; // words from one texel row to the next
};

class TunnelDrawPaths : public ::testing::TestWithParam<DrawPathCase> {};

TEST_P(TunnelDrawPaths, EqualThePlainPath) {
    const DrawPathCase& c = GetParam();
    uint32_t state = c.seed;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // Folding the high half into the low half matters because narrow spreads keep just the low
        // bits, which repeat quickly in this kind of generator.
        return state ^ (state >> 16);
    };
    // The words beyond the 256 texels of a row are filled with noise too, so a path that assumes a
    // pitch of 256 words reads wrong values.
    std::vector<uint32_t> texels(size_t(c.texturePitch) * 256);
    for (uint32_t& t : texels)
        t = next();
    FRAMEBUFFER texture{};
    // The pitch is passed in bytes, hence the factor of 4.
    surface_init(&texture, texels.data(), 256, 256, c.texturePitch * 4, PIXEL_32BPP);
    const uint32_t base = next();
    for (int column = 0; column < TUNNEL_COLUMNS; column++)
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            GridCorner* corner = tunnel_corner(&grid, column, row);
            // Shifting a 32-bit value by 32 is undefined, so the full range is chosen separately.
            // A spread of 0 gives a range of 0 and makes the corners equal.
            const uint32_t range = c.spread >= 32 ? 0xFFFFFFFFu : (1u << c.spread) - 1;
            corner->depth_coord = int32_t(base + (next() & range));
            // A different multiple of the base puts angle and depth in unrelated places, so a path
            // that swaps them does not pass by chance.
            corner->angle_coord = int32_t(base * 3 + (next() & range));
            corner->fog = int32_t(next() & range);
        }
    tunnel_set(&grid, &texture, 40.0f);
    TestSurface start(320, 240);
    for (uint32_t& p : start.pixels)
        p = next();
    auto run = [&](SimdPath path) {
        PathScope scope(path);
        TestSurface frame = start;
        // Pointers copied from the start surface would still lead to its pixels, so they are
        // turned to the copy's own vector. Otherwise a run could draw into the start picture that
        // later runs depend on.
        frame.fb.data32 = frame.pixels.data();
        frame.fb.data16 = reinterpret_cast<uint16_t*>(frame.pixels.data());
        frame.fb.data8 = reinterpret_cast<uint8_t*>(frame.pixels.data());
        for (int y = 0; y < 240; y++)
            frame.fb.rows[y] = reinterpret_cast<uint8_t*>(frame.pixels.data() + size_t(y) * 320);
        tunnel_draw(&grid, &frame.fb);
        return frame.pixels;
    };
    const std::vector<uint32_t> plain = run(SIMD_PLAIN);
    for (SimdPath path : vector_paths())
        ASSERT_EQ(run(path), plain) << simd_name(path);
}

// A spread of 20 bits covers 16 texels, 26 bits 1024 texels and 12 bits a sixteenth of one, so the
// steps range from wrapping to almost nothing. The last two cases change the pitch, one of them to
// a width that is no multiple of 4 words.
INSTANTIATE_TEST_SUITE_P(
    Corners, TunnelDrawPaths,
    ::testing::Values(DrawPathCase{"Wrapping", 1, 32, 256}, DrawPathCase{"Wide", 2, 26, 256},
                      DrawPathCase{"Texels", 3, 20, 256}, DrawPathCase{"Close", 4, 12, 256},
                      DrawPathCase{"Equal", 5, 0, 256}, DrawPathCase{"WiderPitch", 6, 24, 275},
                      DrawPathCase{"DoublePitch", 7, 32, 512}),
    [](const ::testing::TestParamInfo<DrawPathCase>& info) {
        // The name becomes part of the test's name, so it must be unique in the suite and made of
        // letters, digits or underscores.
        return std::string(info.param.name);
    });

// The ray casts' vector path against the plain one, byte for byte: eyes
// inside and outside each surface, on its axis, cameras turned every way.
struct CastPathCase {
    const char* name;
    // The camera is built by looking from eye to target, so the two points must differ to give a
    // direction.
    Vector3 eye, target;
    float radius;
};

class TunnelCastPaths : public ::testing::TestWithParam<CastPathCase> {};

TEST_P(TunnelCastPaths, EqualThePlainPath) {
    const CastPathCase& c = GetParam();
    Camera camera{};
    camera_look_at(&camera, c.eye, c.target);
    for (bool sphere : {false, true}) {
        auto run = [&](SimdPath path) {
            PathScope scope(path);
            static TunnelGrid cast;
            // The grid is static because of its size and is shared by the runs. Clearing it keeps
            // a path that skips a corner from passing with the previous path's result.
            cast = TunnelGrid{};
            tunnel_set(&cast, nullptr, c.radius);
            if (sphere)
                tunnel_cast_sphere(&cast, &camera);
            else
                tunnel_cast_cylinder(&cast, &camera);
            std::vector<uint32_t> bytes;
            for (int column = 0; column < TUNNEL_COLUMNS; column++)
                for (int row = 0; row < TUNNEL_ROWS; row++) {
                    const GridCorner* corner = tunnel_corner(&cast, column, row);
                    // The floats are compared as bit patterns: by value, 0.0 would equal -0.0, and
                    // a not-a-number would differ even from itself.
                    uint32_t word[4];
                    std::memcpy(&word[0], &corner->hit_x, 4);
                    std::memcpy(&word[1], &corner->hit_y, 4);
                    std::memcpy(&word[2], &corner->hit_z, 4);
                    word[3] = uint32_t(corner->fog);
                    bytes.insert(bytes.end(), word, word + 4);
                }
            return bytes;
        };
        const std::vector<uint32_t> plain = run(SIMD_PLAIN);
        for (SimdPath path : vector_paths())
            ASSERT_EQ(run(path), plain) << simd_name(path) << (sphere ? " sphere" : " cylinder");
    }
}

// The first eye is about 29.5 from the axis, inside the radius of 40. The others look along the
// axis, stand outside the wall or lie so far off that the squares reach about 1e37.
INSTANTIATE_TEST_SUITE_P(
    Cameras, TunnelCastPaths,
    ::testing::Values(
        CastPathCase{"Act", {28.0f, 9.3f, 309.3f}, {8.2f, 11.3f, 309.1f}, 40.0f},
        CastPathCase{"Centre", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 64.0f},
        CastPathCase{"AlongTheAxis", {5.0f, -6.0f, 0.0f}, {5.0f, -6.0f, 100.0f}, 40.0f},
        CastPathCase{"Outside", {100.0f, 50.0f, -80.0f}, {0.0f, 0.0f, 0.0f}, 40.0f},
        CastPathCase{"Backwards", {-3.0f, 7.0f, 1.0e4f}, {-2.0f, 6.5f, 0.0f}, 64.0f},
        CastPathCase{"FarAway", {3.0e18f, -2.0e18f, 1.0f}, {0.0f, 0.0f, 0.0f}, 40.0f},
        CastPathCase{"Sideways", {10.0f, -20.0f, 5.0f}, {-30.0f, 12.0f, 4.0f}, 64.0f}),
    [](const ::testing::TestParamInfo<CastPathCase>& info) {
        return std::string(info.param.name);
    });

// The mapping's vector path against the plain one, byte for byte, at both
// scales: hit points of every size and sign, on and near the axes and the
// diagonals, zeros of both signs, infinities and not-a-numbers, each case
// over many grids of them so that results close to a float's rounding
// boundary come up too.
struct MapPathCase {
    const char* name;
    uint32_t seed;
    // More grids mean more random points, which raises the chance of meeting a result that rounds
    // differently on one path.
    int grids;
    int kind; // 0: act-sized, 1: every magnitude, 2: near the diagonals and axes, 3: specials
};

class TunnelMapPaths : public ::testing::TestWithParam<MapPathCase> {};

TEST_P(TunnelMapPaths, EqualThePlainPath) {
    const MapPathCase& c = GetParam();
    uint32_t state = c.seed;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state ^ (state >> 16);
    };
    // Twenty-four random bits fit a float's precision exactly, so the value is evenly spaced in
    // the range from 0 up to but not including 1.
    auto unit = [&] { return float(next() & 0xFFFFFF) / float(1 << 24); };
    // Besides zeros, infinities and not-a-numbers of both signs, the list holds the smallest
    // subnormal float, a value near the largest, and powers of two around 2^60 whose ratios become
    // extreme.
    const float specials[] = {0.0f,     -0.0f,     INFINITY, -INFINITY, NAN,      -NAN,
                              1.0e-30f, -1.0e-30f, 1.0e30f,  -1.0e30f,  1.0e-45f, 3.0e38f,
                              40.0f,    -40.0f,    0x1p-60f, 0x1p60f,   0x1p-61f, 0x1p61f};
    auto value = [&]() -> float {
        switch (c.kind) {
        case 0:
            return (unit() * 2.0f - 1.0f) * 64.0f;
        case 1: {
            // A factor from 1 to just under 2 is scaled by 2^-90 to 2^89, so large and small
            // magnitudes come up equally often.
            const float v = std::ldexp(1.0f + unit(), int(next() % 180) - 90);
            return next() & 1 ? -v : v;
        }
        case 3:
            // About one value in three is special, so a point often mixes a special coordinate
            // with an ordinary one.
            if (next() % 3 == 0)
                return specials[next() % (sizeof specials / sizeof specials[0])];
            return (unit() * 2.0f - 1.0f) * 100.0f;
        default:
            return (unit() * 2.0f - 1.0f) * 50.0f;
        }
    };
    for (int g = 0; g < c.grids; g++) {
        static TunnelGrid source;
        for (int column = 0; column < TUNNEL_COLUMNS; column++)
            for (int row = 0; row < TUNNEL_ROWS; row++) {
                GridCorner* corner = tunnel_corner(&source, column, row);
                corner->hit_x = value();
                corner->hit_y = value();
                // Hit points spread farther along z than across it, hence the factor. The special
                // values are left unscaled so that they reach the mapping as listed.
                corner->hit_z = c.kind == 3 ? value() : value() * 20.0f;
                if (c.kind == 2) {
                    // On or a hair off a diagonal, or an axis.
                    const uint32_t pick = next() % 4;
                    // The random power from 2^0 down to 2^-23 makes the offset anything from half
                    // the value to about the last bit of a float.
                    const float nudge = std::ldexp(unit() - 0.5f, -int(next() % 24));
                    // The first two choices put y close to x or to -x, the third lays the point
                    // near the x axis and the last near the y axis.
                    if (pick == 0)
                        corner->hit_y = corner->hit_x * (1.0f + nudge);
                    else if (pick == 1)
                        corner->hit_y = -corner->hit_x * (1.0f + nudge);
                    else if (pick == 2)
                        corner->hit_y = corner->hit_x * nudge;
                    else
                        corner->hit_x = corner->hit_y * nudge;
                }
            }
        for (bool sphere : {false, true}) {
            auto run = [&](SimdPath path) {
                PathScope scope(path);
                static TunnelGrid mapped;
                // Each run maps a fresh copy, because the mapping overwrites hit_y with its
                // absolute value and a second run would start from changed points.
                mapped = source;
                if (sphere)
                    tunnel_map_sphere(&mapped);
                else
                    tunnel_map_cylinder(&mapped);
                std::vector<uint32_t> words;
                for (int column = 0; column < TUNNEL_COLUMNS; column++)
                    for (int row = 0; row < TUNNEL_ROWS; row++) {
                        const GridCorner* corner = tunnel_corner(&mapped, column, row);
                        // hit_y is compared along with the two coordinates because the mapping
                        // writes it. The bit pattern also tells 0.0 from -0.0.
                        uint32_t word[3];
                        std::memcpy(&word[0], &corner->hit_y, 4);
                        word[1] = uint32_t(corner->depth_coord);
                        word[2] = uint32_t(corner->angle_coord);
                        words.insert(words.end(), word, word + 3);
                    }
                return words;
            };
            const std::vector<uint32_t> plain = run(SIMD_PLAIN);
            for (SimdPath path : vector_paths())
                ASSERT_EQ(run(path), plain)
                    << simd_name(path) << (sphere ? " sphere" : " cylinder") << " grid " << g;
        }
    }
}

// The special values need fewer grids, since the list is short and its combinations come up
// quickly.
INSTANTIATE_TEST_SUITE_P(HitPoints, TunnelMapPaths,
                         ::testing::Values(MapPathCase{"ActSized", 11, 200, 0},
                                           MapPathCase{"EveryMagnitude", 12, 100, 1},
                                           MapPathCase{"NearDiagonalsAndAxes", 13, 200, 2},
                                           MapPathCase{"Specials", 14, 50, 3}),
                         [](const ::testing::TestParamInfo<MapPathCase>& info) {
                             return std::string(info.param.name);
                         });
