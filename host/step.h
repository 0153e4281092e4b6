// step.h: studying the show in the window: slow motion, from 1/8 of the
// speed to 1 (the show's time and the music's slowed together, in virtual
// time, the music silent below 1), and the frame a step goes to.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace host {

// The window's speed, halved and doubled by Alt+[ and Alt+]; read by the
// show thread at each boundary, changed by the host thread.
class SlowMotion {
  public:
    static constexpr int kSlowest = 3; // 1/8
    // Host thread: twice or half the speed; true when it changed.
    bool faster() { return change(-1); }
    bool slower() { return change(1); }
    // Any thread: the refreshes each frame boundary takes (1, 2, 4 or 8).
    int refreshes_per_boundary() const { return 1 << halvings_.load(); }
    bool slowed() const { return halvings_.load() > 0; }
    // "speed 1", "speed 1/2", ...
    std::string text() const {
        return slowed() ? "speed 1/" + std::to_string(refreshes_per_boundary()) : "speed 1";
    }

  private:
    bool change(int by) {
        const int now = halvings_.load(), next = std::clamp(now + by, 0, kSlowest);
        halvings_.store(next);
        return next != now;
    }
    std::atomic<int> halvings_{0};
};

// The boundary a step back from `frame` goes to (nothing before the first).
inline uint64_t step_back_frame(uint64_t frame) {
    return frame > 1 ? frame - 1 : frame;
}

} // namespace host
