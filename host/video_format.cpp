// video_format.cpp: the video kinds and sizes the options accept.
#include "host/video_format.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// Decides from text alone which encoders a video gets and what frame size it may have. kFormats
// feeds both video_format, which looks an extension up, and video_extensions, which lists them for
// messages, so a new row reaches both. check_video_size takes such a row for its even-size rule,
// or null to leave that rule out.
const VideoFormat kFormats[] = {
    {".mp4", "libx264", "aac", true}, {".mkv", "libx264", "aac", true},
    {".mov", "libx264", "aac", true}, {".webm", "libvpx-vp9", "libopus", true},
    {".gif", "gif", "", false},
};

} // namespace

std::optional<VideoFormat> video_format(const std::filesystem::path& output) {
    std::string extension = output.extension().string();
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const VideoFormat& format : kFormats)
        if (format.extension == extension)
            return format;
    return std::nullopt;
}

std::string video_extensions() {
    std::string list;
    const std::size_t n = std::size(kFormats);
    for (std::size_t i = 0; i < n; i++)
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + kFormats[i].extension;
    return list;
}

std::string check_video_size(const std::string& text, const VideoFormat* format, int& width,
                             int& height) {
    const std::string bad = "bad value \"" + text + "\" for --video-size";
    const std::size_t x = text.find('x');
    // Five characters at most on each side keep the numbers within int for stoi.
    if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 5 ||
        text.size() - x - 1 > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c == 'x' || std::isdigit(c); }))
        return bad + " (WIDTHxHEIGHT, like 1280x960)";
    const int w = std::stoi(text.substr(0, x)), h = std::stoi(text.substr(x + 1));
    if (w < 2 || h < 2 || w > kMaxVideoWidth || h > kMaxVideoHeight)
        return bad + " (from 2x2 to " + std::to_string(kMaxVideoWidth) + "x" +
               std::to_string(kMaxVideoHeight) + ")";
    if (format && format->even_size && (w % 2 != 0 || h % 2 != 0))
        return bad + " (" + format->extension + " takes an even width and height)";
    // Stored after the checks, so a refused size leaves the caller's values as they were.
    width = w;
    height = h;
    return "";
}

} // namespace host
