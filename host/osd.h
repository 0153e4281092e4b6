// osd.h: the window's on-screen messages: a line for a few seconds in the
// picture's top left corner (the volume, the mute, a screenshot's file, the
// speed, a pause). Drawn by the presenter over the window only: never part
// of the show's picture, its captures, its trace or its video. Host thread.
#pragma once

#include <chrono>
#include <string>

#include "machine/machine.h"

namespace host {

class OnScreenMessage {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kShown{2500};

    // Shows `text` from `now` on, in place of the message before.
    void say(std::string text, Clock::time_point now = Clock::now());
    // True when the message to draw changed since the last call (a new one,
    // or the last one gone); then `image` holds it (width 0: none).
    bool update(machine::Image& image, Clock::time_point now = Clock::now());

  private:
    std::string text_;
    Clock::time_point until_{};
    bool changed_ = false, shown_ = false;
};

} // namespace host
