// trace.h: the per-frame trace (--trace): TSV, one complete line per frame
// boundary. It is written in place, a line at a time (so `tail -f` follows
// it); a line the disk takes only part of is cut off again, so the file ends
// with the last whole line.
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

    // Creates the file and writes the header. Each of these throws
    // host::Error with a one-line message when the file cannot be written.
    void open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    void write(const TraceRow& row); // one complete line, or none, on disk
    void close();

  private:
    void put(const std::string& text);
    [[noreturn]] void fail() const;
    int fd_ = -1;
    uint64_t size_ = 0; // bytes of whole lines on disk
    std::string path_;
};

} // namespace host
