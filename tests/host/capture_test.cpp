// Tests of the PNG capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/capture.h"
#include "tests/host/failure.h"
#include "tests/small_disk.h"

namespace {

using host_test::failure;

// Each byte is i * 7 + i / 3 cut to eight bits, so the data starts 0, 7, 14, 22, 29, 36. The three
// channels of a pixel differ, and a swapped channel order shows when the bytes are compared.
machine::Image test_image(int width, int height) {
    machine::Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < image.rgb.size(); i++)
        image.rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
    return image;
}

// Reads an 8-bit RGB PNG back; an empty image when it is not one.
machine::Image read_png(const std::filesystem::path& path) {
    machine::Image image;
    png_image png{};
    // libpng checks this field before it reads, so it is set first.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    // Beginning the read fills in the file's own format. Setting RGB after that, and before the
    // buffer is sized, makes libpng convert to three bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    // The zero stride means rows packed without padding, the layout test_image builds.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
        return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb = std::move(pixels);
    return image;
}

// Gives each test its own folder, named by process id and test name, so that runs side by side
// don't share files.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("afterglow-capture-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Owner rights come back first, since a folder that can't be written can't be emptied. The
        // error code keeps a failure here from throwing.
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST(CaptureName, SixDigits) {
    EXPECT_EQ(host::capture_file_name(1), "frame-000001.png");
    EXPECT_EQ(host::capture_file_name(123456), "frame-123456.png");
    // Six digits is the least width, not a limit: a longer number is kept whole.
    EXPECT_EQ(host::capture_file_name(1234567), "frame-1234567.png");
}

TEST_F(Capture, RoundTripKeepsEveryPixel) {
    // A 7 pixel row takes 21 bytes, not a multiple of four, so padding added to rows would show.
    for (auto [w, h] : {std::pair{320, 240}, {640, 400}, {1, 1}, {7, 3}}) {
        machine::Image image = test_image(w, h);
        std::filesystem::path path = dir_ / "frame.png";
        ASSERT_NO_THROW(host::write_png(path, image));
        machine::Image back = read_png(path);
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.rgb, image.rgb);
    }
    // Nothing is left beside the picture.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        (void)entry;
        files++;
    }
    // All four sizes went to the same name, so each write has to replace the last.
    EXPECT_EQ(files, 1u);
}

TEST_F(Capture, FailedWriteLeavesNothingBehind) {
    EXPECT_NE(failure([&] {
                  host::write_png(dir_ / "missing" / "frame.png", test_image(4, 4));
              }).find("frame.png"),
              std::string::npos);
    machine::Image broken = test_image(4, 4);
    // Leaves 47 bytes where 4 x 4 x 3 needs 48.
    broken.rgb.pop_back();
    EXPECT_NE(failure([&] { host::write_png(dir_ / "frame.png", broken); }), "");
    // A disk that fills up: the line says so.
    EXPECT_EQ(on_small_disk(100,
                            [&] {
                                return failure([&] {
                                           host::write_png(dir_ / "frame.png", test_image(64, 64));
                                       }).find("frame.png: File too large") != std::string::npos
                                           ? 0
                                           : 1;
                            }),
              0);
    // This also shows that the first write didn't create the "missing" folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir_)); // nothing beside the name either
}

TEST_F(Capture, OutputFolderIsMadeAndChecked) {
    EXPECT_NO_THROW(host::prepare_output_folder(dir_ / "a" / "b"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a" / "b"));
    std::FILE* file = std::fopen((dir_ / "plain").c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
    EXPECT_NE(failure([&] { host::prepare_output_folder(dir_ / "plain"); }).find("plain"),
              std::string::npos);
    if (geteuid() != 0) { // root writes anywhere
        std::filesystem::create_directories(dir_ / "locked");
        // Read and search rights stay, so TearDown can still list the folder and remove it.
        std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
        EXPECT_NE(failure([&] { host::prepare_output_folder(dir_ / "locked"); }), "");
    }
}

} // namespace
