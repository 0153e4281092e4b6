// inspector.h: what the window's inspector shows of the show: the sync bytes
// as they arrive with what each means to the act in play, and the act's
// state. It reads the sync bytes and the show's program-wide records at the
// frame boundaries, on the show thread, and never changes them.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace host {

// What sync byte `byte` does in the first act or the second.
std::string sync_meaning(uint8_t byte, bool act_two);

class Inspector {
  public:
    // At a frame boundary, on the show thread: the syncs delivered for it
    // and the show's records as they stand.
    void observe(uint64_t frame, const std::vector<uint8_t>& syncs);
    // The panel's lines (thread-safe).
    std::vector<std::string> lines() const;

  private:
    struct Sync {
        uint64_t frame;
        uint8_t byte;
        bool act_two;
    };
    mutable std::mutex mutex_;
    std::deque<Sync> syncs_; // the last 12
    bool act_two_ = false;
    // The first act keeps its state to itself: its fade and text row as the
    // syncs set them, a frame a boundary.
    bool fade_white_ = false;
    int fade_level_ = 0, fade_step_ = 0, text_row_ = -1;
    // The second act's record.
    int tunnel_mode_ = 0, flash_level_ = 0, page_position_ = 0;
    double camera_angle_ = 0;
    bool ending_ = false;
};

} // namespace host
