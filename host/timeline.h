// timeline.h: the inspector's timeline of the music's first pass: its
// orders, the act boundary, every sync as a mark coloured by what it means
// to the act, and where the show is now. A click or a drag on it seeks;
// Alt+N and Alt+B go to the next and the previous sync. Host thread.
#pragma once

#include <cstdint>
#include <optional>

#include "host/layout.h"
#include "host/panel.h"
#include "kit/music_map.h"
#include "machine/machine.h"

namespace host {

inline constexpr int kTimelineHeight = 44; // pixels, at the panel's bottom

// Where the timeline lies in a panel of this size.
Rect timeline_area(int panel_width, int panel_height);

// The music time where the first act ends: its first sync whose high four
// bits are 15 (the end of the act); nothing when there is none.
std::optional<int64_t> act_boundary_ms(const kit::MusicMap& map);

// The colour of sync `byte`'s mark (0xRRGGBB), by its command in the act.
uint32_t sync_color(uint8_t byte, bool act_two);

// Draws the timeline into `panel` over `area`: `now_ms` is the music heard
// (within the pass), `cursor_ms` a drag's place (negative: none).
void draw_timeline(const kit::MusicMap& map, double now_ms, double cursor_ms, const Rect& area,
                   machine::Image& panel);

// The music time at panel pixel `x` in `area` (clamped to the pass).
double timeline_ms_at(const kit::MusicMap& map, const Rect& area, int x);

// The first sync after `now_ms` (forward), or the last one before it by
// more than `margin_ms` (back); nothing when there is none.
std::optional<int64_t> sync_near(const kit::MusicMap& map, double now_ms, bool forward,
                                 double margin_ms = 200);

// Where the panel's lines and its graph would reach below pixel row
// `bottom` (the timeline's top), the oldest syncs listed give way, the
// newest staying.
void fit_panel_above(int bottom, PanelText& text);

} // namespace host
