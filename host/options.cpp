// options.cpp: the host options.
#include "host/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace host {

bool FrameSet::contains(uint64_t frame) const {
    if (all)
        return true;
    for (const auto& [first, last] : ranges)
        if (frame >= first && frame <= last)
            return true;
    return false;
}

namespace {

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

std::optional<FrameSet> parse_frame_list(const std::string& text) {
    FrameSet set;
    std::string_view list(text);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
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
        start = end + 1;
    }
    return set;
}

std::optional<uint32_t> parse_rate(const std::string& text) {
    std::optional<double> hz = parse_decimal(text);
    if (!hz || *hz < 1.0 || *hz > 1000.0)
        return std::nullopt;
    return static_cast<uint32_t>(std::llround(*hz * 1000.0));
}

std::optional<uint64_t> parse_megabytes(const std::string& text) {
    std::optional<double> mb = parse_decimal(text);
    if (!mb || *mb > 4096.0)
        return std::nullopt;
    return static_cast<uint64_t>(std::llround(*mb * 1048576.0));
}

std::string usage_text() {
    return "usage: afterglow [options]\n"
           "  --data DIR              the show's data folder (default: the build's)\n"
           "  --card NAME|FILE        video card profile (default: default)\n"
           "  --sound auto|none|setup sound device: detect, silent, or the setup screen\n"
           "  --memory MB             the show's heap size in megabytes (default 32)\n"
           "  --headless              no window: virtual time, one refresh per frame\n"
           "  --rate HZ               display refresh rate of a headless run (default 70)\n"
           "  --speed display|max     at most one frame per refresh, or as fast as it goes\n"
           "  --keys LIST             keys: KEY typed ahead, FRAME:KEY at that frame\n"
           "                          (KEY: a character, esc, enter, space, tab, backspace,\n"
           "                          comma, up, down, left, right, home, end, pgup, pgdn,\n"
           "                          ins, del, f1 to f12)\n"
           "  --max-frames N          end the run (status 3) at frame N\n"
           "  --capture DIR           write frames as DIR/frame-NNNNNN.png\n"
           "  --capture-frames LIST   the frames to capture, e.g. 1,50,100-120 (default: all)\n"
           "  --wav FILE              headless: write the sound to a WAV file\n"
           "  --trace FILE            write a line per frame: frame ms ticks sync mode hash\n"
           "  --video FILE            render headless to a video file with its sound (ffmpeg);\n"
           "                          without --keys: Esc once the music has played through\n"
           "  --stats                 print frame counts and times at the end\n"
           "  --fullscreen            start in fullscreen (Alt+Enter toggles)\n"
           "  --scale N               window size N x 320 by N x 240\n"
           "  --integer-scale         enlarge by whole factors only (closest to 4:3)\n"
           "  --help, --version\n"
           "exit status: the show's own; 2 host error; 3 --max-frames reached;\n"
           "4 a headless run waits for a key its script never gives\n";
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    bool frames_given = false;
    using Setter = std::function<std::string(const std::string&)>; // "" or an error
    auto bad = [](const std::string& option, const std::string& value, const char* want) {
        return "bad value \"" + value + "\" for " + option + " (" + want + ")";
    };
    const std::map<std::string, Setter, std::less<>> valued = {
        {"--data",
         [&](const std::string& v) {
             o.data_dir = v;
             return v.empty() ? std::string("--data needs a folder") : std::string();
         }},
        {"--card",
         [&](const std::string& v) {
             o.card = v;
             return v.empty() ? std::string("--card needs a name or file") : std::string();
         }},
        {"--sound",
         [&](const std::string& v) {
             if (v == "auto")
                 o.sound = Sound::Auto;
             else if (v == "none")
                 o.sound = Sound::None;
             else if (v == "setup")
                 o.sound = Sound::Setup;
             else
                 return bad("--sound", v, "auto, none or setup");
             return std::string();
         }},
        {"--memory",
         [&](const std::string& v) {
             o.memory_bytes = parse_megabytes(v);
             return o.memory_bytes ? std::string() : bad("--memory", v, "0 to 4096 megabytes");
         }},
        {"--rate",
         [&](const std::string& v) {
             std::optional<uint32_t> rate = parse_rate(v);
             if (!rate)
                 return bad("--rate", v, "1 to 1000 Hz");
             o.rate_millihz = *rate;
             o.rate_given = true;
             return std::string();
         }},
        {"--speed",
         [&](const std::string& v) {
             if (v == "display")
                 o.speed = Speed::Display;
             else if (v == "max")
                 o.speed = Speed::Max;
             else
                 return bad("--speed", v, "display or max");
             return std::string();
         }},
        {"--keys",
         [&](const std::string& v) {
             std::string error;
             std::optional<KeyScript> script = KeyScript::parse(v, error);
             if (!script)
                 return error;
             o.keys = std::move(*script);
             return std::string();
         }},
        {"--max-frames",
         [&](const std::string& v) {
             std::optional<uint64_t> n = parse_count(v);
             if (!n || *n == 0)
                 return bad("--max-frames", v, "a frame count from 1");
             o.max_frames = *n;
             return std::string();
         }},
        {"--capture",
         [&](const std::string& v) {
             o.capture_dir = v;
             return v.empty() ? std::string("--capture needs a folder") : std::string();
         }},
        {"--capture-frames",
         [&](const std::string& v) {
             std::optional<FrameSet> set = parse_frame_list(v);
             if (!set)
                 return bad("--capture-frames", v, "frame numbers from 1, like 1,50,100-120");
             o.capture_frames = std::move(*set);
             frames_given = true;
             return std::string();
         }},
        {"--wav",
         [&](const std::string& v) {
             o.wav_path = v;
             return v.empty() ? std::string("--wav needs a file") : std::string();
         }},
        {"--video",
         [&](const std::string& v) {
             o.video_path = v;
             o.headless = true;
             return v.empty() ? std::string("--video needs a file") : std::string();
         }},
        {"--trace",
         [&](const std::string& v) {
             o.trace_path = v;
             return v.empty() ? std::string("--trace needs a file") : std::string();
         }},
        {"--scale",
         [&](const std::string& v) {
             std::optional<uint64_t> n = parse_count(v);
             if (!n || *n < 1 || *n > 16)
                 return bad("--scale", v, "1 to 16");
             o.scale = static_cast<int>(*n);
             return std::string();
         }},
    };
    const std::map<std::string, bool*, std::less<>> flags = {
        {"--headless", &o.headless},
        {"--stats", &o.stats},
        {"--fullscreen", &o.fullscreen},
        {"--integer-scale", &o.integer_scale},
        {"--help", &o.help},
        {"-h", &o.help},
        {"--version", &o.version},
    };

    for (std::size_t i = 0; i < args.size(); i++) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (auto flag = flags.find(name); flag != flags.end()) {
            if (value) {
                result.error = name + " takes no value";
                return result;
            }
            *flag->second = true;
            continue;
        }
        auto setter = valued.find(name);
        if (setter == valued.end()) {
            result.error = "unknown option \"" + args[i] + "\" (see --help)";
            return result;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            value = args[++i];
        }
        if (std::string error = setter->second(*value); !error.empty()) {
            result.error = error;
            return result;
        }
    }
    if (frames_given && o.capture_dir.empty()) {
        result.error = "--capture-frames needs --capture DIR";
        return result;
    }
    if (!o.capture_dir.empty() && !frames_given)
        o.capture_frames.all = true;
    if (!o.wav_path.empty() && !o.headless) {
        result.error = "--wav needs --headless";
        return result;
    }
    return result;
}

} // namespace host
