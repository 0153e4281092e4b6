// device_silent.h: the silent output device (--sound none, or no SDL device):
// a pacing thread consumes the sound in real time; a sync is heard when its
// frame has been consumed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/device.h"
#include "kit/player.h"

namespace kit {

class SilentDevice : public OutputDevice {
  public:
    SilentDevice(Player& player, int rate);
    ~SilentDevice() override; // joins the thread
    bool realtime() const override { return true; }
    uint64_t heard_frame() const override { return player_.handed_out(); }

  private:
    void run();
    Player& player_;
    const int rate_;
    std::atomic<bool> stop_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace kit
