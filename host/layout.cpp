// layout.cpp: 4:3 letterboxing and the sharp pre-scale.
#include "host/layout.h"

#include <algorithm>

namespace host {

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
    return std::max(1, std::min(target.w / image_width, target.h / image_height));
}

} // namespace host
