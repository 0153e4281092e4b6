// icon.cpp: the program's icon, made from the show's own logo: the setting
// sun with its rays over the horizon, as glowing outlines on dark blue,
// squared and scaled down to each icon size.
#include <algorithm>

#include "datagen/datagen.h"
#include "datagen/formats.h"

namespace datagen {

namespace {

// The part of the logo the emblem takes up (the name below it stays out).
constexpr int kCropX = 80, kCropY = 16, kCropSide = 160, kEmblemBottom = 112;

} // namespace

Bytes make_icon_png(int size) {
    if (size < 8 || size > 1024)
        throw Error("afterglow-data: icon size " + std::to_string(size) + " is not 8 to 1024");
    const Bytes logo = make_logo();
    // A pixel of the emblem glows when the logo's mask leaves it out (an outline).
    auto glow = [&](int x, int y) {
        // The emblem's rows stand in the middle of the square.
        const int lx = kCropX + x, ly = kCropY + y - (kCropSide - (kEmblemBottom - kCropY)) / 2;
        if (lx < 0 || lx >= LOGO_WIDTH || ly < kCropY || ly >= kEmblemBottom)
            return 0.0;
        return logo[ly * LOGO_WIDTH + lx] == 0 ? 1.0 : 0.0;
    };
    std::vector<uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    const double step = static_cast<double>(kCropSide) / size;
    // Thin outlines would fade away when scaled down: brighten by the factor.
    const double gain = std::max(1.0, step * 0.8);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum = 0;
            int count = 0;
            for (int sy = static_cast<int>(y * step); sy < static_cast<int>((y + 1) * step); ++sy)
                for (int sx = static_cast<int>(x * step); sx < static_cast<int>((x + 1) * step);
                     ++sx, ++count)
                    sum += glow(sx, sy);
            const double g =
                std::min(1.0, count ? gain * sum / count
                                    : glow(static_cast<int>(x * step), static_cast<int>(y * step)));
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // Dark blue ground, orange-gold glow.
            p[0] = static_cast<uint8_t>(8 + g * (255 - 8));
            p[1] = static_cast<uint8_t>(10 + g * (190 - 10));
            p[2] = static_cast<uint8_t>(48 + g * (64 - 48));
            p[3] = 255;
        }
    return encode_png(size, size, rgba, true, "the icon");
}

} // namespace datagen
