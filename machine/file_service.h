// file_service.h: the files the show opens: bare names, read only, served
// from memory or from the data folder; no folder, device or pipe passes for
// a file. Internal to machine/.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace machine::detail {

class FileService {
  public:
    using Served = std::map<std::string, std::vector<uint8_t>, std::less<>>;
    FileService(std::filesystem::path data_dir, Served served)
        : data_dir_(std::move(data_dir)), served_(std::move(served)) {}

    // As Machine::open_file. The file is counted open until its fclose.
    FILE* open(const char* name, const char* mode);
    int open_files() const { return open_->load(); } // any thread
    // As Machine::serve_file.
    void serve(std::string name, std::vector<uint8_t> bytes);

  private:
    std::filesystem::path data_dir_;
    Served served_;
    // Shared with each open file, which may be closed after the service is gone.
    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace machine::detail
