// device.h: the kit's output devices behind one small interface: the virtual
// device of a headless run, the devices of a host's set (SDL2's audio device,
// the page's), and the silent device that consumes the sound in real time.
#pragma once

#include <cstdint>

namespace kit {

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    // The frame being heard now, counted since play. The caller holds the
    // player's mutex.
    virtual uint64_t heard_frame() const = 0;
    // Real time without the kit's threads: called whenever the host polls
    // the kit, before the heard frame is asked for.
    virtual void step() {}
};

} // namespace kit
