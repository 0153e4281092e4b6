// wav_file.h: a 16-bit stereo PCM WAV file written as the sound is rendered:
// beside its name, its header's sizes fixed up and the file renamed into
// place when it is finished (kit/output_file.h), so that the name only ever
// holds a whole WAV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/output_file.h"

namespace kit {

class WavFile {
  public:
    // Creates the file beside `path` with its header; throws
    // std::runtime_error naming it when it cannot.
    WavFile(const std::string& path, int rate);
    // A WAV never finished leaves nothing behind.
    ~WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // The rate the sound is played at, if it changed before the first sample
    // (the header says it once finished).
    void set_rate(int rate) { rate_ = rate; }
    // Appends interleaved stereo samples; after a failure, nothing more.
    void append(const int16_t* samples, std::size_t count);
    // Fixes up the header (counting the sound that reached the file) and
    // renames the file into place. False when any write failed (see error):
    // then nothing is left, under the name or beside it.
    bool finish();
    const std::string& error() const { return error_; }

  private:
    void failed(const char* what);
    bool flush();
    std::string path_;
    OutputFile file_;
    int rate_;
    std::vector<uint8_t> pending_; // little-endian samples not yet written
    bool finished_ = false;
    std::string error_;
};

} // namespace kit
