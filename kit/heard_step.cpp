// heard_step.cpp: one turn of the kit thread's sync delivery.
#include "kit/heard_step.h"

#include <algorithm>

namespace kit {

// Pumps the device first, so its news and heard point follow that work, and takes the due syncs
// off before looking up the next, so a sync already taken cannot set the wake time.
HeardStep heard_step(Player& player, OutputDevice& device, int rate, int64_t now_ns,
                     int64_t max_wait_ns) {
    HeardStep step;
    const int64_t pump_by = device.pump(now_ns);
    step.news = device.news();
    WakeInputs next;
    next.now_ns = now_ns;
    next.rate = rate;
    next.max_wait_ns = max_wait_ns;
    next.heard = device.heard_point();
    if (next.heard)
        step.due =
            player.due_syncs(static_cast<uint64_t>(frames_heard_by(*next.heard, rate, now_ns)));
    if (const auto frame = player.next_sync_frame())
        next.next_sync_frame = static_cast<int64_t>(*frame);
    // A pump deadline already past counts as now_ns.
    step.wake_ns = std::min(next_wake_ns(next), std::max(pump_by, now_ns));
    return step;
}

} // namespace kit
