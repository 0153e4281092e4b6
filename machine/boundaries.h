// boundaries.h: the frame boundaries: where the show's thread stops for the
// host (a keyboard poll that found the buffer empty, or one refresh of a key
// read still waiting), counted, each handed to the host's handler, which
// may end the show by throwing ProgramEnd. Internal to machine/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "machine/machine.h"

namespace machine::detail {

class Boundaries {
  public:
    void set_handler(std::function<void(Boundary)> handler) { handler_ = std::move(handler); }
    bool paced() const { return bool(handler_); } // a host handles them
    // Show thread: one boundary counted, then the handler's turn.
    void pass(Boundary kind) {
        passed_.fetch_add(1);
        if (handler_)
            handler_(kind);
    }
    void count() { passed_.fetch_add(1); }             // one boundary with no handler to call
    uint64_t passed() const { return passed_.load(); } // any thread
    void restore(uint64_t passed) { passed_.store(passed); }

  private:
    std::function<void(Boundary)> handler_;
    std::atomic<uint64_t> passed_{0};
};

} // namespace machine::detail
