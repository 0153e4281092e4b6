// video.h: rendering a headless run to a video file with its sound (--video),
// through ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "machine/machine.h"

namespace host {

inline constexpr int kVideoWidth = 640, kVideoHeight = 480; // every mode shown at 4:3

// Scales an image to width x height by nearest pixels.
void scale_nearest(const machine::Image& in, int width, int height, machine::Image& out);

// The stereo sample frames of virtual time up to frame boundary `frame`.
uint64_t audio_frames_due(uint64_t frame, uint32_t rate_millihz, int mix_rate);

// The ffmpeg command lines: the encoder reading raw frames on its standard
// input, and the muxer joining the encoded picture with the raw sound.
std::vector<std::string> encoder_command(const std::filesystem::path& picture,
                                         uint32_t rate_millihz);
std::vector<std::string> muxer_command(const std::filesystem::path& picture,
                                       const std::filesystem::path& sound, int mix_rate,
                                       const std::filesystem::path& output);

class VideoWriter {
  public:
    VideoWriter() = default;
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts the encoder; throws host::Error (no ffmpeg, unwritable file).
    void open(const std::filesystem::path& output, uint32_t rate_millihz);
    bool is_open() const { return encoder_ >= 0; }
    // One frame boundary: its picture, and the sound rendered for it at
    // `mix_rate` (the sound is padded with silence to the virtual time of
    // `frame`). Until sound comes the rate may still change (the kit's sound
    // setup chooses it): the silence so far is counted at the rate given
    // last. Throws host::Error.
    void add(uint64_t frame, const machine::Image& image, const std::vector<int16_t>& sound,
             int mix_rate);
    // Ends the encoder and joins picture and sound (at `mix_rate`, unless
    // sound came at another) into the output. Throws host::Error.
    void finish(int mix_rate);
    uint64_t frames() const { return frames_; }

  private:
    void abandon();
    void settle_rate(int mix_rate);
    void write_sound(const int16_t* samples, std::size_t count);
    std::filesystem::path output_, picture_, sound_;
    uint32_t rate_millihz_ = 0;
    int mix_rate_ = 0;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    std::FILE* sound_file_ = nullptr;
    uint64_t frames_ = 0, last_frame_ = 0;
    uint64_t sound_frames_ = 0; // written, and owed as silence
    uint64_t owed_silence_ = 0; // frames of silence not yet written
    bool sound_came_ = false;   // the rate is the one of the sound written
    machine::Image scaled_;
};

} // namespace host
