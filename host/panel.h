// panel.h: the window's panel beside the picture (the inspector, the pause
// and seek status), drawn in RGB with the machine's own text font. It is
// never part of the show's picture, its captures, its trace or its video.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

inline constexpr int kPanelColumns = 40; // characters a line
inline constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

struct PanelText {
    std::vector<std::string> lines;
    std::vector<double> frame_ms; // the frame times of the graph, oldest first
    double replay = -1;           // 0..1 while a seek replays the show; -1 none
};

// Draws `text` into `image` (width x height, black first): the seek's
// progress bar, the lines, then the frame-time graph.
void draw_panel(const PanelText& text, int width, int height, machine::Image& image);

// A rectangle of `color` (0xRRGGBB), clipped to the image.
void fill_rect(machine::Image& image, int x, int y, int w, int h, uint32_t color);

// One line of text at pixel x, y in `color` (0xRRGGBB), clipped to the image.
void draw_text(machine::Image& image, int x, int y, const std::string& text, uint32_t color);

} // namespace host
