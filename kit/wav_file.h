// wav_file.h: a 16-bit stereo PCM WAV file written as the sound is rendered;
// the header's sizes are fixed up when it is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kit {

class WavFile {
  public:
    // Creates the file with its header; throws std::runtime_error naming it
    // when it cannot.
    WavFile(const std::string& path, int rate);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // The rate the sound is played at, if it changed before the first sample
    // (the header says it once finished).
    void set_rate(int rate) { rate_ = rate; }
    // Appends interleaved stereo samples; after a failure, nothing more.
    void append(const int16_t* samples, std::size_t count);
    // Fixes up the header and closes; false when any write failed (see error).
    bool finish();
    const std::string& error() const { return error_; }

  private:
    void failed(const char* what);
    std::string path_;
    std::FILE* file_ = nullptr;
    int rate_;
    uint64_t data_bytes_ = 0;
    std::string error_;
};

} // namespace kit
