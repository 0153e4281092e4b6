// Tests of the window's layout and keyboard mapping.
#include <gtest/gtest.h>

#include "host/layout.h"
#include "host/sdl_keys.h"

namespace {

// The tighter side sets the size. 1920x1080 is limited by its height: 1080 * 4 / 3 = 1440 wide,
// leaving (1920 - 1440) / 2 = 240 on the left. 800x1000 is limited by its width: 600 high, 200
// from the top. Fractions are dropped, so 3x1 gives a width of 1, and a window without width gives
// an empty rectangle.
TEST(Letterbox, FourByThreeCentred) {
    struct Case {
        int w, h;
        host::Rect want;
    };
    for (const Case& c : {Case{640, 480, {0, 0, 640, 480}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                          Case{800, 1000, {0, 200, 800, 600}}, Case{1001, 750, {0, 0, 1000, 750}},
                          Case{0, 100, {}}, Case{3, 1, {1, 0, 1, 1}}}) {
        host::Rect r = host::letterbox_4x3(c.w, c.h);
        EXPECT_EQ(r, c.want) << c.w << "x" << c.h << " gave " << r.x << "," << r.y << " " << r.w
                             << "x" << r.h;
    }
}

// The smaller of the two axis ratios decides, rounded down: 960 / 320 is 3 and 720 / 200 is 3.6,
// so the factor is 3. One pixel less, 959, drops it to 2. A 0x0 picture must give 1 and not divide
// by zero.
TEST(Prescale, LargestIntegerThatFits) {
    EXPECT_EQ(host::prescale_factor(320, 200, {0, 0, 960, 720}), 3);
    EXPECT_EQ(host::prescale_factor(320, 240, {0, 0, 959, 720}), 2);
    EXPECT_EQ(host::prescale_factor(640, 400, {0, 0, 640, 480}), 1);
    EXPECT_EQ(host::prescale_factor(640, 480, {0, 0, 320, 240}), 1); // never below 1
    EXPECT_EQ(host::prescale_factor(0, 0, {0, 0, 320, 240}), 1);
}

TEST(Keymap, SpecialKeys) {
    struct Case {
        SDL_Keycode sym;
        uint8_t code;
        bool extended;
    };
    for (const Case& c :
         {Case{SDLK_ESCAPE, 27, false}, Case{SDLK_RETURN, 13, false},
          Case{SDLK_KP_ENTER, 13, false}, Case{SDLK_BACKSPACE, 8, false}, Case{SDLK_UP, 0x48, true},
          Case{SDLK_DOWN, 0x50, true}, Case{SDLK_LEFT, 0x4B, true}, Case{SDLK_RIGHT, 0x4D, true},
          Case{SDLK_F1, 0x3B, true}, Case{SDLK_F10, 0x44, true}, Case{SDLK_F11, 0x85, true},
          Case{SDLK_F12, 0x86, true}}) {
        std::optional<machine::Key> key = host::key_from_keydown(c.sym, KMOD_NONE);
        ASSERT_TRUE(key) << c.sym;
        EXPECT_EQ(key->code, c.code) << c.sym;
        EXPECT_EQ(key->extended, c.extended) << c.sym;
    }
    EXPECT_FALSE(host::key_from_keydown(SDLK_a, KMOD_NONE)); // arrives as text
    // Space is also delivered by keys_from_text, so a key returned here as well would arrive
    // twice.
    EXPECT_FALSE(host::key_from_keydown(SDLK_SPACE, KMOD_NONE));
}

// Either Alt key marks a combination as the host's. Alt with Return toggles fullscreen, and
// key_from_keydown returns nothing for it, or the show would see an Enter as well.
TEST(Keymap, HostKeysNeverReachTheShow) {
    EXPECT_TRUE(host::is_fullscreen_toggle(SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(host::is_fullscreen_toggle(SDLK_KP_ENTER, KMOD_RALT));
    EXPECT_FALSE(host::is_fullscreen_toggle(SDLK_RETURN, KMOD_NONE));
    EXPECT_FALSE(host::key_from_keydown(SDLK_RETURN, KMOD_LALT));
    EXPECT_FALSE(host::key_from_keydown(SDLK_UP, KMOD_RALT));
}

// The text of a key that went down with Alt is the host's, however soon Alt
// is let go; the next key without Alt gives its text to the show again.
TEST(Keymap, TextOfAnAltKeyPressIsTheHosts) {
    host::KeyRouter router;
    EXPECT_EQ(router.text("a").size(), 1u);
    router.key_down(KMOD_LALT);
    EXPECT_TRUE(router.text("m").empty());
    router.key_down(KMOD_NONE);
    EXPECT_EQ(router.text("m").size(), 1u);
    router.key_down(KMOD_RALT | KMOD_SHIFT);
    EXPECT_TRUE(router.text("S").empty());
}

// The window's Alt keys and the page's (given as the emulated key) are the
// same host keys, whatever the letter's case.
TEST(Keymap, HostKeysAreTheSameFromEveryKeyboard) {
    struct Case {
        SDL_Keycode sym;
        machine::Key key;
        host::HostKey action;
        int seconds;
    };
    const Case cases[] = {
        {SDLK_p, {'P', false}, host::HostKey::Pause, 0},
        {SDLK_LEFT, {0x4B, true}, host::HostKey::Seek, -10},
        {SDLK_PAGEDOWN, {0x51, true}, host::HostKey::Seek, 60},
        {SDLK_HOME, {0x47, true}, host::HostKey::SeekStart, 0},
        {SDLK_m, {'m', false}, host::HostKey::Mute, 0},
        {SDLK_i, {'I', false}, host::HostKey::Inspector, 0},
    };
    for (const Case& c : cases) {
        const std::optional<host::HostAction> window = host::host_action(c.sym, KMOD_LALT);
        const std::optional<host::HostAction> page = host::host_action(c.key);
        ASSERT_TRUE(window && page) << c.sym;
        EXPECT_EQ(window->key, c.action);
        EXPECT_EQ(page->key, c.action);
        EXPECT_EQ(window->seconds, c.seconds);
        EXPECT_EQ(page->seconds, c.seconds);
    }
    EXPECT_FALSE(host::host_action(SDLK_p, KMOD_NONE));
    EXPECT_FALSE(host::host_action(machine::Key{'x', false}));
    EXPECT_FALSE(host::host_action(machine::Key{'p', true})); // an extended key of that code
}

// The last character takes two bytes in UTF-8, both outside ASCII, so six bytes of text give four
// keys.
TEST(Keymap, TextGivesPrintableAscii) {
    std::vector<machine::Key> keys = host::keys_from_text("a Z~\xc3\xa9");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].code, 'a');
    EXPECT_EQ(keys[1].code, ' ');
    EXPECT_EQ(keys[2].code, 'Z');
    EXPECT_EQ(keys[3].code, '~');
    for (const machine::Key& key : keys)
        EXPECT_FALSE(key.extended);
}

} // namespace

namespace {

// Width and height have separate whole factors, chosen for the shape closest to 4:3. For 320x200
// in 960x720, 3 x 3 gives 960x600, a ratio of 1.6, against 2.4 for 3 x 2; the spare 120 rows are
// split into 60 above and 60 below. When even 1 x 1 does not fit, the centred picture gets a
// negative origin: (320 - 640) / 2 = -160.
TEST(IntegerPlacement, WholeFactorsClosestToFourByThree) {
    struct Case {
        int w, h;
        host::Rect area, want;
    };
    for (const Case& c : {
             Case{320, 240, {0, 0, 960, 720}, {0, 0, 960, 720}},      // 3 x 3
             Case{320, 200, {0, 0, 1600, 1200}, {0, 0, 1600, 1200}},  // 5 x 6: exactly 4:3
             Case{320, 200, {0, 0, 960, 720}, {0, 60, 960, 600}},     // 3 x 3 beats 3 x 2
             Case{640, 400, {80, 0, 640, 480}, {80, 40, 640, 400}},   // only 1 x 1 fits
             Case{640, 480, {0, 0, 320, 240}, {-160, -120, 640, 480}} // never below 1
         }) {
        host::Rect r = host::integer_placement(c.w, c.h, c.area);
        EXPECT_EQ(r, c.want) << c.w << "x" << c.h << " gave " << r.x << "," << r.y << " " << r.w
                             << "x" << r.h;
        // A remainder would mean that some source pixels are drawn larger than others.
        EXPECT_EQ(r.w % c.w, 0);
        EXPECT_EQ(r.h % c.h, 0);
    }
}

// Alt+S must not reach the show as a key, while a plain S is no host key.
TEST(Keymap, ScreenshotIsAHostKey) {
    EXPECT_TRUE(host::is_screenshot_key(SDLK_s, KMOD_LALT));
    EXPECT_FALSE(host::is_screenshot_key(SDLK_s, KMOD_NONE));
    EXPECT_FALSE(host::key_from_keydown(SDLK_s, KMOD_LALT));
}

// A window too large for the screen (--scale 16, or widened by the
// inspector) is made smaller, keeping its shape, and centred on the usable
// part of the screen; one that fits keeps its size.
TEST(FitWindow, WithinTheUsableBounds) {
    const host::Rect screen{0, 30, 1280, 994}; // 1280x1024 less a top panel
    EXPECT_EQ(host::fit_window(5120, 3840, screen), (host::Rect{0, 47, 1280, 960}));
    EXPECT_EQ(host::fit_window(1600, 720, screen), (host::Rect{0, 239, 1280, 576}));
    EXPECT_EQ(host::fit_window(960, 720, screen), (host::Rect{160, 167, 960, 720}));
    EXPECT_EQ(host::fit_window(960, 720, host::Rect{}), (host::Rect{0, 0, 960, 720}));
}

} // namespace
