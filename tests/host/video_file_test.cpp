// Tests of the pieces of --video that do not need ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "host/driver.h"
#include "host/video_file.h"

namespace {

// An image scaled to width x height by nearest pixels, the whole frame its
// picture.
void scale_nearest(const machine::Image& in, int width, int height, machine::Image& out) {
    // A new scaler for each call, so nothing of an earlier picture can reach the result. The test
    // of a reused scaler below relies on this for its reference frames.
    host::NearestScaler scaler;
    const int area[4] = {0, 0, width, height};
    scaler.scale(in, width, height, area, out);
}

// Each output pixel takes the source pixel at its own position times source size over output size,
// rounded down: column 3 of 4 gives 3 * 2 / 4 = 1, and row 2 of 3 gives 2 * 2 / 3 = 1.
TEST(Video, NearestScalingPicksSourcePixels) {
    machine::Image in;
    in.width = 2;
    in.height = 2;
    in.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    machine::Image out;
    scale_nearest(in, 4, 3, out);
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 3);
    ASSERT_EQ(out.rgb.size(), 36u);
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
        in.rgb.assign(static_cast<std::size_t>(w * h * 3), 200);
        machine::Image out;
        scale_nearest(in, host::kVideoWidth, host::kVideoHeight, out);
        // With a source of one value, any other byte in the output is a pixel that was left
        // unwritten or read from outside the source.
        EXPECT_TRUE(std::all_of(out.rgb.begin(), out.rgb.end(), [](uint8_t b) { return b == 200; }))
            << w << "x" << h;
    }
    // An image without pixels still yields a frame of the full size asked for, 4 * 4 * 3 = 48
    // bytes.
    machine::Image empty, out;
    scale_nearest(empty, 4, 4, out); // nothing to scale: black
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(48, 0));
}

// The picture is the largest 4:3 area of the frame, centred; the frame's
// rest stays black whatever the pictures scaled into it before.
TEST(Video, PictureAreaIsCentredFourByThree) {
    struct Case {
        int width, height, x, y, w, h;
    };
    // The tighter side decides. 1920x1080 is bound by its height: 1080 * 4 / 3 = 1440 wide, with
    // 480 left over and 240 on each side. 800x800 is bound by its width. Odd sizes round down: 321
    // * 3 / 4 is 240.75, so 240 high, and the one spare row goes below the picture.
    for (const Case& c : {Case{640, 480, 0, 0, 640, 480}, Case{1920, 1080, 240, 0, 1440, 1080},
                          Case{800, 800, 0, 100, 800, 600}, Case{321, 241, 0, 0, 321, 240},
                          Case{1000, 600, 100, 0, 800, 600}}) {
        int area[4];
        host::picture_area(c.width, c.height, area);
        EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{c.x, c.y, c.w, c.h}))
            << c.width << "x" << c.height;
    }
}

TEST(Video, ScalerKeepsBordersBlackAndFollowsEachSourceSize) {
    host::NearestScaler scaler;
    int area[4];
    // Six rows allow a width of 6 * 4 / 3 = 8, which leaves four black columns on either side.
    host::picture_area(16, 6, area); // 8x6 in the middle
    machine::Image out;
    // One scaler takes all three pictures. The size changes and then returns to the first with
    // another value, so positions or pixels kept from an earlier picture would show.
    for (auto [w, h, value] : {std::tuple{2, 2, 50}, {4, 3, 90}, {2, 2, 7}}) {
        machine::Image in;
        in.width = w;
        in.height = h;
        in.rgb.assign(static_cast<std::size_t>(w * h * 3), static_cast<uint8_t>(value));
        // One white pixel makes the scale visible: from 2x2 it becomes a block of 4x3, from 4x3 a
        // block of 2x2. In a plain picture, a wrong choice of source pixel would go unseen.
        for (int i = 0; i < 3; i++)
            in.rgb[static_cast<std::size_t>(i)] = 255; // the top left pixel
        scaler.scale(in, 16, 6, area, out);
        ASSERT_EQ(out.rgb.size(), 16u * 6 * 3);
        // The same as a frame scaled afresh at the picture's own size.
        machine::Image fresh;
        scale_nearest(in, area[2], area[3], fresh);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 16; x++) {
                const uint8_t* p = out.rgb.data() + (y * 16 + x) * 3;
                // The area is as high as the frame, so the column alone tells picture from border.
                const bool inside = x >= area[0] && x < area[0] + area[2];
                const uint8_t want =
                    inside ? fresh.rgb[static_cast<std::size_t>((y * area[2] + x - area[0]) * 3)]
                           : 0;
                // The pixels are grey, all three bytes alike, so comparing the first one is
                // enough.
                EXPECT_EQ(p[0], want) << w << "x" << h << " at " << x << "," << y;
            }
    }
}

