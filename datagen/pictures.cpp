// pictures.cpp: the five sprite glows and the two tunnel textures, drawn by
// code. Textures are sums of periodic functions of whole frequencies over
// the 256-pixel period, so they tile without a seam in both directions.
#include <algorithm>
#include <cmath>

#include "datagen/datagen.h"

namespace datagen {

namespace {

constexpr double TAU = 6.283185307179586;

uint8_t to_byte(double v) {
    const double c = std::clamp(v, 0.0, 1.0) * 255.0 + 0.5;
    return static_cast<uint8_t>(c);
}

void put(Bytes& image, int width, int x, int y, double r, double g, double b) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * RAW_BYTES_PER_PIXEL;
    image[i] = to_byte(r);
    image[i + 1] = to_byte(g);
    image[i + 2] = to_byte(b);
}

// A cosine palette: a smooth loop of colours as t runs from 0 to 1.
struct Palette {
    double a[3], b[3], c[3], d[3];
    void at(double t, double out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = a[i] + b[i] * std::cos(TAU * (c[i] * t + d[i]));
    }
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

} // namespace

Bytes make_sprite(SpriteColour colour) {
    static const double tints[5][3] = {
        {0.25, 0.55, 1.00}, // blue
        {1.00, 0.25, 0.15}, // red
        {1.00, 0.85, 0.20}, // yellow
        {0.25, 1.00, 0.35}, // green
        {0.90, 0.92, 1.00}, // white
    };
    const double* tint = tints[static_cast<int>(colour)];
    Bytes image(SPRITE_FILE_BYTES, 0);
    constexpr double centre = SPRITE_SIZE / 2.0;
    constexpr double edge = SPRITE_SIZE / 2.0 - 1.0; // black from here outward
    for (int y = 0; y < SPRITE_SIZE; ++y) {
        for (int x = 0; x < SPRITE_SIZE; ++x) {
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            const double r = std::sqrt(dx * dx + dy * dy) / edge;
            if (r >= 1.0)
                continue;
            // A firm round core, a soft halo, and a taper that reaches zero at the edge.
            const double taper = (1.0 - r * r) * (1.0 - r * r);
            const double core = 1.0 - smoothstep(0.30, 0.48, r);
            const double halo = std::exp(-r * r * 7.0) * 0.55;
            const double glow = (core * 0.8 + halo) * taper;
            const double white = std::pow(1.0 - smoothstep(0.0, 0.32, r), 2.0) * 0.6;
            put(image, SPRITE_SIZE, x, y, tint[0] * glow + white * taper,
                tint[1] * glow + white * taper, tint[2] * glow + white * taper);
        }
    }
    return image;
}

Bytes make_texture_cylinder() {
    // Bevelled tiles in an 8 x 8 grid, each with a glowing inset ring and a
    // rivet, coloured by a slow plasma that runs across the tiles.
    Bytes image(TEXTURE_FILE_BYTES, 0);
    const Palette palette{
        {0.50, 0.45, 0.60}, {0.50, 0.40, 0.40}, {1.0, 1.0, 1.0}, {0.55, 0.70, 0.90}};
    constexpr int tile = 32;
    for (int y = 0; y < TEXTURE_SIZE; ++y) {
        for (int x = 0; x < TEXTURE_SIZE; ++x) {
            const double u = x / double(TEXTURE_SIZE), v = y / double(TEXTURE_SIZE);
            const double plasma = 0.5 + 0.14 * std::sin(TAU * (u + 0.3)) +
                                  0.08 * std::sin(TAU * (2.0 * v + u)) +
                                  0.05 * std::cos(TAU * (u - v));
            double base[3];
            palette.at(plasma, base);

            const int tx = x % tile, ty = y % tile;
            const double fx = (tx + 0.5) / tile, fy = (ty + 0.5) / tile;
            // Bevel: light on the upper left edges, dark on the lower right.
            const double edge = std::min(std::min(fx, 1.0 - fx), std::min(fy, 1.0 - fy));
            double shade = 0.80;
            if (edge < 0.09)
                shade = (fx < fy ? (fx < 1.0 - fy ? 1.20 : 0.45) : (fy < 1.0 - fx ? 1.25 : 0.50));
            if (edge < 0.03)
                shade = 0.25; // the groove between tiles
            // The inset ring and the rivet in the middle.
            const double rx = fx - 0.5, ry = fy - 0.5;
            const double rr = std::sqrt(rx * rx + ry * ry);
            const double ring = std::exp(-std::pow((rr - 0.30) / 0.035, 2.0));
            const double rivet = 1.0 - smoothstep(0.06, 0.10, rr);
            // Fine circuit traces along the tile's middle lines.
            const double trace =
                (std::abs(rx) < 0.03 || std::abs(ry) < 0.03) && rr > 0.32 && edge > 0.09 ? 0.35
                                                                                         : 0.0;
            double glow[3];
            palette.at(plasma + 0.5, glow);
            double out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = base[i] * shade + glow[i] * (ring * 0.9 + trace) + rivet * 0.8;
            put(image, TEXTURE_SIZE, x, y, out[0], out[1], out[2]);
        }
    }
    return image;
}

Bytes make_texture_sphere() {
    // A warped plasma with bright veins, in a warm-to-cool palette.
    Bytes image(TEXTURE_FILE_BYTES, 0);
    const Palette palette{
        {0.60, 0.50, 0.55}, {0.40, 0.45, 0.45}, {1.0, 1.0, 1.0}, {0.80, 0.10, 0.30}};
    for (int y = 0; y < TEXTURE_SIZE; ++y) {
        for (int x = 0; x < TEXTURE_SIZE; ++x) {
            const double u = TAU * x / TEXTURE_SIZE, v = TAU * y / TEXTURE_SIZE;
            // Domain warp by periodic functions keeps the period.
            const double wu = u + 0.7 * std::sin(2.0 * v + std::cos(u));
            const double wv = v + 0.7 * std::cos(3.0 * u - std::sin(2.0 * v));
            const double p = std::sin(3.0 * wu) + std::sin(2.0 * wv + wu) +
                             0.6 * std::sin(5.0 * wu - 4.0 * wv) + 0.4 * std::cos(7.0 * wv);
            const double t = p * 0.18 + 0.5;
            double c[3];
            palette.at(t, c);
            const double vein = std::pow(1.0 - std::abs(std::sin(2.0 * p)), 6.0);
            const double spark =
                std::pow(0.5 + 0.5 * std::sin(9.0 * wu) * std::sin(8.0 * wv), 12.0);
            put(image, TEXTURE_SIZE, x, y, c[0] * 0.85 + vein * 0.45 + spark * 0.5,
                c[1] * 0.85 + vein * 0.40 + spark * 0.5, c[2] * 0.85 + vein * 0.55 + spark * 0.5);
        }
    }
    return image;
}

} // namespace datagen
