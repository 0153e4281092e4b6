// trace.h: the per-frame trace (--trace): TSV, one complete line per frame
// boundary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

inline constexpr const char* kTraceHeader = "frame\tms\tticks\tsync\tmode\thash\n";

struct TraceRow {
    uint64_t frame = 0;         // frame boundary number, from 1
    uint64_t ms = 0;            // machine clock
    uint64_t ticks = 0;         // tick routine calls so far
    std::vector<uint8_t> syncs; // sync bytes delivered since the previous boundary
    std::string mode;           // "text", "13h" or "vbe:0xNNNN:WxHxBPP"
    uint64_t hash = 0;          // FNV-1a 64 of the scanned-out image
};

std::string format_sync_bytes(const std::vector<uint8_t>& syncs); // "1f 20" or "-"
std::string format_trace_row(const TraceRow& row);                // with its newline

// Milliseconds of virtual time at frame boundary `frame` of a run at `rate_millihz`.
uint64_t virtual_ms(uint64_t frame, uint32_t rate_millihz);

class TraceWriter {
  public:
    TraceWriter() = default;
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Creates the file and writes the header; false with a one-line error.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    // Writes one complete line and flushes it; false with a one-line error.
    bool write(const TraceRow& row, std::string& error);
    bool close(std::string& error);

  private:
    bool put(const std::string& text, std::string& error);
    std::FILE* file_ = nullptr;
    std::string path_;
};

} // namespace host
