// inspector.cpp: the show's state for the window's inspector.
#include "host/inspector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/channels.h"

namespace host {

namespace {

// Turns the state of a running show into the text of a panel. `observe` stores a fresh report and
// appends the sync bytes of one frame, `lines` words that stored state, and `inspector_text` sets
// it between the run's own figures and the list of frame times. One mutex guards the report and
// the sync list, so the panel can be read while another thread observes. A sync is kept as its raw
// byte with the act it arrived in, and gets its wording when the lines are made.
constexpr std::size_t kSyncsKept = 12;

} // namespace

// The high four bits select the command and the low four are its parameter: 0x2A in the first act
// splits into 2 and 10 and gives "fade in from black, step 10". The act matters as much as the
// byte, since 0x73 reads "back from white, step 3" in the first act and "flash, falling by 3" in
// the second.
std::string sync_meaning(uint8_t byte, bool act_two) {
    const int command = byte >> 4, p = byte & 15;
    char text[64];
    if (act_two) {
        if (command == 15)
            return "tunnel mode switch, flash";
        if (command == 7) {
            std::snprintf(text, sizeof text, "flash, falling by %d", p);
            return text;
        }
        return "(not for this act)";
    }
    switch (command) {
    case 1:
        return "next text row";
    case 2:
        std::snprintf(text, sizeof text, "fade in from black, step %d", p);
        return text;
    case 3:
        std::snprintf(text, sizeof text, "fade out to black, step %d", p);
        return text;
    case 5:
        return "text row fades out";
    case 6:
        std::snprintf(text, sizeof text, "fade to white, step %d", p);
        return text;
    case 7:
        std::snprintf(text, sizeof text, "back from white, step %d", p);
        return text;
    case 15:
        return "end of the act";
    default:
        return "(not for this act)";
    }
}

// The report is fetched into a local before the lock is taken, so a reader waits for the copy and
// the list update but not for show_report itself.
void Inspector::observe(uint64_t frame, const std::vector<uint8_t>& syncs) {
    ShowReport report;
    show_report(&report);
    std::lock_guard lock(mutex_);
    show_ = report;
    for (uint8_t byte : syncs) {
        // The act is stored beside the byte because `show_` moves on: a sync from the end of the
        // first act must keep its first-act meaning after the second has begun.
        syncs_.push_back({frame, byte, report.act == 2});
        // Checked after each push, so the list exceeds the limit by one at most and the oldest
        // entry goes first.
        if (syncs_.size() > kSyncsKept)
            syncs_.pop_front();
    }
}

// Works from the back and stops at the first entry that is not later, which relies on the syncs
// lying in rising frame order. Entries of `frame` itself stay. Older syncs already pushed out at
// the front do not come back, and the stored report stays as it was until the next `observe`.
void Inspector::forget_after(uint64_t frame) {
    std::lock_guard lock(mutex_);
    while (!syncs_.empty() && syncs_.back().frame > frame)
        syncs_.pop_back();
}

std::vector<std::string> Inspector::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    char line[96];
    if (show_.act == 2) {
        out.push_back(show_.ending ? "second act, fading out" : "second act");
        std::snprintf(line, sizeof line, " tunnel mode %d (%s)", show_.tunnel_mode,
                      show_.tunnel_mode == 0 ? "cylinder" : "sphere");
        out.push_back(line);
        // Every negative level is shown as -1.
        std::snprintf(line, sizeof line, " flash level %d", std::max(show_.flash_level, -1));
        out.push_back(line);
        // The angle as the show keeps it grows without end: shown within a turn.
        const double turn = 2 * std::numbers::pi;
        // Taking the floor, not a truncation, also brings a negative angle into the turn: -1 gives
        // floor(-0.159) = -1, so one turn is added and 5.283 is shown.
        std::snprintf(line, sizeof line, " camera angle %.3f rad",
                      show_.camera_angle - turn * std::floor(show_.camera_angle / turn));
        out.push_back(line);
        std::snprintf(line, sizeof line, " page position %d", show_.page_position);
        out.push_back(line);
    } else if (show_.act == 1) {
        out.push_back("first act");
        std::snprintf(line, sizeof line, " fade %s, level %d, step %+d",
                      show_.fade_white ? "white" : "black", show_.fade_level, show_.fade_step);
        out.push_back(line);
        std::snprintf(line, sizeof line, " text row %d", show_.text_row);
        out.push_back(line);
    } else {
        out.push_back("loading");
    }
    out.push_back("");
    out.push_back("syncs (frame byte meaning)");
    for (const Sync& sync : syncs_) {
        // The meaning is cut at 28 characters to bound the line; the longest, "fade in from black,
        // step 15", has 27 and fits whole.
        std::snprintf(line, sizeof line, "%7llu %02x %.28s",
                      static_cast<unsigned long long>(sync.frame), sync.byte,
                      sync_meaning(sync.byte, sync.act_two).c_str());
        out.push_back(line);
    }
    return out;
}

