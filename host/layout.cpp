// layout.cpp: 4:3 letterboxing and the sharp pre-scale.
#include "host/layout.h"

#include <algorithm>
#include <cmath>

namespace host {

// Works out, in whole pixels, where a picture goes inside a window and where a window goes on a
// screen. The functions keep no state and take only sizes and rectangles; products of sizes are
// formed in 64 bits before dividing, and leftover space is halved to centre the result. Empty or
// negative sizes get an early answer, which also keeps zero out of the divisions.
Rect letterbox_4x3(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0)
        return {};
    Rect r;
    // Compare 3w with 4h in wide integers to pick the limiting side.
    if (static_cast<long long>(window_width) * 3 > static_cast<long long>(window_height) * 4) {
        r.h = window_height;
        r.w = static_cast<int>(static_cast<long long>(window_height) * 4 / 3);
    } else {
        r.w = window_width;
        r.h = static_cast<int>(static_cast<long long>(window_width) * 3 / 4);
    }
    r.x = (window_width - r.w) / 2;
    r.y = (window_height - r.h) / 2;
    return r;
}

int prescale_factor(int image_width, int image_height, const Rect& target) {
    if (image_width <= 0 || image_height <= 0)
        return 1;
    // Whole division makes this 0 when the target is smaller than the image, hence the floor of 1.
    // A 320x200 image in 1280x960 gives min(4, 4) = 4.
    return std::max(1, std::min(target.w / image_width, target.h / image_height));
}

Rect integer_placement(int image_width, int image_height, const Rect& area) {
    if (image_width <= 0 || image_height <= 0)
        return area;
    // An area smaller than the image still gets factor 1; the result then overhangs the area and
    // its offsets turn negative.
    const int max_x = std::max(1, area.w / image_width);
    const int max_y = std::max(1, area.h / image_height);
    int best_x = 1, best_y = 1;
    double best_error = -1;
    for (int kx = max_x; kx >= 1; kx--) {
        for (int ky = max_y; ky >= 1; ky--) {
            const double aspect =
                static_cast<double>(kx) * image_width / (static_cast<double>(ky) * image_height);
            const double error = std::abs(aspect - 4.0 / 3.0);
            // The search runs from large factors to small, and the margin keeps a later, smaller
            // pair from winning a tie through rounding. For 320x200 in 1920x1200 the pair 5 by 6
            // gives 1600x1200, exactly 4:3.
            if (best_error < 0 || error < best_error - 1e-9) {
                best_error = error;
                best_x = kx;
                best_y = ky;
            }
        }
    }
    Rect r;
    r.w = best_x * image_width;
    r.h = best_y * image_height;
    r.x = area.x + (area.w - r.w) / 2;
    r.y = area.y + (area.h - r.h) / 2;
    return r;
}

Rect fit_window(int width, int height, const Rect& usable) {
    if (usable.w <= 0 || usable.h <= 0 || width <= 0 || height <= 0)
        return {usable.x, usable.y, width, height};
    Rect r{0, 0, width, height};
    // A window is only ever shrunk here; one that fits keeps its size. 960x720 on a usable
    // 1920x700 is limited by its height and becomes 933x700.
    if (width > usable.w || height > usable.h) {
        // The smaller of the two shrinking factors, in wide integers.
        if (static_cast<long long>(width) * usable.h > static_cast<long long>(height) * usable.w) {
            r.w = usable.w;
            r.h = static_cast<int>(static_cast<long long>(height) * usable.w / width);
        } else {
            r.h = usable.h;
            r.w = static_cast<int>(static_cast<long long>(width) * usable.h / height);
        }
        // A very long, thin window can round down to 0 on its short side.
        r.w = std::max(r.w, 1);
        r.h = std::max(r.h, 1);
    }
    r.x = usable.x + (usable.w - r.w) / 2;
    r.y = usable.y + (usable.h - r.h) / 2;
    return r;
}

} // namespace host
