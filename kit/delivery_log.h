// delivery_log.h: a measurement aid, not a feature of the show. When the
// environment names a file in AFTERGLOW_SYNC_LOG, the kit writes one line
// there for each sync it delivers, right after the show's routine returned:
//   S <steady clock ns> <param> <position> <row> <sample frame>
// and one when a replay ends and the kit goes on in real time:
//   R <steady clock ns> <frame boundary> <sample frame handed out next>
// bench/latency/run.sh reads it to set delivery against the time the row was
// heard. Without the variable it costs one test of a pointer.
#pragma once

#include <cstdint>

namespace kit {

void log_delivered_sync(uint8_t param, unsigned position, unsigned row, uint64_t frame);
void log_real_time(uint64_t boundary, uint64_t frame);

} // namespace kit
