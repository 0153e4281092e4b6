// syncs.cpp: the syncs handed to the show.
#include "kit/syncs.h"

#include <utility>

#include "kit/delivery_log.h"

namespace kit {

// Passes due syncs to the show's routine and keeps their bytes until the host takes them. calling_
// is held both for a routine call and for a change of routine, so the routine must not call
// set_routine() itself.
void SyncHandover::set_routine(KitSyncRoutine routine) {
    std::lock_guard calling(calling_);
    routine_.store(routine);
}

void SyncHandover::deliver(const std::vector<PendingSync>& due, bool from_kit_thread) {
    for (std::size_t i = 0; i < due.size(); ++i) {
        const PendingSync& s = due[i];
        // The frame is compared too, so a row played again later counts as a new one. From the
        // kit's thread, syncs 1, 2, 3 of one row give one call with 3, yet all three are logged
        // and kept.
        const bool row_goes_on = i + 1 < due.size() && due[i + 1].frame == s.frame &&
                                 due[i + 1].position == s.position && due[i + 1].row == s.row;
        if (!from_kit_thread || !row_goes_on) {
            std::lock_guard calling(calling_);
            if (KitSyncRoutine routine = routine_.load())
                routine(s.param, s.position, s.row);
        }
        log_delivered_sync(s.param, s.position, s.row, s.frame);
        std::lock_guard lock(delivered_mutex_);
        delivered_.push_back(s.param);
    }
}

std::vector<uint8_t> SyncHandover::take_delivered() {
    std::lock_guard lock(delivered_mutex_);
    return std::exchange(delivered_, {});
}

} // namespace kit
