// heard_step.h: one turn of the kit thread's sync delivery, apart from the
// clock and the thread so that it can be worked through with any device and
// any time: the device's own work, the syncs heard by now taken off the
// queue, and when to look again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"

namespace kit {

struct HeardStep {
    std::vector<PendingSync> due; // heard by now, in the order played
    int64_t wake_ns = 0;          // the next sync's heard time, or the device's deadline
    std::string news;             // the device's line to tell, if any (OutputDevice::news)
};

// At `now_ns` (steady clock), with the player's mutex held: the syncs heard
// by then and when the next one is, never later than now + max_wait_ns (a
// device that has not reported yet, or a queue still empty).
HeardStep heard_step(Player& player, OutputDevice& device, int rate, int64_t now_ns,
                     int64_t max_wait_ns);

} // namespace kit
