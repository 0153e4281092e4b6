// handoffs.h: what the window's two threads hand each other. The host
// thread runs the window and its events, the show thread the show; each
// operation says on which it is called.
#pragma once

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kit/kit.h"
#include "machine/machine.h"

namespace host {

// The newest display, handed from the show thread to the window as a
// snapshot of its bytes, scanned out on the window's thread. The show thread
// takes a snapshot only when the window has taken the previous one.
class Mailbox {
  public:
    // Show thread: whether a snapshot is wanted, and handing it over.
    bool wanted() const { return wanted_.load(); }
    void put(machine::DisplaySnapshot& display, uint64_t frame) {
        std::lock_guard lock(mutex_);
        std::swap(display_, display);
        frame_ = frame;
        fresh_ = true;
        wanted_.store(false);
    }
    // Host thread: the newest snapshot, if one came since the last.
    bool take(machine::DisplaySnapshot& display, uint64_t& frame) {
        std::lock_guard lock(mutex_);
        if (!fresh_)
            return false;
        std::swap(display_, display);
        frame = frame_;
        fresh_ = false;
        wanted_.store(true);
        return true;
    }

  private:
    std::mutex mutex_;
    machine::DisplaySnapshot display_;
    uint64_t frame_ = 0;
    bool fresh_ = false;
    std::atomic<bool> wanted_{true};
};

// Lets the show pass at most one frame boundary per display refresh.
class Pacer {
  public:
    explicit Pacer(std::chrono::nanoseconds period) : period_(period) {}
    // Show thread, at each boundary.
    void wait() {
        auto now = std::chrono::steady_clock::now();
        if (!started_ || next_ + period_ < now) {
            started_ = true;
            next_ = now;
            return;
        }
        next_ += period_;
        std::this_thread::sleep_until(next_);
    }

  private:
    std::chrono::nanoseconds period_;
    std::chrono::steady_clock::time_point next_;
    bool started_ = false;
};

// Counts the window's presents, one per display refresh, so that the show
// thread can keep to them.
class RefreshClock {
  public:
    // Host thread, at each present.
    void tick() {
        {
            std::lock_guard lock(mutex_);
            count_++;
        }
        ticked_.notify_all();
    }
    // Show thread: waits for a refresh after `seen` (at most `timeout`) and
    // updates `seen`.
    void wait_next(uint64_t& seen, std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        ticked_.wait_for(lock, timeout, [&] { return count_ > seen; });
        seen = count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ticked_;
    uint64_t count_ = 0;
};

// Alt+P: the show thread held at its frame boundary, with the kit paused
// (no tick, no sync, no sound) until resumed or the run ends.
class PauseGate {
  public:
    // Host thread: Alt+P, and the end of the run (which lets the show go).
    bool toggle() {
        std::lock_guard lock(mutex_);
        paused_ = !paused_;
        changed_.notify_all();
        return paused_;
    }
    bool paused() const {
        std::lock_guard lock(mutex_);
        return paused_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Host thread, paused: lets the show pass one more boundary (a frame
    // step; at most two wait, so a held key does not run ahead).
    void step() {
        std::lock_guard lock(mutex_);
        steps_ = std::min(steps_ + 1, 2);
        changed_.notify_all();
    }
    // Host thread: lets a show held here go on to the end of its boundary
    // while still paused (a seek, done in place there); the show thread
    // takes it back (settle) when the seek is done.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void settle() {
        std::lock_guard lock(mutex_);
        released_ = false;
    }
    // Show thread: whether the show is held and nothing asks it to go on
    // (no step, no seek, no end); idle_for waits up to `time` for that to
    // change, true when it did not.
    bool idle() const {
        std::lock_guard lock(mutex_);
        return paused_ && !ended_ && !released_ && steps_ == 0;
    }
    bool idle_for(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, time, [&] {
            return !paused_ || ended_ || released_ || steps_ > 0;
        }) && paused_;
    }
    // On the show thread, at a boundary.
    void hold(kit::MusicKit& music) {
        std::unique_lock lock(mutex_);
        if (!paused_ || ended_ || released_)
            return;
        if (steps_ > 0) {
            steps_--;
            return;
        }
        music.set_paused(true);
        changed_.wait(lock, [&] { return !paused_ || ended_ || steps_ > 0 || released_; });
        if (paused_ && !ended_ && !released_ && steps_ > 0)
            steps_--;
        music.set_paused(false);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false, ended_ = false, released_ = false;
    int steps_ = 0;
};

// Wakes the host thread's event wait from the show thread.
class Waker {
  public:
    Waker() : type_(SDL_RegisterEvents(1)) {}
    // Show thread (any thread but the host's).
    void wake() const {
        if (type_ == static_cast<Uint32>(-1))
            return;
        SDL_Event event{};
        event.type = type_;
        SDL_PushEvent(&event);
    }

  private:
    Uint32 type_;
};

} // namespace host
