// panel.cpp: the window's panel, in the machine's text font.
#include "host/panel.h"

#include <algorithm>

#include "machine/font.h"

namespace host {

namespace {

void fill(machine::Image& image, int x, int y, int w, int h, uint32_t color) {
    // Clips to the image before any byte is touched; a rectangle wholly outside, or with no width
    // or height, leaves the loops empty.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, image.width), y1 = std::min(y + h, image.height);
    for (int py = y0; py < y1; py++)
        for (int px = x0; px < x1; px++) {
            uint8_t* p = image.rgb.data() + (static_cast<std::size_t>(py) * image.width + px) * 3;
            p[0] = static_cast<uint8_t>(color >> 16);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color);
        }
}

} // namespace

void fill_rect(machine::Image& image, int x, int y, int w, int h, uint32_t color) {
    fill(image, x, y, w, h, color);
}

void draw_text(machine::Image& image, int x, int y, const std::string& text, uint32_t color) {
    for (std::size_t i = 0; i < text.size(); i++) {
        // The cast keeps bytes from 0x80 up from indexing before the font where char is signed. A
        // glyph is 16 bytes, one a row, so 'A' (65) starts at byte 1040.
        const uint8_t* glyph = machine::kCp437Font + static_cast<uint8_t>(text[i]) * kGlyphHeight;
        const int gx = x + static_cast<int>(i) * kGlyphWidth;
        for (int row = 0; row < kGlyphHeight; row++)
            for (int col = 0; col < kGlyphWidth; col++)
                if (glyph[row] & (0x80 >> col))
                    fill(image, gx + col, y + row, 1, 1, color);
    }
}

void draw_panel(const PanelText& text, int width, int height, machine::Image& image) {
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    int y = 4;
    // A negative replay draws no bar, and the lines then start at the top margin.
    if (text.replay >= 0) {
        const int bar = width - 8;
        fill(image, 4, y, bar, 12, 0x404040);
        // At width 320 the bar is 312 pixels, so a replay of 0.5 fills 156.
        fill(image, 4, y, static_cast<int>(bar * std::clamp(text.replay, 0.0, 1.0)), 12, 0x40A0FF);
        y += 20;
    }
    for (const std::string& line : text.lines) {
        draw_text(image, 4, y, line, 0xC0C0C0);
        y += kGlyphHeight;
    }
    y += 4;
    if (text.frame_ms.size() >= 2) {
        // The frame times as columns, 40 ms at the top, 1000/70 ms marked.
        const int graph_h = 48, graph_w = width - 8;
        fill(image, 4, y, graph_w, graph_h, 0x101010);
        const std::size_t n = text.frame_ms.size();
        for (std::size_t i = 0; i < n; i++) {
            // Multiplying before dividing spreads the samples over the full width: with 312 pixels
            // and 100 samples, sample 50 lands at x 160. With more samples than pixels, later ones
            // paint over earlier ones in the same column.
            const int x = 4 + static_cast<int>(i * static_cast<std::size_t>(graph_w) / n);
            // 20 ms gives 24 of the 48 pixels; 40 ms and above fill the height.
            const int h = std::min(graph_h, static_cast<int>(text.frame_ms[i] * graph_h / 40.0));
            fill(image, x, y + graph_h - h, 1, h, text.frame_ms[i] > 20 ? 0xFF6040 : 0x60D060);
        }
        // 14.29 ms scales to 17 pixels above the bottom. Drawn after the columns so that they
        // don't hide it.
        const int line_y = y + graph_h - static_cast<int>(1000.0 / 70 * graph_h / 40);
        fill(image, 4, line_y, graph_w, 1, 0x808080);
        // Its scale: 40 ms at the top, the 70 Hz frame's 14.3 ms at the line.
        draw_text(image, width - 4 - 5 * kGlyphWidth, y, "40 ms", 0x909090);
        // The label has 13 characters; its width is counted back from the right margin.
        draw_text(image, width - 4 - 13 * kGlyphWidth, line_y - kGlyphHeight, "14.3 ms 70 Hz",
                  0x909090);
    }
}

} // namespace host