// The format follows from the extension after the last part's dot, in either case; a bare "webm"
// has no dot and gives no format.
TEST(Video, FormatsAndSizes) {
    ASSERT_TRUE(host::video_format("a/b.MP4"));
    EXPECT_EQ(host::video_format("a/b.MP4")->video_encoder, "libx264");
    EXPECT_EQ(host::video_format("b.webm")->audio_encoder, "libopus");
    EXPECT_EQ(host::video_format("b.gif")->audio_encoder, "");
    EXPECT_FALSE(host::video_format("b.nosuch"));
    EXPECT_FALSE(host::video_format("webm"));
    struct Case {
        const char* text;
        const char* extension;
        bool good;
    };
    // The MP4 format refuses an odd width, while GIF takes odd sizes. 7680x4320 is the largest
    // size accepted, limits included, and each side is checked by itself. Both numbers must be
    // present and above zero, with no sign or space.
    for (const Case& c : {Case{"1280x960", ".mp4", true}, Case{"0x0", ".mp4", false},
                          Case{"640x", ".mp4", false}, Case{"x480", ".mp4", false},
                          Case{"641x480", ".mp4", false}, Case{"641x481", ".gif", true},
                          Case{"7680x4320", ".webm", true}, Case{"7682x4320", ".webm", false},
                          Case{"640x4322", ".gif", false}, Case{"-640x480", ".gif", false},
                          Case{"640 x480", ".gif", false}, Case{"999999x2", ".gif", false}}) {
        const std::optional<host::VideoFormat> format =
            host::video_format(std::string("v") + c.extension);
        int width = 0, height = 0;
        // The format is dereferenced without a check, so a new row needs an extension that
        // video_format() knows. An empty message means the size was accepted.
        const std::string error = host::check_video_size(c.text, &*format, width, height);
        EXPECT_EQ(error.empty(), c.good) << c.text << " " << c.extension << ": " << error;
    }
}

// The total due after a number of frames is frames * 1000 * sample rate / frame rate: one frame at
// 70 Hz is 44100 / 70 = 630. It counts from the start, so rounding can't add up from frame to
// frame. The last case is an hour, whose product before the division exceeds 32 bits.
TEST(Video, SoundDueFollowsVirtualTime) {
    EXPECT_EQ(host::audio_frames_due(0, 70000, 44100), 0u);
    EXPECT_EQ(host::audio_frames_due(70, 70000, 44100), 44100u);
    EXPECT_EQ(host::audio_frames_due(1, 70000, 44100), 630u);
    EXPECT_EQ(host::audio_frames_due(3, 60000, 48000), 2400u);
    EXPECT_EQ(host::audio_frames_due(252000, 70000, 44100), 158760000u);
}

TEST(Video, DefaultPathPressesEscOnceTheMusicHasPlayed) {
    host::KeyScript keys = host::default_video_keys(10000, 70000);
    ASSERT_EQ(keys.keys().size(), 1u);
    // 10000 ms at 70 Hz are 700 frames, and the key comes on the frame after them.
    EXPECT_EQ(keys.keys()[0].frame, 701u);
    EXPECT_EQ(keys.keys()[0].key.code, 27);
    EXPECT_FALSE(keys.keys()[0].key.extended);
}

TEST(Video, CommandsCarryRateSizeAndFiles) {
    const host::VideoFormat mp4 = *host::video_format("out.mp4");
    std::vector<std::string> encode = host::encoder_command(mp4, "p.mkv", 70086, 640, 480);
    auto has = [](const std::vector<std::string>& args, const std::string& a,
                  const std::string& b) {
        // Looks for the option with its value directly behind it, as ffmpeg reads them. Writing i
        // + 1 < size keeps an empty list from wrapping round, as size - 1 would.
        for (std::size_t i = 0; i + 1 < args.size(); i++)
            if (args[i] == a && args[i + 1] == b)
                return true;
        return false;
    };
    // The rate is passed as a fraction, so 70.086 Hz reaches ffmpeg without rounding.
    EXPECT_TRUE(has(encode, "-framerate", "70086/1000"));
    EXPECT_TRUE(has(encode, "-s", "640x480"));
    // The encoder reads its pictures from standard input and writes p.mkv, which the muxer then
    // joins with the sound.
    EXPECT_TRUE(has(encode, "-i", "-"));
    EXPECT_EQ(encode.back(), "p.mkv");
    std::vector<std::string> mux = host::muxer_command(mp4, "p.mkv", "s.raw", 44100, "out.mp4");
    EXPECT_TRUE(has(mux, "-ar", "44100"));
    EXPECT_TRUE(has(mux, "-i", "s.raw"));
    // The pictures are already encoded, so the muxer copies the stream and doesn't compress it a
    // second time.
    EXPECT_TRUE(has(mux, "-c:v", "copy"));
    EXPECT_EQ(mux.back(), "out.mp4");
}

} // namespace
