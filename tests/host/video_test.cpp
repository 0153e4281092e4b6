// Tests of the pieces of --video that do not need ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/driver.h"
#include "host/video.h"

namespace {

// Source positions round down: columns 0 and 1 of 4 take source column 0, columns 2 and 3 take
// column 1, and of the three rows only the last reaches source row 1.
TEST(Video, NearestScalingPicksSourcePixels) {
    machine::Image in;
    in.width = 2;
    in.height = 2;
    in.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    machine::Image out;
    host::scale_nearest(in, 4, 3, out);
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 3);
    ASSERT_EQ(out.rgb.size(), 36u);
    // The 4 is the output's width; a pixel starts at (y * 4 + x) * 3.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = out.rgb.data() + (y * 4 + x) * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(pixel(3, 1), (std::vector<int>{4, 5, 6})); // row 1 of 3 is source row 0
    EXPECT_EQ(pixel(0, 2), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(pixel(3, 2), (std::vector<int>{10, 11, 12}));
}

TEST(Video, EveryModeFillsTheFrame) {
    for (auto [w, h] : {std::pair{640, 400}, {320, 200}, {320, 240}, {640, 480}, {512, 384}}) {
        machine::Image in;
        in.width = w;
        in.height = h;
        // A single value throughout makes any gap in the scaled frame stand out, whatever the
        // ratio of the sizes.
        in.rgb.assign(static_cast<std::size_t>(w * h * 3), 200);
        machine::Image out;
        host::scale_nearest(in, host::kVideoWidth, host::kVideoHeight, out);
        EXPECT_TRUE(std::all_of(out.rgb.begin(), out.rgb.end(), [](uint8_t b) { return b == 200; }))
            << w << "x" << h;
    }
    // The output is still given its size, 4 * 4 * 3 = 48 bytes, though there is no source pixel to
    // read.
    machine::Image empty, out;
    host::scale_nearest(empty, 4, 4, out); // nothing to scale: black
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(48, 0));
}

// Sound due is a running total, frames * 1000 * sample rate / frame rate: three frames at 60 Hz
// are 3 * 48000 / 60 = 2400.
TEST(Video, SoundDueFollowsVirtualTime) {
    EXPECT_EQ(host::audio_frames_due(0, 70000, 44100), 0u);
    EXPECT_EQ(host::audio_frames_due(70, 70000, 44100), 44100u);
    EXPECT_EQ(host::audio_frames_due(1, 70000, 44100), 630u);
    EXPECT_EQ(host::audio_frames_due(3, 60000, 48000), 2400u);
    // An hour of frames: 3600 * 44100, reached through a product too large for 32 bits.
    EXPECT_EQ(host::audio_frames_due(252000, 70000, 44100), 158760000u);
}

TEST(Video, DefaultPathPressesEscOnceTheMusicHasPlayed) {
    host::KeyScript keys = host::default_video_keys(10000, 70000);
    ASSERT_EQ(keys.keys().size(), 1u);
    // The music's 10000 ms fill 700 frames at 70 Hz, so Esc falls on the first frame after it.
    EXPECT_EQ(keys.keys()[0].frame, 701u);
    EXPECT_EQ(keys.keys()[0].key.code, 27);
    EXPECT_FALSE(keys.keys()[0].key.extended);
}

TEST(Video, CommandsCarryRateSizeAndFiles) {
    std::vector<std::string> encode = host::encoder_command("p.mkv", 70086);
    auto has = [](const std::vector<std::string>& args, const std::string& a,
                  const std::string& b) {
        // Only neighbouring arguments match, since an option's value has to follow it directly.
        for (std::size_t i = 0; i + 1 < args.size(); i++)
            if (args[i] == a && args[i + 1] == b)
                return true;
        return false;
    };
    EXPECT_TRUE(has(encode, "-framerate", "70086/1000"));
    // The caller gives no size: the encoder command always states 640x480, so the pictures piped
    // to it must have that size.
    EXPECT_TRUE(has(encode, "-s", "640x480"));
    EXPECT_TRUE(has(encode, "-i", "-"));
    EXPECT_EQ(encode.back(), "p.mkv");
    std::vector<std::string> mux = host::muxer_command("p.mkv", "s.raw", 44100, "out.mp4");
    EXPECT_TRUE(has(mux, "-ar", "44100"));
    EXPECT_TRUE(has(mux, "-i", "s.raw"));
    // The video stream goes into the final file as the encoder left it; only the sound is still to
    // be joined to it.
    EXPECT_TRUE(has(mux, "-c:v", "copy"));
    EXPECT_EQ(mux.back(), "out.mp4");
}

} // namespace
