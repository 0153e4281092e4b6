// wav_file_test.cpp: the WAV file and the outputs written beside their name:
// under the name only a whole file, whatever happens before it is finished.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "kit/output_file.h"
#include "kit/wav_file.h"
#include "kit_fixture.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;
using kit_test::TempDir;

std::vector<uint8_t> bytes_of(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int16_t> ramp(std::size_t count) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 7 - 30000);
    return samples;
}

// Finished, the WAV takes its name whole; given up (destroyed unfinished),
// nothing of it is left, beside the name or under it.
TEST(WavFile, OnlyAFinishedWavTakesItsName) {
    const std::vector<int16_t> sound = ramp(300000); // more than one block of writes
    for (bool finished : {true, false}) {
        TempDir out;
        const fs::path path = out.path() / "music.wav";
        {
            kit::WavFile wav(path.string(), 44100);
            wav.append(sound.data(), sound.size());
            EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"music.wav.partial"});
            if (finished) {
                EXPECT_TRUE(wav.finish()) << wav.error();
            }
        }
        if (!finished) {
            EXPECT_TRUE(names_in(out.path()).empty());
            continue;
        }
        EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"music.wav"});
        const std::vector<uint8_t> b = bytes_of(path);
        ASSERT_EQ(b.size(), 44 + sound.size() * 2);
        EXPECT_EQ(u32(b, 4), b.size() - 8);
        EXPECT_EQ(u32(b, 40), sound.size() * 2);
        EXPECT_EQ(std::memcmp(b.data() + 44, sound.data(), sound.size() * 2), 0);
    }
}

// A disk that fills up: finish() fails with one line naming the file and the
// reason, and nothing is left (a header would count bytes the disk never took).
TEST(WavFile, AFullDiskLeavesNothing) {
    TempDir out;
    const fs::path path = out.path() / "music.wav";
    const int status = on_small_disk(100000, [&] {
        kit::WavFile wav(path.string(), 44100);
        const std::vector<int16_t> sound = ramp(500000);
        wav.append(sound.data(), sound.size());
        if (wav.finish())
            return 1;
        const std::string& error = wav.error();
        return error.find(path.string()) != std::string::npos &&
                       error.find("File too large") != std::string::npos &&
                       error.find('\n') == std::string::npos
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0) << "1: finished on a full disk, 2: another message";
    EXPECT_TRUE(names_in(out.path()).empty());
}

// A name that is a symbolic link is written through: the link stays, the file
// it leads to is replaced, with its permissions.
TEST(OutputFile, WritesThroughALinkAndKeepsTheMode) {
    TempDir out;
    fs::create_directories(out.path() / "real");
    const fs::path target = out.path() / "real" / "music.wav";
    std::ofstream(target) << "older";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = out.path() / "music.wav";
    fs::create_symlink("real/music.wav", link);
    kit::OutputFile file;
    ASSERT_TRUE(file.open(link));
    EXPECT_EQ(file.target(), target);
    ASSERT_TRUE(file.append("new", 3));
    ASSERT_TRUE(file.commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(bytes_of(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(out.path() / "real"), std::vector<std::string>{"music.wav"});
}

// What a signal handler removes: the file beside while it is written, never
// the file once it has its name.
TEST(OutputFile, ASignalRemovesOnlyWhatIsNotYetWhole) {
    TempDir out;
    kit::OutputFile partial, whole;
    ASSERT_TRUE(partial.open(out.path() / "a.wav"));
    ASSERT_TRUE(whole.open(out.path() / "b.wav"));
    ASSERT_TRUE(whole.commit());
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"a.wav.partial", "b.wav"}));
    kit::remove_registered_files(); // as the host's handler does
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"b.wav"});
}

} // namespace
