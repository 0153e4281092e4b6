// interrupt.h: what Ctrl+C or SIGTERM leaves behind. A run that writes
// files in parts (--video) names them here; when the signal arrives, each
// named file is removed and the program then ends as the signal ends it.
#pragma once

#include <filesystem>
#include <vector>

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

// The files a --video render to `output` makes before the video is whole:
// the picture and the sound it joins, and the joined file before its rename.
// Empty for no output. (Named as host/video.cpp names them.)
std::vector<std::filesystem::path> video_partial_files(const std::filesystem::path& output);

} // namespace host
