// Tests of the trace's format and writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "host/trace.h"
#include "tests/host/failure.h"
#include "tests/small_disk.h"

namespace {

using host_test::failure;

// Binary mode keeps the bytes as they are on disk, for exact comparison. A file that can't be
// opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Trace, HeaderIsTabSeparated) {
    EXPECT_STREQ(host::kTraceHeader, "frame\tms\tticks\tsync\tmode\thash\n");
}

// Sync bytes are two lower-case hex digits with spaces between, so they stay within one
// tab-separated column. The hash is padded to 16 digits, leading zeros included.
TEST(Trace, RowColumns) {
    host::TraceRow row;
    row.frame = 42;
    row.ms = 600;
    row.ticks = 17;
    row.syncs = {0x1f, 0x20, 0x05};
    row.mode = "vbe:0x0121:320x240x32";
    row.hash = 0x00ab00cd0000ef01ull;
    EXPECT_EQ(host::format_trace_row(row),
              "42\t600\t17\t1f 20 05\tvbe:0x0121:320x240x32\t00ab00cd0000ef01\n");
    // Without syncs the column holds a dash, so a row keeps its six columns and none is empty.
    row.syncs.clear();
    row.mode = "text";
    row.hash = 0xffffffffffffffffull;
    EXPECT_EQ(host::format_trace_row(row), "42\t600\t17\t-\ttext\tffffffffffffffff\n");
}

TEST(Trace, SyncBytes) {
    EXPECT_EQ(host::format_sync_bytes({}), "-");
    // A sync byte of zero is still a sync and must not look like the dash for none.
    EXPECT_EQ(host::format_sync_bytes({0}), "00");
    EXPECT_EQ(host::format_sync_bytes({0xff, 0xa0}), "ff a0");
}

// The rate is in thousandths of a hertz, so the time is frame * 1000000 / rate, rounded down: 100
// frames at 70000 give 1428.57, thus 1428.
TEST(Trace, VirtualMilliseconds) {
    EXPECT_EQ(host::virtual_ms(1, 70000), 14u);
    EXPECT_EQ(host::virtual_ms(70, 70000), 1000u);
    EXPECT_EQ(host::virtual_ms(100, 70000), 1428u);
    EXPECT_EQ(host::virtual_ms(60, 60000), 1000u);
    EXPECT_EQ(host::virtual_ms(3, 59940), 50u);
    // The product before the division is 2.52e14, far beyond 32 bits, and the result is beyond a
    // signed 32-bit number as well.
    EXPECT_EQ(host::virtual_ms(252000ull * 1000, 70000), 3600000000u); // no overflow
}

// Gives each test a folder named after the process and the test, so that tests running side by
// side don't share files.
class TraceFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("afterglow-trace-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// The file is read back while the writer is still open, so open() and write() must each hand their
// text to the system before they return; text held in a buffer until close() would fail here.
TEST_F(TraceFile, EveryLineIsCompleteOnDiskAsSoonAsItIsWritten) {
    host::TraceWriter writer;
    const std::filesystem::path path = dir_ / "t.tsv";
    ASSERT_NO_THROW(writer.open(path.string()));
    EXPECT_EQ(read_all(path), host::kTraceHeader);
    host::TraceRow row;
    row.frame = 1;
    row.mode = "text";
    ASSERT_NO_THROW(writer.write(row));
    EXPECT_EQ(read_all(path), std::string(host::kTraceHeader) + host::format_trace_row(row));
    ASSERT_NO_THROW(writer.close());
}

TEST_F(TraceFile, UnwritablePathIsOneLineError) {
    host::TraceWriter writer;
    // The parent folders don't exist and open() doesn't create them. The message names the path,
    // and the writer is left closed.
    const std::string error =
        failure([&] { writer.open((dir_ / "no" / "such" / "t.tsv").string()); });
    EXPECT_NE(error.find("t.tsv"), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(writer.is_open());
}

TEST_F(TraceFile, FullDeviceIsReported) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    host::TraceWriter writer;
    // Opening /dev/full succeeds and only writing to it fails, so the error has to come from the
    // header that open() writes.
    EXPECT_NE(failure([&] { writer.open("/dev/full"); }).find("/dev/full"), std::string::npos);
}

// A disk that fills up mid-line: the line the disk took part of is cut off
// again, so the trace ends with the last whole line (and tail -f never shows
// half of one).
TEST_F(TraceFile, AFullDiskLeavesOnlyWholeLines) {
    const std::filesystem::path path = dir_ / "t.tsv";
    host::TraceRow row;
    row.mode = "vbe:0x0121:320x240x32";
    row.hash = 0x0a07827396a0acd0;
    // The limit is in bytes and the callback's result comes back as the status. The 99 rows need
    // several times the 1000 bytes, so getting through the loop means a failed write went
    // unreported.
    const int status = on_small_disk(1000, [&] {
        host::TraceWriter writer;
        try {
            writer.open(path.string());
            for (row.frame = 1; row.frame < 100; row.frame++)
                writer.write(row);
        } catch (const host::Error& e) {
            return std::string(e.what()).find("File too large") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    ASSERT_EQ(status, 0) << "1: no failure, 2: another message";
    std::string whole = host::kTraceHeader;
    // Rebuilds the expected file from frame 1: whole rows for as long as the next one still fits.
    // With ms and ticks at one digit, the header's 30 bytes and 20 rows make 981, and row 21 would
    // end at 1029, so the limit falls inside a row.
    for (row.frame = 1; whole.size() + host::format_trace_row(row).size() <= 1000; row.frame++)
        whole += host::format_trace_row(row);
    EXPECT_EQ(read_all(path), whole);
}

} // namespace
