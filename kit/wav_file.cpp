// wav_file.cpp: 16-bit stereo PCM WAV writer.
#include "kit/wav_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kit {
namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The 44-byte header for `data_bytes` of 16-bit stereo at `rate`.
void header(uint8_t* h, int rate, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;

} // namespace

WavFile::WavFile(const std::string& path, int rate) : path_(path), rate_(rate) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        throw std::runtime_error("cannot write the WAV file " + path + ": " + std::strerror(errno));
    uint8_t h[44];
    header(h, rate, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
        failed("cannot write");
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error(error_);
    }
}

WavFile::~WavFile() {
    finish();
}

void WavFile::failed(const char* what) {
    if (error_.empty())
        error_ = std::string(what) + " WAV file " + path_ + ": " + std::strerror(errno);
}

void WavFile::append(const int16_t* samples, std::size_t count) {
    if (!file_ || !error_.empty() || count == 0)
        return;
    if (data_bytes_ + 2 * count > kMaxData) {
        errno = EFBIG;
        failed("cannot grow");
        return;
    }
    std::vector<uint8_t> bytes(2 * count);
    for (std::size_t i = 0; i < count; ++i)
        put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed("cannot write");
        return;
    }
    data_bytes_ += bytes.size();
}

bool WavFile::finish() {
    if (!file_)
        return error_.empty();
    uint8_t h[44];
    header(h, rate_, static_cast<uint32_t>(data_bytes_));
    if (std::fflush(file_) != 0)
        failed("cannot write");
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed("cannot fix up");
    if (std::fclose(file_) != 0)
        failed("cannot close");
    file_ = nullptr;
    return error_.empty();
}

} // namespace kit
