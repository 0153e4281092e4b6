// delivery_log.cpp: the AFTERGLOW_SYNC_LOG lines.
#include "kit/delivery_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kit {
namespace {

// Writes timed lines to a log file opened on first use; both log functions get the one stream from
// log_file() and return at once when it is null. unique_ptr calls this deleter for a non-null file
// alone, so fclose never gets null.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::FILE* log_file() {
    // Runs once, at the first logged event: a later change of the variable does nothing, and a
    // failed fopen leaves the log off for the run.
    static const std::unique_ptr<std::FILE, CloseFile> file = [] {
        const char* path = std::getenv("AFTERGLOW_SYNC_LOG");
        return std::unique_ptr<std::FILE, CloseFile>(path && *path ? std::fopen(path, "w")
                                                                   : nullptr);
    }();
    return file.get();
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void log_delivered_sync(uint8_t param, unsigned position, unsigned row, uint64_t frame) {
    std::FILE* f = log_file();
    if (!f)
        return;
    std::fprintf(f, "S %lld %u %u %u %llu\n", now_ns(), static_cast<unsigned>(param), position, row,
                 static_cast<unsigned long long>(frame));
    // Flushed line by line, so that an abrupt exit loses none already written.
    std::fflush(f);
}

void log_real_time(uint64_t boundary, uint64_t frame) {
    std::FILE* f = log_file();
    if (!f)
        return;
    std::fprintf(f, "R %lld %llu %llu\n", now_ns(), static_cast<unsigned long long>(boundary),
                 static_cast<unsigned long long>(frame));
    std::fflush(f);
}

} // namespace kit
