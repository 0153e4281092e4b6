// syncs.h: handing the syncs the player has made heard to the show's sync
// routine, and keeping their bytes for the host (the trace, --stats).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/music_kit.h"
#include "kit/player.h"

namespace kit {

class SyncHandover {
  public:
    // No call of the old routine runs after this returns.
    void set_routine(KitSyncRoutine routine);
    KitSyncRoutine routine() const { return routine_.load(); }
    // Hands `due` (whole rows, in the order played) to the routine. On the
    // show's own thread (virtual time) the routine gets every sync in channel
    // order. From the kit's thread (real time) the show could read between
    // two calls, so each row is handed over as one call with its last sync,
    // the one that stands when the show runs after the whole row. Every byte
    // is kept for the host either way.
    void deliver(const std::vector<PendingSync>& due, bool from_kit_thread);
    // The bytes delivered since the previous call.
    std::vector<uint8_t> take_delivered();

  private:
    std::mutex calling_; // held while the routine runs
    std::atomic<KitSyncRoutine> routine_{nullptr};
    std::mutex delivered_mutex_;
    std::vector<uint8_t> delivered_;
};

} // namespace kit
