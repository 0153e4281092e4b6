// interrupt.h: what Ctrl+C or SIGTERM leaves behind. A run that writes
// files in parts (--video) holds a RemovedOnInterrupt for each; when the
// signal arrives, each such file is removed and the program then ends as the
// signal ends it.
#pragma once

#include <filesystem>

namespace host {

// Installs the SIGINT and SIGTERM handlers; main calls it once.
void remove_files_on_interrupt();

// While it lives, `path` is removed by an interrupt. A few at a time (8).
class RemovedOnInterrupt {
  public:
    explicit RemovedOnInterrupt(const std::filesystem::path& path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  private:
    int slot_ = -1;
};

} // namespace host
