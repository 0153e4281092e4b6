// inspector.h: what the window's inspector shows of the show: the sync bytes
// as they arrive with what each means to the act in play, and the act's
// state as the show reports it (show_report). It reads them at the frame
// boundaries, on the show thread, and changes nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/show.h"

namespace host {

// What sync byte `byte` does in the first act or the second.
std::string sync_meaning(uint8_t byte, bool act_two);

class Inspector {
  public:
    // At a frame boundary, on the show thread: the syncs delivered for it
    // and the show's report of itself.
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
    ShowReport show_{};
};

} // namespace host
