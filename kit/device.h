// device.h: the kit's output devices behind one small interface: the virtual
// device of a headless run, the devices of the host's sets (the sound
// server's stream over libpulse, SDL2's audio device, the browser page's own
// device), and the silent device that consumes the sound by the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/heard_clock.h"

namespace kit {

// Called by a device each time it has taken sound from the player, on the
// device's own thread: new syncs may be queued, the kit thread looks again.
using FilledHook = std::function<void()>;

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    // The device's latest "frame F is heard at T" (frames counted as the
    // player hands them out, T on the steady clock), limited to the frames it
    // has been given; none before its first report. The caller holds the
    // player's mutex.
    virtual std::optional<HeardPoint> heard_point() const = 0;
    // The kit thread's turn, the player's mutex held: what the device must do
    // by `now_ns` itself (the silent device takes the sound due). Returns
    // when it must be called again at the latest.
    virtual int64_t pump(int64_t /*now_ns*/) { return INT64_MAX; }
    // Empty while the device plays; once it has stopped for good (SDL2 lost
    // its device), one line saying why. Called without the player's mutex.
    virtual std::string lost() const { return {}; }
    // One line to tell of a change the device went through and came out of
    // playing (the sound server went away, or answered again); empty when
    // there was none since the last call. The caller holds the player's mutex.
    virtual std::string news() { return {}; }
    // Pause: no sound is taken from the player until resumed, and the heard
    // position stands still (the kit's thread is stopped meanwhile).
    virtual void set_paused(bool) {}
    // A device opened held (DeviceSet::open_held) plays silence, taking
    // nothing from the player, until released: from its next fill on it takes
    // the player's next frame, heard after the silence it already holds. The
    // caller holds the player's mutex.
    virtual void release() {}
};

} // namespace kit
