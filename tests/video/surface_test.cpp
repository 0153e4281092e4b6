// surface_test.cpp: FRAMEBUFFER set-up, allocation, clearing and the raw
// 24-bit image loader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/video/fake_pc.h"
#include "video/surface.h"

namespace {

// Checks how a FRAMEBUFFER record is filled in, allocated and cleared, and how a file of 3-byte
// pixels becomes 32-bit ones. The set-up tests hand surface_init a plain vector, so that row
// pointers can be compared with known addresses. The loader tests write a small file into a folder
// of their own, point the recording PC at it and load it into a surface with guard words behind
// it. Memory is preset to a pattern where a test must tell written bytes from those left alone.
struct InitCase {
    int flag;
    int width, height, pitch;
    int size;
};

class SurfaceInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(SurfaceInit, SizeAndRowsFollowFlagAndPitch) {
    const InitCase& c = GetParam();
    static FRAMEBUFFER surface;
    std::vector<uint8_t> memory(static_cast<size_t>(c.pitch) * c.height);
    surface_init(&surface, memory.data(), c.width, c.height, c.pitch, c.flag);
    EXPECT_EQ(surface.XRES, c.width);
    EXPECT_EQ(surface.YRES, c.height);
    EXPECT_EQ(surface.mode, c.flag);
    // The size counts the visible row, not the pitch: 7 x 3 at one byte per pixel is 21, although
    // rows 16 bytes apart take up 48 bytes of memory.
    EXPECT_EQ(surface.size, c.size);
    EXPECT_EQ(static_cast<void*>(surface.data32), memory.data());
    EXPECT_EQ(static_cast<void*>(surface.data16), memory.data());
    EXPECT_EQ(surface.data8, memory.data());
    for (int y = 0; y < c.height; y++)
        ASSERT_EQ(surface.rows[y], memory.data() + y * c.pitch) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SurfaceInit,
    ::testing::Values(InitCase{16, 320, 240, 1280, 307200}, InitCase{1, 320, 200, 320, 64000},
                      InitCase{2, 640, 480, 1280, 614400}, InitCase{4, 640, 480, 1280, 614400},
                      InitCase{8, 400, 300, 1200, 360000},
                      // a pitch wider than the row: rows spaced by it, size by the row
                      InitCase{16, 320, 240, 4096, 307200}, InitCase{4, 640, 480, 5120, 614400},
                      InitCase{1, 7, 3, 16, 21}));

TEST(SurfaceInit, LastRowOfTheBackSurfaceShape) {
    static FRAMEBUFFER surface;
    std::vector<uint8_t> memory(307200);
    surface_init(&surface, memory.data(), 320, 240, 1280, 16);
    // Row 239 starts at 239 * 1280 = 305920, one pitch before the end of the 307200 bytes.
    EXPECT_EQ(surface.rows[239], memory.data() + 305920);
}

TEST(SurfaceInit, UnknownFlagKeepsSizeButSetsTheRest) {
    static FRAMEBUFFER surface;
    // Flags 255 and 0 stand for no known depth, so no size can be worked out; this planted value
    // must survive both calls.
    surface.size = 12345;
    std::vector<uint8_t> memory(100 * 10);
    surface_init(&surface, memory.data(), 50, 10, 100, 255);
    EXPECT_EQ(surface.size, 12345);
    EXPECT_EQ(surface.mode, 255);
    EXPECT_EQ(surface.XRES, 50);
    EXPECT_EQ(surface.rows[9], memory.data() + 900);
    surface_init(&surface, memory.data(), 50, 10, 100, 0);
    EXPECT_EQ(surface.size, 12345);
}

TEST(SurfaceInit, TallerThanTheRowTableFillsOnlyItsSlots) {
    static FRAMEBUFFER surface;
    std::vector<uint8_t> memory(1200);
    // With a pitch of one byte, a row's number is also its offset, which makes the last slot easy
    // to check. YRES still reports all 1200 rows, so it can exceed the number of row pointers that
    // are filled in.
    surface_init(&surface, memory.data(), 1, 1200, 1, 1);
    EXPECT_EQ(surface.rows[MAX_SURFACE_ROWS - 1], memory.data() + MAX_SURFACE_ROWS - 1);
    EXPECT_EQ(surface.YRES, 1200);
}

TEST(SurfaceAlloc, ContiguousThirtyTwoBitSurface) {
    fake_pc::reset();
    static FRAMEBUFFER surface;
    ASSERT_EQ(surface_alloc(64, 32, &surface), 1);
    EXPECT_EQ(surface.mode, 16);
    EXPECT_EQ(surface.size, 64 * 32 * 4);
    EXPECT_EQ(surface.rows[1], surface.data8 + 256);
    EXPECT_EQ(surface.rows[31], surface.data8 + 31 * 256);
    // The heap starts at 64 MB, and just the 8192 bytes of pixels may be taken from it.
    EXPECT_EQ(fake_pc::state().heapLeft, (64l << 20) - 64 * 32 * 4);
    pc_free(surface.data32);
}

TEST(SurfaceAlloc, HeapFailureLeavesTheRecordUntouched) {
    fake_pc::reset();
    // The surface needs 320 * 240 * 4 = 307200 bytes, so 1000 left on the heap makes the
    // allocation fail.
    fake_pc::state().heapLeft = 1000;
    static FRAMEBUFFER surface;
    memset(&surface, 0x5A, sizeof surface);
    FRAMEBUFFER before = surface;
    EXPECT_EQ(surface_alloc(320, 240, &surface), 0);
    EXPECT_EQ(memcmp(&surface, &before, sizeof surface), 0);
}

TEST(SurfaceClear, ClearsExactlySizeBytesWhateverThePitch) {
    static FRAMEBUFFER surface;
    std::vector<uint8_t> memory(4096 * 4 + 64, 0xEE);
    // The size is 8 * 4 * 4 = 128 while the rows lie 4096 bytes apart. The clear is one run from
    // the start: the 32 bytes of row 0 and 96 bytes of the gap after it. Rows 1 to 3 keep their
    // EEh.
    surface_init(&surface, memory.data(), 8, 4, 4096, 16);
    surface_clear(&surface);
    for (size_t i = 0; i < memory.size(); i++)
        ASSERT_EQ(memory[i], i < 8 * 4 * 4 ? 0 : 0xEE) << "byte " << i;
}

TEST(SurfaceClear, SurfaceWithoutMemoryIsLeftAlone) {
    static FRAMEBUFFER surface;
    memset(&surface, 0, sizeof surface);
    surface_clear(&surface); // must not crash
    EXPECT_EQ(surface.data8, nullptr);
}

class RawImage : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pc::reset();
        // The test's own name is part of the path, so two different tests running at the same time
        // do not share or delete each other's files.
        folder =
            std::filesystem::temp_directory_path() /
            ("afterglow-raw-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        fake_pc::state().folder = folder.string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A surface of width x height inside a larger block whose guard words
    // after the surface must stay as they were.
    void make(int width, int height) {
        // assign may move the block, so the surface has to be set up again after it. The pitch is
        // the bare row width, which leaves no gaps: block[y * width + x] is pixel (x, y), and
        // tests index block directly.
        block.assign(static_cast<size_t>(width) * height + guard, 0xDEADBEEF);
        surface_init(&surface, block.data(), width, height, width * 4, 16);
    }
    void expect_guard_intact() {
        for (size_t i = block.size() - guard; i < block.size(); i++)
            ASSERT_EQ(block[i], 0xDEADBEEFu) << "guard word " << i;
    }
    static constexpr size_t guard = 16;
    std::filesystem::path folder;
    std::vector<uint32_t> block;
    FRAMEBUFFER surface{};
};

TEST_F(RawImage, PixelOrderAndColourPacking) {
    std::vector<uint8_t> bytes;
    // Each pixel holds the low byte of its index, the high byte, and the low byte inverted. The
    // last one, 4095, is FF 0F 00 in the file and must read back as 00FF0F00h.
    for (int i = 0; i < 64 * 64; i++) {
        bytes.push_back(static_cast<uint8_t>(i));
        bytes.push_back(static_cast<uint8_t>(i >> 8));
        bytes.push_back(static_cast<uint8_t>(255 - (i & 255)));
    }
    write("sprite.raw", bytes);
    make(64, 64);
    raw_image_load("sprite.raw", &surface);
    auto at = [&](int x, int y) { return reinterpret_cast<uint32_t*>(surface.rows[y])[x]; };
    EXPECT_EQ(at(0, 0), 0x000000FFu);
    EXPECT_EQ(at(0, 1), 0x004000BFu); // the 65th pixel: i = 64
    EXPECT_EQ(at(63, 63), 0x00FF0F00u);
    expect_guard_intact();
}

TEST_F(RawImage, OnePixelRedGreenBlue) {
    // In hex these bytes are 12, 34 and 56: the first byte of the file ends up highest of the
    // three, and the top byte of the word is zero.
    write("one.raw", {18, 52, 86});
    make(2, 1);
    raw_image_load("one.raw", &surface);
    EXPECT_EQ(block[0], 0x00123456u);
    EXPECT_EQ(block[1], 0xDEADBEEFu);
}

TEST_F(RawImage, EmptyFileWritesNothing) {
    write("empty.raw", {});
    make(4, 4);
    raw_image_load("empty.raw", &surface);
    for (uint32_t word : block)
        ASSERT_EQ(word, 0xDEADBEEFu);
}

TEST_F(RawImage, MissingFileLeavesThePixels) {
    make(4, 4);
    raw_image_load("nothere.raw", &surface);
    for (uint32_t word : block)
        ASSERT_EQ(word, 0xDEADBEEFu);
}

TEST_F(RawImage, ShortFileFillsOnlyItsPixels) {
    write("short.raw", {1, 2, 3, 4, 5, 6});
    make(4, 4);
    raw_image_load("short.raw", &surface);
    EXPECT_EQ(block[0], 0x00010203u);
    EXPECT_EQ(block[1], 0x00040506u);
    EXPECT_EQ(block[2], 0xDEADBEEFu);
}

TEST_F(RawImage, IncompleteLastPixelGetsZeroForMissingBytes) {
    // Five bytes are one whole pixel and two bytes of a second. That second pixel is still stored,
    // with its lowest byte zero.
    write("ragged.raw", {1, 2, 3, 9, 8});
    make(4, 1);
    raw_image_load("ragged.raw", &surface);
    EXPECT_EQ(block[0], 0x00010203u);
    EXPECT_EQ(block[1], 0x00090800u);
    EXPECT_EQ(block[2], 0xDEADBEEFu);
}

TEST_F(RawImage, LongerFileNeverWritesPastTheSurface) {
    // 15002 bytes hold 5000 pixels and two odd bytes, but the surface has room for 256, so loading
    // must end there and leave the guard alone.
    std::vector<uint8_t> bytes(3 * 5000 + 2, 0x77);
    write("long.raw", bytes);
    make(16, 16);
    raw_image_load("long.raw", &surface);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(block[i], 0x00777777u) << "pixel " << i;
    expect_guard_intact();
}

} // namespace
