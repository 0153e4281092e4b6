// options.h: the host options of the afterglow executable and their parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/key_script.h"

namespace host {

enum class Sound { Auto, None, Setup, Pulse, Sdl };
enum class Speed { Display, Max };

// A set of frame boundary numbers, from a list like "1,50,100-120".
class FrameSet {
  public:
    bool all = false;                                  // every frame (the default of --capture)
    std::vector<std::pair<uint64_t, uint64_t>> ranges; // inclusive, each first <= last
    bool contains(uint64_t frame) const;
};

struct Options {
    std::string data_dir; // empty: found beside the program (see host/paths.h)
    std::string card = "default";
    Sound sound = Sound::Auto;
    std::optional<uint64_t> memory_bytes; // --memory, in bytes
    bool headless = false;
    uint32_t rate_millihz = 70000;
    bool rate_given = false; // --rate was given (a window otherwise follows its display)
    Speed speed = Speed::Display;
    KeyScript keys;
    uint64_t max_frames = 0; // 0: no limit
    uint64_t start = 0;      // --start: the first boundary written out (0: from the start)
    std::string capture_dir;
    FrameSet capture_frames;
    std::string wav_path;
    std::string trace_path;
    std::string video_path;                    // --video: a headless run recorded with its sound
    int video_width = 640, video_height = 480; // --video-size
    std::string video_size;                    // as given, checked against the format
    bool stats = false;
    bool fullscreen = false;
    int scale = 0;              // 0: the default window size
    bool integer_scale = false; // whole factors only, no smoothing
    unsigned volume = 100;      // the host's volume over the show's, in percent
    bool mute = false;
    bool inspector = false;                // --inspector: the panel beside the picture
    bool pause = false;                    // --pause: the window opens paused (at --start)
    std::vector<std::string> command_line; // as given (a seek runs the program again with it)
    std::string config_path;               // --config: the settings file to read
    bool no_config = false;                // --no-config
    bool capture_frames_given = false;
    bool help = false;
    bool version = false;
};

// args without argv[0]; throws host::Error with a one-line message.
Options parse_options(const std::vector<std::string>& args);

// Parses "1,50,100-120" (frame numbers from 1); nullopt when malformed.
std::optional<FrameSet> parse_frame_list(const std::string& text);

// Parses a refresh rate in Hz ("70", "59.94") into millihertz; nullopt when
// malformed or outside 1..1000 Hz.
std::optional<uint32_t> parse_rate(const std::string& text);

// Parses a heap size in megabytes ("32", "0.5") into bytes; nullopt when
// malformed or above 4096 MB.
std::optional<uint64_t> parse_megabytes(const std::string& text);

// The words of --help and of the man page besides the options.
struct HelpText {
    std::string name, tagline, summary;
    std::vector<std::pair<std::string, std::string>> keys;     // key, what it does
    std::vector<std::pair<std::string, std::string>> statuses; // exit status, meaning
    std::string photosensitivity;                              // the warning
    std::vector<std::pair<std::string, std::string>> examples; // command, what it does
};
const HelpText& help_text();

// The text of --help, naming the card profiles given. The man page is made
// from the same table of options, so that the two cannot drift apart.
std::string usage_text(const std::vector<std::string>& card_names = {});
// The man page (roff, section 6) of this version, dated `date` (YYYY-MM-DD).
std::string man_page(const std::string& version, const std::string& date);

std::vector<std::string> option_names(); // every long option, as the table has them
bool option_takes_value(const std::string& name);
std::string option_value_word(const std::string& name); // "FILE", "N", ...; "" for a flag

} // namespace host
