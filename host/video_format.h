// video_format.h: what --video and --video-size ask for, worked out from the
// names alone, before anything is rendered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

inline constexpr int kVideoWidth = 640, kVideoHeight = 480; // the default --video-size
inline constexpr int kMaxVideoWidth = 7680, kMaxVideoHeight = 4320;

// What a video file's extension asks for: its encoders, and whether it holds
// sound. .mp4, .mkv and .mov: H.264 and AAC; .webm: VP9 and Opus; .gif: a
// palette GIF without sound.
struct VideoFormat {
    std::string extension;     // ".mp4"
    std::string video_encoder; // ffmpeg's name: "libx264"
    std::string audio_encoder; // empty: no sound
    bool even_size;            // the encoder takes even widths and heights only
};
// The format of `output` by its extension (in any case); nullopt when unknown.
std::optional<VideoFormat> video_format(const std::filesystem::path& output);
// The extensions known, for messages: ".mp4, .mkv, .mov, .webm or .gif".
std::string video_extensions();

// Parses "WxH" for a video of `format`; "" or what is wrong with it.
std::string check_video_size(const std::string& text, const VideoFormat* format, int& width,
                             int& height);

} // namespace host
