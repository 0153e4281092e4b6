// inspector.h: what the window's inspector shows of the show: the sync bytes
// as they arrive with what each means to the act in play, and the act's
// state as the show reports it (show_report). It reads them at the frame
// boundaries, on the show thread, and changes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/show.h"
#include "host/panel.h"
#include "host/run.h"
#include "kit/kit.h"

namespace host {

// What sync byte `byte` does in the first act or the second.
std::string sync_meaning(uint8_t byte, bool act_two);

class Inspector {
  public:
    // At a frame boundary, on the show thread: the syncs delivered for it
    // and the show's report of itself.
    void observe(uint64_t frame, const std::vector<uint8_t>& syncs);
    // The run gone back to boundary `frame` (a seek in place): the syncs
    // after it are not delivered yet (thread-safe).
    void forget_after(uint64_t frame);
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

// The inspector's panel at boundary `frame`: the music heard (the one time
// it shows, as the seeks count it), the ticks, the frame rate and volume,
// the music's place, the show's report and syncs, and the times between
// the `shown` frames (the last 2 s). Host thread.
void inspector_text(uint64_t frame, const kit::MusicKit& music, const RunCore& run,
                    const Inspector& inspector,
                    const std::deque<std::chrono::steady_clock::time_point>& shown,
                    PanelText& text);

} // namespace host
