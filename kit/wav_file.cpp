// wav_file.cpp: 16-bit stereo PCM WAV writer.
#include "kit/wav_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kit {
namespace {

// Collects samples as little-endian bytes and writes them in blocks behind a 44-byte header that
// first gives a data size of zero. Finishing flushes the rest, rewrites the header with the real
// size and commits the file. The first error is kept, and it stops later appends and the commit.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

constexpr std::size_t kHeaderBytes = 44;

// The header for `data_bytes` of 16-bit stereo at `rate`.
void header(uint8_t* h, int rate, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 176400 bytes of data give 176436.
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, static_cast<uint32_t>(rate));
    // A stereo frame takes 4 bytes, so 44100 Hz gives 176400 bytes a second.
    put32(h + 28, static_cast<uint32_t>(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

// Keeps the RIFF size, 36 more than the data, within 32 bits.
constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;
// Samples are written in blocks of about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 16;

} // namespace

WavFile::WavFile(const std::string& path, int rate) : path_(path), rate_(rate) {
    if (!file_.open(path))
        throw std::runtime_error("cannot write the WAV file " + path + ": " + std::strerror(errno));
    uint8_t h[kHeaderBytes];
    header(h, rate, 0);
    if (!file_.append(h, sizeof h)) {
        // Recorded before the file is abandoned, as that could change errno.
        failed("cannot write");
        file_.abandon();
        throw std::runtime_error(error_);
    }
}

void WavFile::failed(const char* what) {
    // Later failures do not replace the first, whose errno names the cause.
    if (error_.empty())
        error_ = std::string(what) + " the WAV file " + path_ + ": " + std::strerror(errno);
}

bool WavFile::flush() {
    const bool written = file_.append(pending_.data(), pending_.size());
    // Dropped even when the write failed; the block is not tried again.
    pending_.clear();
    if (!written)
        failed("cannot write");
    return written;
}

void WavFile::append(const int16_t* samples, std::size_t count) {
    if (!file_.is_open() || !error_.empty() || count == 0)
        return;
    if (file_.size() + pending_.size() + 2 * count > kHeaderBytes + kMaxData) {
        // No system call failed here, so errno is set for the message that failed() builds.
        errno = EFBIG;
        failed("cannot grow");
        return;
    }
    const std::size_t at = pending_.size();
    pending_.resize(at + 2 * count);
    for (std::size_t i = 0; i < count; ++i)
        put16(&pending_[at + 2 * i], static_cast<uint16_t>(samples[i]));
    if (pending_.size() >= kBlockBytes)
        flush();
}

bool WavFile::finish() {
    if (finished_ || !file_.is_open())
        return error_.empty();
    finished_ = true;
    // The flush must come before the header, which takes its size from the file.
    if (error_.empty() && flush()) {
        // Only the bytes that reached the file are counted.
        uint8_t h[kHeaderBytes];
        header(h, rate_, static_cast<uint32_t>(file_.size() - kHeaderBytes));
        if (!file_.write_at(h, sizeof h, 0))
            failed("cannot fix up");
        else if (!file_.commit())
            failed("cannot finish");
    }
    file_.abandon(); // after any failure: nothing of it stays
    return error_.empty();
}

} // namespace kit
