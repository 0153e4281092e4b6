// osd.cpp: the window's on-screen messages, in the machine's text font.
#include "host/osd.h"

#include "host/panel.h"

namespace host {

void OnScreenMessage::say(std::string text, Clock::time_point now) {
    text_ = std::move(text);
    until_ = now + kShown;
    changed_ = true;
}

bool OnScreenMessage::update(machine::Image& image, Clock::time_point now) {
    const bool show = !text_.empty() && now < until_;
    if (!changed_ && show == shown_)
        return false;
    changed_ = false;
    shown_ = show;
    image.width = image.height = 0;
    image.rgb.clear();
    if (!show)
        return true;
    // A dark box one glyph larger than the line all round.
    image.width = static_cast<int>(text_.size() + 2) * kGlyphWidth;
    image.height = kGlyphHeight + 8;
    image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 16);
    draw_text(image, kGlyphWidth, 4, text_, 0xF0F0A0);
    return true;
}

} // namespace host
