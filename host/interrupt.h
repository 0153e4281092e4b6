// interrupt.h: what Ctrl+C, SIGTERM or SIGHUP (a closed terminal) leaves
// behind. Every file a headless run writes in parts or beside its name is
// registered while it is partial (kit::OutputFile does it for its own; the
// video writer holds a RemovedOnInterrupt for each of its parts and a
// StoppedOnInterrupt for each ffmpeg it runs). When the signal arrives, each
// such program is stopped, each such file removed, and the program then ends
// as the signal ends it.
#pragma once

#include <sys/types.h>

#include "kit/output_file.h"

namespace host {

// Installs the SIGINT, SIGTERM and SIGHUP handlers; main calls it once.
void remove_files_on_interrupt();

// While it lives, `path` is removed by an interrupt.
using RemovedOnInterrupt = kit::RemovedOnSignal;

// While it lives, the child `pid` is killed by an interrupt, and waited for
// before the files are removed (so that it writes none after). A few at a
// time (4).
class StoppedOnInterrupt {
  public:
    explicit StoppedOnInterrupt(pid_t pid);
    ~StoppedOnInterrupt();
    StoppedOnInterrupt(const StoppedOnInterrupt&) = delete;
    StoppedOnInterrupt& operator=(const StoppedOnInterrupt&) = delete;

  private:
    int slot_ = -1;
};

} // namespace host
