// device.h: the kit's output devices behind one small interface: the virtual
// device of a headless run, SDL2's audio device, and the silent device that
// consumes the sound in real time.
#pragma once

#include <cstdint>

namespace kit {

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    // The frame being heard now, counted since play. The caller holds the
    // player's mutex.
    virtual uint64_t heard_frame() const = 0;
    // Pause: no sound is taken from the player until resumed, and the heard
    // frame stands still (the kit's thread is stopped meanwhile).
    virtual void set_paused(bool) {}
};

} // namespace kit
