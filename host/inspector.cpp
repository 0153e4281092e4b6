// inspector.cpp: the show's state for the window's inspector.
#include "host/inspector.h"

#include <algorithm>
#include <cstdio>

#include "act2/act_two.h"
#include "act2/pages.h"

namespace host {

namespace {

// Keeps a picture of the show's state that can be printed as lines of text. observe takes in the
// sync bytes of each boundary: the first act's fade and text row are worked out from them, while
// the second act's values are copied from its global record. lines formats what was stored and
// reads none of the show's globals. Both hold mutex_, so they may run on different threads.
constexpr int kFadeTop = 127; // the first act's fade levels
constexpr int kTextRows = 8;  // its announcement rows
constexpr std::size_t kSyncsKept = 12;

} // namespace

std::string sync_meaning(uint8_t byte, bool act_two) {
    // The high four bits are the command and the low four its parameter: 0x25 is command 2 with 5,
    // "fade in from black, step 5".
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

void Inspector::observe(uint64_t frame, const std::vector<uint8_t>& syncs) {
    std::lock_guard lock(mutex_);
    // The second act's record is set to its start values when it starts
    // (music_volume -1 until its fade-out gives the music one).
    act_two_ = ActTwo.music_volume != 0 || ActTwo.ending;
    for (uint8_t byte : syncs) {
        // The act is stored with the byte because the same command reads differently in each: 7 is
        // a flash in the second act and a fade back from white in the first.
        syncs_.push_back({frame, byte, act_two_});
        if (syncs_.size() > kSyncsKept)
            syncs_.pop_front();
        // The second act's bytes are listed but must not move the first act's fade or row.
        if (act_two_)
            continue;
        const int command = byte >> 4, p = byte & 15;
        if (command == 2 || command == 3) {
            fade_white_ = false;
            // The sign gives the direction, up for command 2 and down for 3. The step stays in
            // force until another fade command replaces it.
            fade_step_ = command == 2 ? p : -p;
        } else if (command == 6 || command == 7) {
            fade_white_ = true;
            fade_level_ = 0;
            fade_step_ = command == 6 ? p : -p;
        } else if (command == 1 && text_row_ < kTextRows - 1) {
            text_row_++;
        }
    }
    // Runs at each boundary of the first act, with or without syncs: from 0, a step of 5 reaches
    // 125 after 25 boundaries and is held at 127 from the next.
    if (!act_two_)
        fade_level_ = std::clamp(fade_level_ + fade_step_, 0, kFadeTop);
    tunnel_mode_ = ActTwo.tunnel_mode;
    flash_level_ = ActTwo.flash_level;
    camera_angle_ = ActTwo.camera_angle;
    ending_ = ActTwo.ending;
    page_position_ = PagePosition;
}

std::vector<std::string> Inspector::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    char line[96];
    if (act_two_) {
        out.push_back(ending_ ? "second act, fading out" : "second act");
        std::snprintf(line, sizeof line, " tunnel mode %d (%s)", tunnel_mode_,
                      tunnel_mode_ == 0 ? "cylinder" : "sphere");
        out.push_back(line);
        // Levels below -1 are all shown as -1.
        std::snprintf(line, sizeof line, " flash level %d", std::max(flash_level_, -1));
        out.push_back(line);
        std::snprintf(line, sizeof line, " camera angle %.3f rad", camera_angle_);
        out.push_back(line);
        std::snprintf(line, sizeof line, " page position %d", page_position_);
        out.push_back(line);
    } else {
        out.push_back("first act (fade and row from the syncs)");
        std::snprintf(line, sizeof line, " fade %s, level %d, step %+d",
                      fade_white_ ? "white" : "black", fade_level_, fade_step_);
        out.push_back(line);
        std::snprintf(line, sizeof line, " text row %d", text_row_);
        out.push_back(line);
    }
    out.push_back("");
    out.push_back("syncs (frame byte meaning)");
    for (const Sync& sync : syncs_) {
        // The meaning is looked up with the act stored beside the byte, not the current one. It is
        // cut at 28 characters, which keeps a row to 39 columns while the frame has up to seven
        // digits.
        std::snprintf(line, sizeof line, "%7llu %02x %.28s",
                      static_cast<unsigned long long>(sync.frame), sync.byte,
                      sync_meaning(sync.byte, sync.act_two).c_str());
        out.push_back(line);
    }
    return out;
}

} // namespace host
