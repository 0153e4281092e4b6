// keyboard.h: the BIOS keyboard buffer, filled from any thread (the host's
// keys), read by the show. Internal to machine/.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "machine/machine.h"

namespace machine::detail {

// An extended key reads as 0 and then its scan code.
class KeyBuffer {
  public:
    struct Saved {
        std::deque<Key> keys;
        int pending_scan = -1;
    };
    void push(Key key);
    bool waiting();
    std::optional<int> take(); // the next code, if one is there
    int wait_and_take();       // blocks until a key arrives
    Saved save() const;        // what the buffer holds (any thread)
    void restore(Saved saved); // holds that again, whatever arrived since (any thread)

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Key> keys_;
    int pending_scan_ = -1; // the second code of an extended key already read as 0
};

} // namespace machine::detail
