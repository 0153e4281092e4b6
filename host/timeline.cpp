// timeline.cpp: the music's first pass drawn along the inspector's bottom.
#include "host/timeline.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/panel.h"

namespace host {

// Lays out and draws a strip showing one pass of the music, and answers questions about places on
// it. draw_timeline() turns times into pixels through x_of(), and timeline_ms_at() goes the other
// way for a pointer position. act_boundary_ms() decides which act a sync falls in, which
// sync_color() needs because the same command is coloured differently in each. The functions keep
// no state between calls, and the searches take the map's syncs in list order. fit_panel_above()
// makes room for the strip by shortening the text above it.
Rect timeline_area(int panel_width, int panel_height) {
    return {4, panel_height - kTimelineHeight, panel_width - 8, kTimelineHeight - 4};
}

std::optional<int64_t> act_boundary_ms(const kit::MusicMap& map) {
    for (const kit::MusicMap::Sync& sync : map.syncs)
        if (sync.byte >> 4 == 15)
            return sync.ms;
    return std::nullopt;
}

uint32_t sync_color(uint8_t byte, bool act_two) {
    const int command = byte >> 4;
    // Tested before the act, so this mark is white in both.
    if (command == 15)
        return 0xFFFFFF; // the act's end, the tunnel's switch
    if (act_two)
        return command == 7 ? 0xFFC040 : 0x505050; // flashes; the rest means nothing here
    switch (command) {
    case 1:
        return 0x60C0FF; // next text row
    case 2:
        return 0x60E060; // fade in
    case 3:
        return 0xE06060; // fade out
    case 5:
        return 0x4080C0; // a text row fades
    case 6:
    case 7:
        return 0xF0F0A0; // to white and back
    default:
        return 0x505050;
    }
}

namespace {

int x_of(const kit::MusicMap& map, const Rect& area, double ms) {
    // At least 1, so that a map of no length does not divide by zero.
    const double length = static_cast<double>(std::max<int64_t>(map.length_ms, 1));
    // The last pixel is w - 1 away from the first: in an area 201 wide, half the length lands 100
    // pixels in.
    return area.x + static_cast<int>(std::clamp(ms / length, 0.0, 1.0) * (area.w - 1));
}

} // namespace

void draw_timeline(const kit::MusicMap& map, double now_ms, double cursor_ms, const Rect& area,
                   machine::Image& panel) {
    const int bar_y = area.y + kGlyphHeight, bar_h = area.h - kGlyphHeight;
    fill_rect(panel, area.x, area.y, area.w, area.h, 0);
    fill_rect(panel, area.x, bar_y, area.w, bar_h, 0x181818);
    // The orders: a tick each, every fourth numbered above.
    int numbered_to = area.x - 1;
    for (const kit::MusicMap::Order& order : map.orders) {
        const int x = x_of(map, area, static_cast<double>(order.ms));
        fill_rect(panel, x, bar_y, 1, 4, 0x707070);
        const std::string number = std::to_string(order.order);
        // A number is left out where it would run into the one before, but its tick is drawn all
        // the same. The extra character in the width below keeps a gap between numbers.
        if (order.order % 4 == 0 && x > numbered_to) {
            draw_text(panel, x, area.y, number, 0x808080);
            numbered_to = x + static_cast<int>(number.size() + 1) * kGlyphWidth;
        }
    }
    const std::optional<int64_t> boundary = act_boundary_ms(map);
    for (const kit::MusicMap::Sync& sync : map.syncs) {
        // The boundary sync itself still counts as the first act's.
        const bool act_two = boundary && sync.ms > *boundary;
        fill_rect(panel, x_of(map, area, static_cast<double>(sync.ms)), bar_y + 6, 1, bar_h - 10,
                  sync_color(sync.byte, act_two));
    }
    if (boundary) // the act boundary, the bar's whole height
        fill_rect(panel, x_of(map, area, static_cast<double>(*boundary)), bar_y, 2, bar_h,
                  0xFFFFFF);
    if (cursor_ms >= 0)
        fill_rect(panel, x_of(map, area, cursor_ms), bar_y, 1, bar_h, 0x40A0FF);
    // Drawn last, so the present place stays visible over syncs, boundary and cursor.
    const int now_x = x_of(map, area, now_ms);
    fill_rect(panel, now_x - 1, bar_y, 3, bar_h, 0xFFFF00);
}

double timeline_ms_at(const kit::MusicMap& map, const Rect& area, int x) {
    const double at = area.w > 1 ? static_cast<double>(x - area.x) / (area.w - 1) : 0;
    return std::clamp(at, 0.0, 1.0) * static_cast<double>(map.length_ms);
}

std::optional<int64_t> sync_near(const kit::MusicMap& map, double now_ms, bool forward,
                                 double margin_ms) {
    std::optional<int64_t> found;
    for (const kit::MusicMap::Sync& sync : map.syncs) {
        const auto ms = static_cast<double>(sync.ms);
        // The 1 ms keeps a sync the show has just reached from being found again, so repeated
        // steps move on.
        if (forward && ms > now_ms + 1)
            return sync.ms;
        // Each later match replaces the one before, leaving the last. With syncs at 4000 and 5000
        // and a margin of 200, going back from 5100 gives 4000, while from 5300 it gives 5000.
        if (!forward && ms < now_ms - margin_ms)
            found = sync.ms;
    }
    return found;
}

void fit_panel_above(int bottom, PanelText& text) {
    const int graph = text.frame_ms.size() >= 2 ? 56 : 0;
    // Held at zero before the cast, as a negative height would become a huge line count.
    const auto fit = static_cast<std::size_t>(std::max(0, (bottom - 8 - graph) / kGlyphHeight));
    const auto header = std::find_if(text.lines.begin(), text.lines.end(), [](const auto& line) {
        return line.rfind("syncs (", 0) == 0;
    });
    if (text.lines.size() <= fit || header == text.lines.end())
        return;
    const auto syncs_end = std::find(header, text.lines.end(), std::string());
    // Never more than the list holds, so the header and the lines after the list stay: with 30
    // lines, room for 25 and 3 syncs listed, 3 go.
    const auto excess = std::min<std::ptrdiff_t>(
        static_cast<std::ptrdiff_t>(text.lines.size() - fit), syncs_end - header - 1);
    text.lines.erase(header + 1, header + 1 + excess);
}

} // namespace host
