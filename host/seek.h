// seek.h: a seek of the window by the program anew, where the show's records
// cannot be restored in-process (show_records.h): the run again, replaying
// to the boundary sought. Host thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/options.h"

namespace host {

// The command line of the run a seek to boundary `target` makes: the
// program again, replaying to `target` with the keys handed before it, at
// the volume, the fullscreen, the inspector and the pause as they are now.
std::vector<std::string> seek_command_line(const Options& options, uint64_t target,
                                           std::vector<ScriptedKey> keys, unsigned volume,
                                           bool mute, bool fullscreen, bool inspector,
                                           bool paused = false);

// Runs the program again with `line` in place of this one; returns only when
// it cannot (told on `errors`), with the host's error status.
int run_again(std::vector<std::string> line, std::ostream& errors);

} // namespace host
