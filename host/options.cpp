// options.cpp: the host options.
#include "host/options.h"

#include "host/error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/video_format.h"

namespace host {

// Turns command-line arguments into an Options value, and prints the same options as help and as a
// manual page. One table holds each option's name, value word, group, help and setter.
// parse_options has parse_one find the row and call its setter for each argument, then
// check_together applies the rules that need all options read. Errors travel as strings, empty for
// success, until parse_options throws them. usage_text and man_page walk the same table, so a new
// row reaches parsing and both texts; the frame ranges kept for `contains` include both ends.
bool FrameSet::contains(uint64_t frame) const {
    if (all)
        return true;
    for (const auto& [first, last] : ranges)
        if (frame >= first && frame <= last)
            return true;
    return false;
}

namespace {

// Accepts digits and nothing else. Comparing `ptr` with the end refuses trailing text such as
// "12x", and a number beyond 64 bits is an error, not a wrapped value.
std::optional<uint64_t> parse_count(std::string_view text) {
    uint64_t value = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A plain decimal number "D[.D]" with digits only; nullopt otherwise.
std::optional<double> parse_decimal(const std::string& text) {
    // The characters are checked by hand because strtod alone would also take signs, exponents,
    // "inf" and "nan". "5." and ".5" pass, while "." has no digit and is refused below.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    bool dot = false, digit = false;
    for (char c : text) {
        if (c == '.' && !dot)
            dot = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

// One bad item rejects the whole list: frame 0, a range that runs backwards, or nothing between
// two commas. Ranges stay in the order given and may overlap. "1,50,100-120" becomes 1 to 1, 50 to
// 50 and 100 to 120.
std::optional<FrameSet> parse_frame_list(const std::string& text) {
    FrameSet set;
    std::string_view list(text);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        // The item is split at its first dash. "5-" leaves an empty second number and "1-2-3"
        // leaves "2-3", and parse_count refuses both.
        std::size_t dash = item.find('-');
        std::optional<uint64_t> first, last;
        if (dash == std::string_view::npos) {
            first = last = parse_count(item);
        } else {
            first = parse_count(item.substr(0, dash));
            last = parse_count(item.substr(dash + 1));
        }
        if (!first || !last || *first == 0 || *last < *first)
            return std::nullopt;
        set.ranges.emplace_back(*first, *last);
        if (end == list.size())
            break;
        // After a trailing comma this equals the list's size, so the next round sees an empty item
        // and the list is refused.
        start = end + 1;
    }
    return set;
}

// The result is in thousandths of a hertz, so fractional rates survive as integers: "59.94"
// becomes 59940. Rounding, not truncating, matters because the product may land just below the
// whole number.
std::optional<uint32_t> parse_rate(const std::string& text) {
    std::optional<double> hz = parse_decimal(text);
    if (!hz || *hz < 1.0 || *hz > 1000.0)
        return std::nullopt;
    return static_cast<uint32_t>(std::llround(*hz * 1000.0));
}

// A megabyte is 1048576 bytes here, so "1.5" gives 1572864. Zero is accepted, and the upper limit
// is checked before the conversion to an integer.
std::optional<uint64_t> parse_megabytes(const std::string& text) {
    std::optional<double> mb = parse_decimal(text);
    if (!mb || *mb > 4096.0)
        return std::nullopt;
    return static_cast<uint64_t>(std::llround(*mb * 1048576.0));
}

namespace {

// Builds messages such as: bad value "20" for --scale (1 to 16).
std::string bad(const std::string& option, const std::string& value, const char* want) {
    return "bad value \"" + value + "\" for " + option + " (" + want + ")";
}

// Lets a setter store its value and check it in one return. The value is already stored when the
// error comes back, which does no harm because parse_options throws and its Options is dropped.
std::string needs(const std::string& value, const char* message) {
    return value.empty() ? std::string(message) : std::string();
}

// One option: its name, the word for its value (none for a flag), its group
// and its line of help, and what it does to the options. A setter returns ""
// or the error.
struct Option {
    // Held with its leading dashes, since find_option compares the whole word.
    const char* name;
    const char* value; // nullptr: a flag
    // Must be one of the three group constants below, not a literal with the same text: usage_text
    // and man_page compare the pointers, and a row that matches none of them would be missing from
    // both.
    const char* group;
    const char* help;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // setter changes has to be reached through the Options it is given.
    std::string (*set)(Options&, const std::string&);
};

constexpr const char* kWatching = "watching";
constexpr const char* kRendering = "rendering";
constexpr const char* kTesting = "testing";

// Rows appear in the help in this order within their group. A setter should judge its own value
// alone, as other options may still follow; rules that involve two options belong in
// check_together. When an option with a value is repeated, its setter runs again and the later
// value replaces the earlier.
const Option kOptions[] = {
    {"--card", "NAME|FILE", kWatching, "video card profile (default: default)",
     [](Options& o, const std::string& v) {
         o.card = v;
         // The error-code form of is_directory does not throw. A bare name that happens to match a
         // folder in the current directory is still accepted as a card name; the folder error
         // needs a slash or the .card ending as a sign that a path was meant.
         std::error_code ec;
         if (std::filesystem::is_directory(v, ec) &&
             (v.find('/') != std::string::npos || v.ends_with(".card")))
             return "--card " + v + " is a folder: give a card name or a .card file";
         return needs(v, "--card needs a name or file");
     }},
    {"--sound", "auto|pulse|sdl|none|setup", kWatching,
     "sound device: detect (the sound server, else SDL2), the sound server (PulseAudio or "
     "PipeWire), SDL2, silent, or the setup screen (default: auto)",
     [](Options& o, const std::string& v) {
         if (v == "auto")
             o.sound = Sound::Auto;
         else if (v == "none")
             o.sound = Sound::None;
         else if (v == "setup")
             o.sound = Sound::Setup;
         else if (v == "pulse")
             o.sound = Sound::Pulse;
         else if (v == "sdl")
             o.sound = Sound::Sdl;
         else
             return bad("--sound", v, "auto, pulse, sdl, none or setup");
         return std::string();
     }},
    {"--fullscreen", nullptr, kWatching, "start in fullscreen (Alt+Enter toggles)",
     [](Options& o, const std::string&) {
         o.fullscreen = true;
         return std::string();
     }},
    {"--scale", "N", kWatching, "window size N x 320 by N x 240 (default: 3)",
     [](Options& o, const std::string& v) {
         std::optional<uint64_t> n = parse_count(v);
         // Zero has to be refused here, because check_together reads any scale other than 0 as
         // "--scale was given".
         if (!n || *n < 1 || *n > 16)
             return bad("--scale", v, "1 to 16");
         o.scale = static_cast<int>(*n);
         return std::string();
     }},
    {"--integer-scale", nullptr, kWatching, "enlarge by whole factors only (closest to 4:3)",
     [](Options& o, const std::string&) {
         o.integer_scale = true;
         return std::string();
     }},
    {"--volume", "PERCENT", kWatching,
     "the volume over the show's own, 0 to 100 (default: 100; Alt+Up/Down)",
     [](Options& o, const std::string& v) {
         std::optional<uint64_t> n = parse_count(v);
         if (!n || *n > 100)
             return bad("--volume", v, "0 to 100");
         o.volume = static_cast<unsigned>(*n);
         return std::string();
     }},
    {"--mute", nullptr, kWatching, "start muted (Alt+M toggles)",
     [](Options& o, const std::string&) {
         o.mute = true;
         return std::string();
     }},
    {"--data", "DIR", kWatching, "the show's data folder (default: share/afterglow/data)",
     [](Options& o, const std::string& v) {
         o.data_dir = v;
         return needs(v, "--data needs a folder");
     }},
    {"--config", "FILE", kWatching,
     "read settings from FILE (default: $XDG_CONFIG_HOME/afterglow/afterglow.conf)",
     [](Options& o, const std::string& v) {
         o.config_path = v;
         return needs(v, "--config needs a file");
     }},
    {"--no-config", nullptr, kWatching, "read no settings file",
     [](Options& o, const std::string&) {
         o.no_config = true;
         return std::string();
     }},
    {"--headless", nullptr, kRendering, "no window: virtual time, one refresh per frame",
     [](Options& o, const std::string&) {
         o.headless = true;
         return std::string();
     }},
    {"--video", "FILE", kRendering,
     "render headless to a video file with its sound (ffmpeg): .mp4, .mkv or .mov (H.264 and "
     "AAC), .webm (VP9 and Opus), .gif (no sound); without --keys: Esc once the music has "
     "played through, and status 0 when the render is whole",
     [](Options& o, const std::string& v) {
         o.video_path = v;
         // A video implies a headless run, so check_together goes on to refuse the window options
         // beside --video even when --headless is not written.
         o.headless = true;
         return needs(v, "--video needs a file");
     }},
    {"--video-size", "WxH", kRendering,
     "the video's size, the picture enlarged sharply to 4:3 within it (default: 640x480)",
     [](Options& o, const std::string& v) {
         o.video_size = v;
         // The format is passed as null because --video may come later on the line. check_together
         // repeats the check once the file name, and so the format, is known.
         return check_video_size(v, nullptr, o.video_width, o.video_height);
     }},
    {"--capture", "DIR", kRendering, "write frames as DIR/frame-NNNNNN.png",
     [](Options& o, const std::string& v) {
         o.capture_dir = v;
         return needs(v, "--capture needs a folder");
     }},
    {"--capture-frames", "LIST", kRendering,
     "the frames to capture, e.g. 1,50,100-120 (default: all)",
     [](Options& o, const std::string& v) {
         std::optional<FrameSet> set = parse_frame_list(v);
         if (!set)
             return bad("--capture-frames", v, "frame numbers from 1, like 1,50,100-120");
         o.capture_frames = std::move(*set);
         // Recorded apart from the list itself so that check_together can tell "no list given",
         // which means every frame, from a list that was read.
         o.capture_frames_given = true;
         return std::string();
     }},
    {"--wav", "FILE", kRendering, "headless: write the sound to a WAV file",
     [](Options& o, const std::string& v) {
         o.wav_path = v;
         return needs(v, "--wav needs a file");
     }},
    {"--rate", "HZ", kRendering, "display refresh rate of a headless run (default: 70)",
     [](Options& o, const std::string& v) {
         std::optional<uint32_t> rate = parse_rate(v);
         if (!rate)
             return bad("--rate", v, "1 to 1000 Hz");
         o.rate_millihz = *rate;
         o.rate_given = true;
         return std::string();
     }},
    {"--speed", "display|max", kRendering,
     "at most one frame per refresh, or as fast as it goes (default: display)",
     [](Options& o, const std::string& v) {
         if (v == "display")
             o.speed = Speed::Display;
         else if (v == "max")
             o.speed = Speed::Max;
         else
             return bad("--speed", v, "display or max");
         return std::string();
     }},
    {"--keys", "LIST", kTesting,
     "keys: KEY typed ahead, FRAME:KEY at that frame (KEY: a character, esc, enter, space, "
     "tab, backspace, comma, up, down, left, right, home, end, pgup, pgdn, ins, del, f1 to f12)",
     [](Options& o, const std::string& v) {
         try {
             // `parse` reports by throwing while setters report by returning text, so the
             // exception is turned into the string that parse_one expects.
             o.keys = KeyScript::parse(v);
         } catch (const Error& e) {
             return std::string(e.what());
         }
         return std::string();
     }},
    {"--max-frames", "N", kTesting, "end the run (status 3) at frame N",
     [](Options& o, const std::string& v) {
         std::optional<uint64_t> n = parse_count(v);
         // Zero is refused because check_together takes a max_frames of 0 to mean that there is no
         // end.
         if (!n || *n == 0)
             return bad("--max-frames", v, "a frame count from 1");
         o.max_frames = *n;
         return std::string();
     }},
    {"--start", "FRAME", kRendering,
     "run to frame FRAME silently, writing nothing, then trace, capture, sound and video "
     "from there (--max-frames still counts from the show's start); in a window, the show "
     "plays from there",
     [](Options& o, const std::string& v) {
         std::optional<uint64_t> n = parse_count(v);
         // Unlike --max-frames, this accepts 0, which the later checks treat the same as leaving
         // the option out.
         if (!n)
             return bad("--start", v, "a frame number from 0");
         o.start = *n;
         return std::string();
     }},
    {"--trace", "FILE", kTesting, "write a line per frame: frame ms ticks sync mode hash",
     [](Options& o, const std::string& v) {
         o.trace_path = v;
         return needs(v, "--trace needs a file");
     }},
    {"--stats", nullptr, kTesting, "print frame counts and times at the end",
     [](Options& o, const std::string&) {
         o.stats = true;
         return std::string();
     }},
    {"--memory", "MB", kTesting, "the show's heap size in megabytes (default: 32)",
     [](Options& o, const std::string& v) {
         // The test is whether a value is present, not whether it is non-zero, so "0" passes and
         // only text that parse_megabytes refuses becomes an error.
         o.memory_bytes = parse_megabytes(v);
         return o.memory_bytes ? std::string() : bad("--memory", v, "0 to 4096 megabytes");
     }},
    {"--inspector", nullptr, kWatching, "open the inspector beside the picture (Alt+I toggles)",
     [](Options& o, const std::string&) {
         o.inspector = true;
         return std::string();
     }},
    {"--pause", nullptr, kWatching, "open the window paused, at --start if given (Alt+. steps)",
     [](Options& o, const std::string&) {
         o.pause = true;
         return std::string();
     }},
    {"--help", nullptr, kWatching, "print this help",
     [](Options& o, const std::string&) {
         o.help = true;
         return std::string();
     }},
    {"--version", nullptr, kWatching, "print the version",
     [](Options& o, const std::string&) {
         o.version = true;
         return std::string();
     }},
};

const Option* find_option(std::string_view name) {
    // -h exists only as this alias, so it is missing from the table and from the name list. Other
    // names must match in full; abbreviations are not looked for.
    if (name == "-h")
        name = "--help";
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Reads args[i] (and its value) into `o`; "" or the error.
std::string parse_one(const std::vector<std::string>& args, std::size_t& i, Options& o) {
    // Takes both "--name value" and "--name=value". In the first form `i` is moved on to the
    // value, so the caller's loop carries on after it.
    std::string name = args[i];
    std::optional<std::string> value;
    // The split is at the first equals sign, so further ones belong to the value: "--data=a=b"
    // gives "a=b". An argument without two leading dashes is left whole.
    if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    const Option* option = find_option(name);
    if (!option)
        return "unknown option \"" + args[i] + "\" (see --help)";
    if (!option->value) {
        // This tests for presence, so "--mute=" is refused too, although its value is empty.
        if (value)
            return name + " takes no value";
        return option->set(o, "");
    }
    // The next argument is cut at its equals sign before the lookup, so "--wav --rate=60" reports
    // a missing value for --wav and does not take "--rate=60" as a file name. Only arguments that
    // name a known option are held back, and the "=" form skips this test altogether.
    if (!value) {
        // A missing value must not swallow the next option.
        if (i + 1 >= args.size() || find_option(args[i + 1].substr(0, args[i + 1].find('='))))
            return name + " needs a value (" + option->value + ")";
        value = args[++i];
    }
    return option->set(o, *value);
}

// The rules between options, once all are read; "" or the error.
std::string check_together(Options& o) {
    // The first broken rule is returned, so the order of the tests decides which message is seen.
    // The Options are not merely checked: the capture set is completed here, and the video size is
    // read again against its format.
    if (o.capture_frames_given && o.capture_dir.empty())
        return "--capture-frames needs --capture DIR";
    if (!o.capture_dir.empty() && !o.capture_frames_given)
        o.capture_frames.all = true;
    if (!o.wav_path.empty() && !o.headless)
        return "--wav needs --headless";
    if (o.headless) {
        // All offending options are gathered so that one message names them together. A comma in
        // the list means more than one and selects the plural wording: "--scale only applies", but
        // "--fullscreen, --scale only apply".
        std::string window_only;
        for (auto [given, name] :
             {std::pair{o.fullscreen, "--fullscreen"}, std::pair{o.scale != 0, "--scale"},
              std::pair{o.integer_scale, "--integer-scale"}})
            if (given)
                window_only += (window_only.empty() ? "" : ", ") + std::string(name);
        if (!window_only.empty())
            return window_only +
                   (window_only.find(',') == std::string::npos
                        ? " only applies to a window; leave it out of a headless run"
                        : " only apply to a window; leave them out of a headless run");
    }
    if (!o.video_path.empty()) {
        // The file name alone decides the format. It must be known before the size check below,
        // which passes it on.
        std::optional<VideoFormat> format = video_format(o.video_path);
        if (!format)
            return "cannot tell the kind of video " + o.video_path + " (name it " +
                   video_extensions() + ")";
        if (!o.video_size.empty())
            if (std::string error =
                    check_video_size(o.video_size, &*format, o.video_width, o.video_height);
                !error.empty())
                return error;
    } else if (!o.video_size.empty()) {
        return "--video-size needs --video FILE";
    }
    if (o.capture_frames_given && !o.capture_frames.ranges.empty()) {
        // The frames written out are start..max_frames (0: no end).
        const uint64_t first = std::max<uint64_t>(o.start, 1);
        // With no frame limit the end is the largest 64-bit number, so the overlap test needs no
        // special case.
        const uint64_t last = o.max_frames != 0 ? o.max_frames : UINT64_MAX;
        // Two ranges meet when each begins no later than the other ends. With --start 100 and
        // --max-frames 200, 50-120 meets the run because 50 <= 200 and 120 >= 100, while 1-99 does
        // not. One range that meets it is enough; the others may lie outside.
        bool any = false;
        for (const auto& [from, to] : o.capture_frames.ranges)
            any = any || (from <= last && to >= first);
        if (!any)
            return "--capture-frames names no frame from " + std::to_string(first) +
                   (o.max_frames != 0 ? " to --max-frames " + std::to_string(last) : "") +
                   ": nothing would be captured";
    }
    // Equal numbers are allowed and leave that one frame. The test applies when both are non-zero,
    // since 0 stands for "not set" in each.
    if (o.start != 0 && o.max_frames != 0 && o.start > o.max_frames)
        return "--start " + std::to_string(o.start) + " is beyond --max-frames " +
               std::to_string(o.max_frames);
    if (!o.config_path.empty() && o.no_config)
        return "--config and --no-config exclude each other";
    return "";
}

// `text` wrapped into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    // Starts with one empty line so that back() is valid from the first word on. Empty text
    // therefore gives one empty line, not an empty list.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        // The 1 counts the space before the word. A word longer than `width` is not cut; it gets a
        // line of its own that runs over.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

// Roff text with its backslashes and dashes escaped.
std::string roff(const std::string& text) {
    // An unescaped backslash would start a roff command, and a plain dash may be typeset as a
    // hyphen, which no longer matches when an option is copied from the page. Text that already
    // holds roff markup must not pass through here, or its font changes would be printed as text.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

} // namespace

const HelpText& help_text() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The fields are filled by position, and the order here must follow the members of
    // HelpText.
    static const HelpText text = {
        "afterglow",
        "a re-creation of a mid-1990s PC demo on an emulated PC",
        "Afterglow plays the show in a window, with its music: a first act of about a "
        "minute, then a second act that runs until Esc is pressed (its music plays through "
        "in about three minutes, then starts again). It also renders the show headless, to "
        "pictures, a video, a sound file or a frame trace.",
        {
            {"any key", "skip the first act"},
            {"Esc", "end the second act, and so the show"},
            {"Alt+Enter", "toggle fullscreen"},
            {"Alt+S", "save the picture on screen as a PNG in the current folder"},
            {"Alt+P", "pause and resume"},
            {"Alt+Left, Alt+Right", "seek back and forward 10 s"},
            {"Alt+PgUp, Alt+PgDn", "seek back and forward 1 minute"},
            {"Alt+Home", "back to the start"},
            {"Alt+Up, Alt+Down", "volume up and down (kept in the settings file)"},
            {"Alt+M", "mute and unmute (kept in the settings file)"},
            {"Alt+I", "the inspector beside the picture"},
            {"Alt+. and Alt+,", "paused: one frame on, one frame back"},
            {"Alt+] and Alt+[", "twice and half the speed, 1/8 to 1 (silent below 1)"},
            {"Alt+N, Alt+B", "seek to the next and the previous sync"},
            {"Alt+C", "copy the inspector's text"},
        },
        {
            {"0", "the show's normal end, or the window was closed"},
            {"1", "the show's own error end (such as no video mode chosen)"},
            {"2", "host error: a bad option, setting, file or card"},
            {"3", "--max-frames reached (a --video render that ends there gives 0)"},
            {"4", "a headless run waits for a key its script never gives"},
        },
        "Photosensitivity warning: the show flashes the whole screen in time with its "
        "music. Viewers who are sensitive to flashing light should not watch it.",
        {
            {"afterglow --fullscreen", "watch the show on the whole screen"},
            {"afterglow --video show.mp4", "render the whole show, with its sound, to a video"},
            {"afterglow --headless --max-frames 1200 --capture pictures --capture-frames 1200",
             "save one picture of the first act as pictures/frame-001200.png"},
            {"afterglow --sound setup", "choose the sound device on the music kit's setup screen"},
        },
    };
    return text;
}

std::string usage_text(const std::vector<std::string>& card_names) {
    const HelpText& help = help_text();
    // Help text begins after 26 characters and may fill the 52 that remain up to 78.
    constexpr std::size_t column = 26, width = 78;
    // "  head" then `text` wrapped in the column, on the head's line when
    // the head leaves room.
    auto entry = [&](std::string head, const std::string& text) {
        head = "  " + head;
        std::string out = head;
        // At least one space must be left after the head. "--scale N" takes 11 characters with its
        // indent and is padded by 15; "--sound" with its list of values takes 35, so its text
        // starts on the next line. Clearing `head` tells the loop below to indent by the full
        // column.
        if (head.size() + 1 > column) {
            out += "\n";
            head.clear();
        }
        const std::vector<std::string> lines = wrap(text, width - column);
        for (std::size_t l = 0; l < lines.size(); l++) {
            // The first line is padded by what the head left over, the following lines by the
            // whole column.
            out += std::string(l == 0 && !head.empty() ? column - head.size() : column, ' ');
            out += lines[l] + "\n";
        }
        return out;
    };
    std::string out = "usage: afterglow [options]\n";
    for (const std::string& line : wrap(help.summary, width))
        out += line + "\n";
    // The table is walked once per group, so its rows need not be sorted by group: --start sits
    // among the testing rows but is listed under rendering.
    for (const char* group : {kWatching, kRendering, kTesting}) {
        out += std::string("\n") + group + ":\n";
        for (const Option& option : kOptions)
            if (option.group == group)
                out += entry(std::string(option.name) +
                                 (option.value ? std::string(" ") + option.value : ""),
                             option.help);
    }
    out += "\nkeys in the window:\n";
    for (const auto& [key, what] : help.keys)
        out += entry(key, what);
    // Without any card names the heading is left out as well.
    if (!card_names.empty()) {
        out += "\ncards:";
        for (const std::string& name : card_names)
            out += " " + name;
        out += "\n";
    }
    out += "\nexit status:\n";
    for (const auto& [status, what] : help.statuses)
        out += entry(status, what);
    out += "\n";
    for (const std::string& line : wrap(help.photosensitivity, width))
        out += line + "\n";
    return out;
}

std::string man_page(const std::string& version, const std::string& date) {
    const HelpText& help = help_text();
    // The version and the date go between quotes unescaped, so neither may contain a double quote.
    std::string out = ".TH AFTERGLOW 6 \"" + date + "\" \"afterglow " + version + "\" \"Games\"\n";
    out += ".SH NAME\nafterglow \\- " + roff(help.tagline) + "\n";
    out += ".SH SYNOPSIS\n.B afterglow\n[\\fIoptions\\fR]\n";
    out += ".SH DESCRIPTION\n" + roff(help.summary) + "\n";
    out += ".SH WARNING\n" + roff(help.photosensitivity) + "\n";
    out += ".SH OPTIONS\n";
    // The group order is written out here and in usage_text; a new group has to be added to both
    // loops or its options go unlisted in one of them.
    for (const char* group : {kWatching, kRendering, kTesting}) {
        out += std::string(".SS For ") + group + "\n";
        for (const Option& option : kOptions) {
            if (option.group != group)
                continue;
            // The .TP request takes the next line as the tag and what follows as the indented
            // text. Name and value word must therefore share this line, and the help starts after
            // the newline.
            out += std::string(".TP\n.B ") + roff(option.name);
            if (option.value)
                out += std::string(" \\fI") + roff(option.value) + "\\fR";
            out += "\n" + roff(option.help) + "\n";
        }
    }
    out += ".SH KEYS\n";
    for (const auto& [key, what] : help.keys)
        out += ".TP\n.B " + roff(key) + "\n" + roff(what) + "\n";
    // This block is roff markup already and bypasses roff(), so dashes and font changes are
    // escaped by hand. Text added here has to do the same.
    out += ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/afterglow/afterglow.conf\n"
           "(\\fI~/.config/afterglow/afterglow.conf\\fR when XDG_CONFIG_HOME is unset) "
           "Settings, one \\fIkey\\fR = \\fIvalue\\fR a line, named like the long options: "
           "card, scale, integer\\-scale, fullscreen (yes or no), sound, volume, mute (yes or "
           "no); # starts a comment. The window keeps volume and mute there as they change. The "
           "command line wins. A headless run reads the file only when given "
           "\\fB\\-\\-config\\fR, and leaves out its window settings (scale, integer\\-scale, "
           "fullscreen, volume, mute).\n"
           ".TP\n.I /usr/share/afterglow/data\nThe show's data files (of an installed "
           "prefix: \\fIPREFIX\\fR/share/afterglow/data, beside the program's own folder).\n"
           ".TP\n.I /usr/share/afterglow/cards\nThe video card profiles, "
           "\\fINAME\\fR.card.\n";
    out += ".SH ENVIRONMENT\n.TP\n.B AFTERGLOW_HOME\nA folder holding data/ and cards/ to use "
           "instead of the installed ones.\n";
    out += ".SH EXIT STATUS\n";
    for (const auto& [status, what] : help.statuses)
        out += ".TP\n.B " + status + "\n" + roff(what) + "\n";
    out += ".SH EXAMPLES\n";
    // The examples go into the manual page only; usage_text does not print them.
    for (const auto& [command, what] : help.examples)
        out += ".TP\n.B " + roff(command) + "\n" + roff(what) + "\n";
    out += ".SH SEE ALSO\n.BR afterglow\\-data (6),\n.BR ffmpeg (1)\n";
    out += ".SH AUTHOR\nThe Afterglow developers.\n";
    return out;
}

std::vector<std::string> option_names() {
    std::vector<std::string> names;
    // Follows the order of the table, and the names keep their dashes.
    for (const Option& option : kOptions)
        names.emplace_back(option.name);
    return names;
}

bool option_takes_value(const std::string& name) {
    // False for an unknown name as well as for a flag, so a caller who must tell them apart has to
    // look in option_names.
    const Option* option = find_option(name);
    return option && option->value;
}

std::string option_value_word(const std::string& name) {
    // The word shown in the help, such as "PERCENT" for --volume; empty for a flag or an unknown
    // name.
    const Option* option = find_option(name);
    return option && option->value ? option->value : "";
}

Options parse_options(const std::vector<std::string>& args) {
    // Expects the arguments without the program's name, and throws at the first one that fails, so
    // a caller never receives a half-read result.
    Options options;
    for (std::size_t i = 0; i < args.size(); i++)
        if (std::string error = parse_one(args, i, options); !error.empty())
            throw Error(error);
    // Has to wait until the loop is done, since the rules hold whatever the order of the
    // arguments: --capture-frames may stand before the --capture it needs.
    if (std::string error = check_together(options); !error.empty())
        throw Error(error);
    return options;
}

} // namespace host
