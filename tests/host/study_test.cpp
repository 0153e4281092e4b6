// Tests of what the window gives for studying the show: slow motion, the
// channels' text, the on-screen message and the timeline's arithmetic.
#include <gtest/gtest.h>

#include "host/channels.h"
#include "host/osd.h"
#include "host/panel.h"
#include "host/step.h"
#include "host/timeline.h"

namespace host {
namespace {

// A boundary lasts 1, 2, 4 or 8 refreshes. slower() and faster() each move one step along that
// range and return false, changing nothing, once its end is reached.
TEST(SlowMotion, HalvesToAnEighthAndDoublesBackToOne) {
    SlowMotion speed;
    EXPECT_FALSE(speed.faster()) << "never faster than 1";
    // The fourth call finds the speed already at 1/8, so the count stays at 8 instead of going to
    // 16.
    const int expected[] = {2, 4, 8, 8};
    for (int refreshes : expected) {
        speed.slower();
        EXPECT_EQ(speed.refreshes_per_boundary(), refreshes);
    }
    EXPECT_EQ(speed.text(), "speed 1/8");
    EXPECT_FALSE(speed.slower());
    // The call in the condition does the work: 8 goes to 4, 2 and 1, then the refusal at full
    // speed ends the loop.
    while (speed.faster()) {
    }
    EXPECT_FALSE(speed.slowed());
    EXPECT_EQ(speed.text(), "speed 1");
    EXPECT_EQ(step_back_frame(2005), 2004u);
    // Frame 1 is the floor: stepping back from it stays there and never gives frame 0.
    EXPECT_EQ(step_back_frame(1), 1u);
}

TEST(Channels, NotesAndLinesAsATrackerShowsThem) {
    struct Case {
        int note;
        const char* name;
    };
    // Notes count from 1 in twelves: 50 is (50 - 1) = 4 * 12 + 1, the second semitone of octave 4,
    // and 96 is 7 * 12 + 11, the last of octave 7. 0 is an empty cell and 0x81 a key off, so both
    // must be told apart before the division.
    const Case cases[] = {{0, "---"},  {1, "C-0"},  {13, "C-1"},
                          {50, "C#4"}, {96, "B-7"}, {0x81, "off"}};
    for (const Case& c : cases)
        EXPECT_EQ(note_name(c.note), c.name) << c.note;
    kit::MusicChannels music;
    music.tempo = 6;
    music.bpm = 172;
    // The second channel is all zeros to show which columns blank out: the note and the second
    // number turn into dashes and dots, while the third number and the effect print as zeros.
    music.channels = {{49, 3, 64, 0x0A, 0x0F}, {0, 0, 0, 0, 0}, {0x81, 12, 5, 0x14, 0x20}};
    const std::vector<std::string> lines = channel_lines(music);
    ASSERT_EQ(lines.size(), 4u); // tempo, header, two channels a line
    EXPECT_EQ(lines[0], "tempo 6  bpm 172");
    EXPECT_EQ(lines[2], "  1 C-4   3 64 0A0F   2 ---  ..  0 0000");
    // An odd number of channels leaves the last line with one cell and no padding after it.
    EXPECT_EQ(lines[3], "  3 off  12  5 1420");
}

// update() returns true only when the image has changed, so a caller can redraw on true alone.
// Expiry counts as a change and is reported once, as an image of width 0.
TEST(OnScreenMessage, ShowsForAFewSecondsThenGoes) {
    OnScreenMessage message;
    machine::Image image;
    const auto t0 = OnScreenMessage::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_FALSE(message.update(image, t0)) << "nothing to show yet";
    message.say("volume 80", t0);
    ASSERT_TRUE(message.update(image, t0));
    // Nine characters and two more glyph widths make 11; "muted" below gives 5 + 2 = 7.
    EXPECT_EQ(image.width, 11 * kGlyphWidth);
    EXPECT_FALSE(message.update(image, t0 + std::chrono::seconds(1))) << "unchanged";
    message.say("muted", t0 + std::chrono::seconds(2));
    ASSERT_TRUE(message.update(image, t0 + std::chrono::seconds(2)));
    EXPECT_EQ(image.width, 7 * kGlyphWidth);
    // The time runs from the latest say(), here at two seconds, and the message is already gone
    // when exactly kShown has passed.
    ASSERT_TRUE(message.update(image, t0 + std::chrono::seconds(2) + OnScreenMessage::kShown));
    EXPECT_EQ(image.width, 0) << "gone";
    EXPECT_FALSE(message.update(image, t0 + std::chrono::seconds(9)));
}

kit::MusicMap small_map() {
    kit::MusicMap map;
    map.length_ms = 10000;
    map.orders = {{0, 0, 0}, {1, 1, 5000}};
    // The times fit rows of 125 ms: row 8 is at 1000, row 24 at 3000, and row 16 of the order that
    // starts at 5000 is at 7000. Two syncs share 3000 so that searches have to cope with equal
    // times.
    map.syncs = {{1000, 0x10, 0, 8}, {3000, 0xF0, 0, 24}, {3000, 0x74, 0, 24}, {7000, 0x7A, 1, 16}};
    return map;
}

TEST(Timeline, FindsTheActBoundaryAndTheSyncsNearBy) {
    const kit::MusicMap map = small_map();
    EXPECT_EQ(act_boundary_ms(map), 3000);
    struct Case {
        double now;
        bool forward;
        std::optional<int64_t> sync;
    };
    // Forward takes the first sync strictly later than now, so from 3000 both syncs at that time
    // are passed over. Backward also skips a sync just behind: 3100 goes to 1000, but 3300 goes to
    // 3000. Without that margin, a second step back shortly after landing on 3000 would land there
    // again.
    const Case cases[] = {{0, true, 1000},     {1000, true, 3000},  {3000, true, 7000},
                          {7000, true, {}},    {3000, false, 1000}, {3100, false, 1000},
                          {3300, false, 3000}, {500, false, {}},    {9000, false, 7000},
                          {7100, false, 3000}}; // within the margin of one: the one before
    for (const Case& c : cases)
        EXPECT_EQ(sync_near(map, c.now, c.forward), c.sync) << c.now << " " << c.forward;
}

TEST(Timeline, MapsThePassAcrossItsAreaAndMarksTheSyncs) {
    const kit::MusicMap map = small_map();
    machine::Image panel;
    panel.width = 200;
    panel.height = 100;
    panel.rgb.assign(200 * 100 * 3, 0);
    const Rect area = timeline_area(panel.width, panel.height);
    EXPECT_EQ(timeline_ms_at(map, area, area.x), 0);
    // The last column, not the one after it, stands for the full length, so positions divide by
    // area.w - 1; the mark's x below is worked out the same way.
    EXPECT_EQ(timeline_ms_at(map, area, area.x + area.w - 1), 10000);
    EXPECT_EQ(timeline_ms_at(map, area, 0), 0) << "clamped";
    draw_timeline(map, 9000, -1, area, panel);
    // The first sync's mark, in the first act's colour of its command.
    const int x = area.x + static_cast<int>(0.1 * (area.w - 1));
    const int y = area.y + area.h - 8;
    const uint8_t* p = panel.rgb.data() + (static_cast<std::size_t>(y) * panel.width + x) * 3;
    // Colours are packed as 0xRRGGBB, while the image holds three separate bytes in the order red,
    // green, blue.
    const uint32_t color = sync_color(0x10, false);
    EXPECT_EQ(p[0], color >> 16);
    EXPECT_EQ(p[1], (color >> 8) & 0xFF);
    EXPECT_EQ(p[2], color & 0xFF);
    EXPECT_NE(sync_color(0x74, true), sync_color(0x74, false)) << "a flash means another thing";
}

TEST(Timeline, TheOldestSyncsListedGiveWayToIt) {
    PanelText text;
    text.lines = {"frame 1", "syncs (frame byte meaning)", "oldest", "older", "newest", "", "last"};
    // Seven lines into five: the two entries right below the syncs heading go, since the list runs
    // from oldest to newest.
    fit_panel_above(8 + 5 * kGlyphHeight, text); // five lines fit
    EXPECT_EQ(text.lines, (std::vector<std::string>{"frame 1", "syncs (frame byte meaning)",
                                                    "newest", "", "last"}));
    // Room for one line would need four to go, but only "newest" is left to give. The heading, the
    // blank line and the lines outside the list stay, even though they don't fit.
    fit_panel_above(8 + 1 * kGlyphHeight, text); // no more than the syncs give way
    EXPECT_EQ(text.lines.size(), 4u);
}

} // namespace
} // namespace host
