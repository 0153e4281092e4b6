// video_file.h: rendering a headless run to a video file with its sound (--video),
// through ffmpeg.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "host/interrupt.h"
#include "host/video_format.h"
#include "machine/machine.h"

namespace host {

// Nearest-pixel enlargement through tables made once per source size: no
// division per pixel, and the parts of the frame outside the picture are
// written once (black) when the size changes.
class NearestScaler {
  public:
    // Scales `in` to fill `area` (x, y, width, height) of a width x height
    // frame in `out`. A missing picture gives black.
    void scale(const machine::Image& in, int width, int height, const int area[4],
               machine::Image& out);

  private:
    int in_width_ = -1, in_height_ = -1, out_width_ = -1, out_height_ = -1;
    std::vector<uint32_t> columns_; // byte offset in a source row, per picture column
    std::vector<uint32_t> rows_;    // source row, per picture row
};

// The largest 4:3 area (x, y, width, height) centred in a width x height
// frame, with even sides when the frame's are.
void picture_area(int width, int height, int area[4]);

// The stereo sample frames of virtual time up to frame boundary `frame`.
uint64_t audio_frames_due(uint64_t frame, uint32_t rate_millihz, int mix_rate);

// The ffmpeg command lines: the encoder reading raw frames of width x height
// on its standard input, and the muxer joining the encoded picture with the
// raw sound (or, for a GIF, turning it into one with its palette).
std::vector<std::string> encoder_command(const VideoFormat& format,
                                         const std::filesystem::path& picture,
                                         uint32_t rate_millihz, int width, int height);
std::vector<std::string> muxer_command(const VideoFormat& format,
                                       const std::filesystem::path& picture,
                                       const std::filesystem::path& sound, int mix_rate,
                                       const std::filesystem::path& output);
std::vector<std::string> palette_command(const std::filesystem::path& picture,
                                         const std::filesystem::path& palette);

class VideoWriter {
  public:
    struct Size {
        int width = kVideoWidth, height = kVideoHeight;
    };
    VideoWriter() = default;
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts the encoder for a video from boundary `first_frame` on (0: from
    // the start), its sound from that boundary's time. An output that is a
    // symbolic link is written through (the file it leads to is replaced).
    // Throws host::Error (unknown extension, no ffmpeg or encoder,
    // unwritable folder) before anything is written.
    void open(const std::filesystem::path& output, uint32_t rate_millihz, Size size,
              uint64_t first_frame = 0);
    bool is_open() const { return encoder_ >= 0; }
    // One frame boundary: its picture, and the sound rendered for it at
    // `mix_rate` (the sound is padded with silence to the virtual time of
    // `frame`). Until sound comes the rate may still change (the kit's sound
    // setup chooses it): the silence so far is counted at the rate given
    // last. Throws host::Error with one line (what ffmpeg said in it), the
    // writer then closed and nothing of the video left.
    void add(uint64_t frame, const machine::Image& image, const std::vector<int16_t>& sound,
             int mix_rate);
    // Ends the encoder and joins picture and sound (at `mix_rate`, unless
    // sound came at another) into the output; without a frame, writes
    // nothing. Throws host::Error with one line, nothing of the video left.
    void finish(int mix_rate);
    uint64_t frames() const { return frames_; }

  private:
    void abandon();
    void add_frame(uint64_t frame, const machine::Image& image, const std::vector<int16_t>& sound,
                   int mix_rate);
    // The first thing ffmpeg said, as " (ffmpeg: ...)", or nothing.
    std::string ffmpeg_said() const;
    // Runs ffmpeg to its end; its exit status (-1: it did not end normally).
    int run_ffmpeg(const std::vector<std::string>& command);
    void settle_rate(int mix_rate);
    uint64_t sound_due(uint64_t frame) const;
    void write_sound(const int16_t* samples, std::size_t count);
    std::filesystem::path output_; // as given
    std::filesystem::path target_; // the file it leads to, through symbolic links
    std::filesystem::path picture_, sound_, palette_, partial_;
    // An interrupt removes the parts and the joined file before its rename.
    std::optional<RemovedOnInterrupt> picture_guard_, sound_guard_, palette_guard_, partial_guard_;
    std::optional<StoppedOnInterrupt> encoder_guard_;
    std::FILE* log_ = nullptr; // what ffmpeg says
    VideoFormat format_;
    Size size_;
    int area_[4] = {0, 0, 0, 0};
    uint32_t rate_millihz_ = 0;
    int mix_rate_ = 0;
    uint64_t first_frame_ = 0;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    std::FILE* sound_file_ = nullptr;
    uint64_t frames_ = 0, last_frame_ = 0;
    uint64_t sound_frames_ = 0; // written, and owed as silence
    uint64_t owed_silence_ = 0; // frames of silence not yet written
    bool sound_came_ = false;   // the rate is the one of the sound written
    NearestScaler scaler_;
    machine::Image scaled_;
};

} // namespace host
