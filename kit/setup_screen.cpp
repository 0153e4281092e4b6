// setup_screen.cpp: the kit's text-mode sound setup.
#include "kit/setup_screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kit {
namespace {

// Runs a keyboard menu inside a text-mode cell buffer. The loop redraws the whole screen from a
// working copy of the choices, reads a key, then moves the selected line or has change() step that
// line's value, until Enter or Esc ends it. The caller's choices are written only on Enter, so Esc
// has nothing to undo.
constexpr int kCols = 80, kRows = 25;
constexpr uint8_t kBackground = 0x17; // light grey on blue
constexpr uint8_t kTitle = 0x1F;      // white on blue
constexpr uint8_t kSelected = 0x70;   // black on light grey
constexpr uint8_t kHelp = 0x13;       // cyan on blue

enum Key { kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kEnter = 13, kEsc = 27 };

// Clips at the right edge only; row and col must already lie on the screen.
void put(uint8_t* screen, int row, int col, const std::string& text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < kCols; ++i) {
        // Two bytes a cell, character then attribute: row 2, column 27 is cell 187, at byte 374.
        uint8_t* cell = screen + 2 * (row * kCols + col + static_cast<int>(i));
        cell[0] = static_cast<uint8_t>(text[i]);
        cell[1] = attr;
    }
}

void fill(uint8_t* screen, uint8_t attr) {
    for (int i = 0; i < kCols * kRows; ++i) {
        screen[2 * i] = ' ';
        screen[2 * i + 1] = attr;
    }
}

std::string quality_name(int q) {
    switch (q) {
    case 0:
        return "Fast (no interpolation)";
    case 2:
        return "Best (spline interpolation)";
    default:
        return "Good (linear interpolation)";
    }
}

// Gives an exact width, so the highlighted bar is equally long for each value.
std::string pad(std::string s, std::size_t width) {
    if (s.size() > width)
        s.resize(width);
    s.append(width - s.size(), ' ');
    return s;
}

void draw(uint8_t* screen, const SetupChoices& c, int line) {
    fill(screen, kBackground);
    put(screen, 2, 27, "Music kit: sound setup", kTitle);
    put(screen, 3, 27, "======================", kTitle);
    // The index is clamped for display only, so one out of range still shows a real name; an empty
    // list shows "-".
    const std::string device =
        c.devices.empty() ? std::string("-")
                          : c.devices[static_cast<std::size_t>(
                                std::clamp(c.device, 0, static_cast<int>(c.devices.size()) - 1))];
    const std::string values[4] = {device, std::to_string(c.rate) + " Hz",
                                   c.stereo ? "Stereo" : "Mono", quality_name(c.quality)};
    const char* labels[4] = {"Output device", "Mixing rate", "Output mode", "Sound quality"};
    for (int i = 0; i < 4; ++i) {
        put(screen, 7 + 2 * i, 8, pad(labels[i], 16), kBackground);
        put(screen, 7 + 2 * i, 26, pad("< " + values[i] + " >", 46),
            i == line ? kSelected : kBackground);
    }
    put(screen, 20, 8, "Up/Down: choose a line   Left/Right: change it", kHelp);
    put(screen, 21, 8, "Enter: accept            Esc: leave", kHelp);
}

void change(SetupChoices& c, int line, int step) {
    switch (line) {
    case 0: {
        const int n = static_cast<int>(c.devices.size());
        // C++ keeps the sign in a remainder, hence the second + n: with 3 devices, stepping left
        // from 0 gives -1, then 2.
        if (n > 0)
            c.device = ((c.device + step) % n + n) % n;
        break;
    }
    case 1: {
        const int n = static_cast<int>(std::size(kSetupRates));
        const int* at = std::find(std::begin(kSetupRates), std::end(kSetupRates), c.rate);
        // A rate missing from the table is stepped as if it were entry 3.
        int i = at == std::end(kSetupRates) ? 3 : static_cast<int>(at - kSetupRates);
        i = ((i + step) % n + n) % n;
        c.rate = kSetupRates[i];
        break;
    }
    case 2:
        c.stereo = !c.stereo;
        break;
    default:
        c.quality = ((c.quality + step) % 3 + 3) % 3;
        break;
    }
}

} // namespace

bool run_setup_screen(uint8_t* screen, const std::function<int()>& read_key,
                      SetupChoices& choices) {
    SetupChoices working = choices;
    // Replaced in the working copy, so Esc still leaves the caller's own rate.
    if (std::find(std::begin(kSetupRates), std::end(kSetupRates), working.rate) ==
        std::end(kSetupRates))
        working.rate = kDefaultMixRate;
    int line = 0;
    bool accepted = false;
    for (;;) {
        draw(screen, working, line);
        const int key = read_key();
        if (key == kEnter) {
            accepted = true;
            break;
        }
        if (key == kEsc)
            break;
        // An extended key comes as 0 and then its scan code, so a second read follows only after
        // 0; other plain keys are ignored.
        if (key != 0)
            continue;
        switch (read_key()) {
        case kUp:
            line = (line + 3) % 4;
            break;
        case kDown:
            line = (line + 1) % 4;
            break;
        case kLeft:
            change(working, line, -1);
            break;
        case kRight:
            change(working, line, 1);
            break;
        default:
            break;
        }
    }
    // Runs for Enter and Esc alike, leaving blanks in light grey on black.
    fill(screen, 0x07);
    if (accepted)
        choices = working;
    return accepted;
}

} // namespace kit
