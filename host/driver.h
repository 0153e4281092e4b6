// driver.h: the native front ends' run: the run core with its file outputs,
// and the run as a whole, headless or in a window.
#pragma once

#include <iosfwd>
#include <string>

#include "host/options.h"
#include "host/run.h"
#include "kit/kit.h"
#include "machine/machine.h"

namespace host {

// The run core with the outputs the options ask for: the captures, the
// trace file and the video, written in that order at each boundary.
class BoundaryDriver : public RunCore {
  public:
    using RunCore::RunCore;
    // Opens the video, the capture folder and the trace, then prepares the
    // run; throws host::Error when one cannot be written (leaving nothing
    // of a run that never started behind).
    void prepare();

  protected:
    void open_outputs() override;
};

// The kit's options of a native run: the core's, and in a window the
// devices auto tries in order (the sound server, then SDL2's audio).
kit::Options native_kit_options(const Options& options, bool headless, uint32_t refresh_millihz);

// The whole run after the options are parsed: checks the data folder and the
// card profile, builds the machine and the kit, runs the show headless or in
// a window. Returns the exit status; a failure of the host's own is told on
// `errors` as one line (status 2).
int run(const Options& options, std::ostream& errors);

// Windowed front end (window.cpp). Returns the exit status.
int run_windowed(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors);

} // namespace host
