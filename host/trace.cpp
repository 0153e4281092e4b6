// trace.cpp: the per-frame trace.
#include "host/trace.h"

#include "host/error.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

// Turns frame rows into tab-separated text and appends them to a file with plain system calls.
// open() writes the header and write() formats a row; both go through put(), which leaves either
// the whole text or none of it. size_ marks the end of the last whole text and is what a failed
// write is cut back to. Failures are thrown by fail(), which reads errno, so errno must still hold
// the cause when it is called.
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
    // Multiplying first keeps rounding from adding up over frames: at 70000 millihertz, frame 1
    // gives 14 ms and frame 7 exactly 100.
    return frame * 1000000u / rate_millihz;
}

TraceWriter::~TraceWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TraceWriter::fail() const {
    throw Error("cannot write the trace " + path_ + ": " + std::strerror(errno));
}

void TraceWriter::open(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        fail();
    size_ = 0;
    put(kTraceHeader);
}

void TraceWriter::put(const std::string& text) {
    if (fd_ < 0)
        throw Error("the trace is not open");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved because the cleanup calls may overwrite errno; a write that takes nothing is
            // reported as a full disk.
            const int reason = n == 0 ? ENOSPC : errno;
            // Truncating does not move the file offset, so it is set back as well; otherwise a
            // later write would leave a gap of zeros.
            if (done != 0 && ftruncate(fd_, static_cast<off_t>(size_)) == 0)
                lseek(fd_, static_cast<off_t>(size_), SEEK_SET); // back to the last whole line
            errno = reason;
            fail();
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += done;
}

void TraceWriter::write(const TraceRow& row) {
    put(format_trace_row(row));
}

void TraceWriter::close() {
    if (fd_ < 0)
        return;
    int result = ::close(fd_);
    // Cleared before the result is looked at, so the destructor does not close the descriptor a
    // second time.
    fd_ = -1;
    if (result != 0)
        fail();
}

} // namespace host
