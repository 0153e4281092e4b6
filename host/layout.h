// layout.h: where the display lands in the window: 4:3, centred, letterboxed.
#pragma once

namespace host {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in a window of this size.
Rect letterbox_4x3(int window_width, int window_height);

// The integer factor the image is first enlarged by (sharp pixels) before it
// is smoothly scaled to `target`: the largest that still fits, at least 1.
int prescale_factor(int image_width, int image_height, const Rect& target);

// Integer-only scaling: the image enlarged by whole factors on each axis,
// the pair that fits `area` and comes closest to 4:3 (the larger of equals),
// centred in `area`.
Rect integer_placement(int image_width, int image_height, const Rect& area);

// A window of `width` x `height` fitted to the display's usable bounds
// (SDL_GetDisplayUsableBounds: the screen less its panels): made smaller,
// keeping its shape, when it does not fit, and centred there, so that no
// edge and no title bar is off the screen. An empty `usable` leaves the size.
Rect fit_window(int width, int height, const Rect& usable);

} // namespace host