void inspector_text(uint64_t frame, const kit::MusicKit& music_kit, const RunCore& run,
                    const Inspector& inspector,
                    const std::deque<std::chrono::steady_clock::time_point>& shown,
                    PanelText& text) {
    char line[128];
    // One time throughout: the music heard, as the seeks count it.
    const double heard_ms = music_kit.music_heard_ms().value_or(0);
    std::snprintf(line, sizeof line, "frame %llu  music time %.2f s",
                  static_cast<unsigned long long>(frame), heard_ms / 1000.0);
    text.lines.push_back(line);
    std::snprintf(line, sizeof line, "ticks %llu",
                  static_cast<unsigned long long>(music_kit.timer_calls()));
    text.lines.push_back(line);
    // The time from the first to the last frame shown, which covers one interval fewer than there
    // are entries: 141 entries over 2 s make 140 / 2 = 70.0 frames/s.
    const double span =
        shown.empty() ? 0 : std::chrono::duration<double>(shown.back() - shown.front()).count();
    // The test on `span` guards the division, and with an empty list it also keeps the unsigned
    // size() - 1 from being evaluated and wrapping round.
    std::snprintf(line, sizeof line, "%.1f frames/s  volume %u%s",
                  span > 0 ? (shown.size() - 1) / span : 0.0, run.volume(),
                  run.muted() ? " (muted)" : "");
    text.lines.push_back(line);
    const kit::MusicPosition music = music_kit.music_position();
    // A negative order is taken to mean that no music plays; the place, time and channel lines are
    // then replaced by one line.
    if (music.order >= 0) {
        std::snprintf(line, sizeof line, "music order %d pattern %d row %d", music.order,
                      music.pattern, music.row);
        text.lines.push_back(line);
        const auto ms = static_cast<long>(heard_ms);
        // Minutes come from whole division and seconds from the remainder, padded to four
        // characters: 65200 ms is shown as 1:05.2.
        std::snprintf(line, sizeof line, "      %ld:%04.1f  loop %d", ms / 60000,
                      static_cast<double>(ms % 60000) / 1000.0, music.loops);
        text.lines.push_back(line);
        for (std::string& channel : channel_lines(music_kit.music_channels()))
            text.lines.push_back(std::move(channel));
    } else {
        text.lines.push_back("music: none playing");
    }
    text.lines.push_back("");
    // Inside this loop `shown` is a panel line and hides the parameter of the same name; the loop
    // below uses the parameter again. The lines come back by value, so they can be moved from.
    for (std::string& shown : inspector.lines())
        text.lines.push_back(std::move(shown));
    text.lines.push_back("");
    text.lines.push_back("frame times, last 2 s");
    // Starts at 1 because each value is the gap to the entry before it; with no entry or a single
    // one, nothing is added.
    for (std::size_t i = 1; i < shown.size(); i++)
        text.frame_ms.push_back(
            std::chrono::duration<double, std::milli>(shown[i] - shown[i - 1]).count());
}

} // namespace host
