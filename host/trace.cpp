// trace.cpp: the per-frame trace.
#include "host/trace.h"

#include "host/error.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace host {

// Turns trace rows into tab-separated text and appends them to a file. TraceWriter::open stores
// the path, opens the file and sends the header through put; write formats a row and goes the same
// way, so header and rows share one check for errors. The flush in put lets a reader follow the
// run line by line.
std::string format_sync_bytes(const std::vector<uint8_t>& syncs) {
    if (syncs.empty())
        return "-";
    std::string text;
    for (uint8_t byte : syncs) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    return text;
}

std::string format_trace_row(const TraceRow& row) {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t", row.frame,
                  row.ms, row.ticks);
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, row.hash);
    return numbers + format_sync_bytes(row.syncs) + "\t" + row.mode + "\t" + hash + "\n";
}

uint64_t virtual_ms(uint64_t frame, uint32_t rate_millihz) {
    if (rate_millihz == 0)
        return 0;
    // Multiplied first to keep the precision: frame 3 at 70000 mHz gives 3000000 / 70000 = 42 ms.
    return frame * 1000000u / rate_millihz;
}

TraceWriter::~TraceWriter() {
    if (file_)
        std::fclose(file_);
}

void TraceWriter::fail() const {
    throw Error("cannot write the trace " + path_ + ": " + std::strerror(errno));
}

void TraceWriter::open(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        fail();
    put(kTraceHeader);
}

void TraceWriter::put(const std::string& text) {
    if (!file_)
        throw Error("the trace is not open");
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        fail();
}

void TraceWriter::write(const TraceRow& row) {
    put(format_trace_row(row));
}

void TraceWriter::close() {
    if (!file_)
        return;
    int result = std::fclose(file_);
    // Cleared before the check: fclose ends the stream even when it fails, so the destructor must
    // not close it again.
    file_ = nullptr;
    if (result != 0)
        fail();
}

} // namespace host
