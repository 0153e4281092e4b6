// config.cpp: the settings file.
#include "host/config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/error.h"
#include "host/options.h"
#include "host/paths.h"
#include "kit/output_file.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Turns the `key = value` lines of a settings file into the arguments a command line would hold,
// so parse_options judges both. options_with_config parses the command line first to learn whether
// and where to read a file, has read_config collect the file's arguments, and parses the two lists
// joined. save_setting takes a separate path: it edits the text of the file, changing or adding
// one line and keeping the others.
constexpr std::size_t kMaxLineLength = 4096;

// The settings a file may hold, whether each is a yes/no flag, and whether
// it is the window's alone (a headless run given the file leaves it out).
struct Setting {
    const char* key;
    bool flag;
    bool window;
};
constexpr Setting kSettings[] = {
    {"card", false, false},     {"scale", false, true},  {"integer-scale", true, true},
    {"fullscreen", true, true}, {"sound", false, false}, {"volume", false, true},
    {"mute", true, true},
};

// Whether `arg`, as setting_arguments makes it, is a window setting's.
bool window_argument(const std::string& arg) {
    for (const Setting& s : kSettings)
        if (s.window &&
            (arg == std::string("--") + s.key || arg.starts_with(std::string("--") + s.key + "=")))
            return true;
    return false;
}

// `value` without a comment after it: a # after a space or a tab.
std::string without_comment(const std::string& value) {
    for (std::size_t i = 1; i < value.size(); i++)
        if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return value.substr(0, i);
    return value;
}

std::string known_settings() {
    std::string list;
    for (const Setting& s : kSettings)
        list += (list.empty() ? "" : ", ") + std::string(s.key);
    return list;
}

// Dropping '\r' lets files with Windows line ends read the same; text of nothing but blanks gives
// an empty string.
std::string trim(const std::string& text) {
    const char* space = " \t\r";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The arguments of one `key = value` line; throws host::Error naming `where`.
std::vector<std::string> setting_arguments(const std::string& line, const std::string& where) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        throw Error(where + ": expected key = value");
    const std::string key = trim(line.substr(0, eq)),
                      value = trim(without_comment(line.substr(eq + 1)));
    const Setting* setting = nullptr;
    for (const Setting& s : kSettings)
        if (key == s.key)
            setting = &s;
    if (!setting)
        throw Error(where + ": unknown setting \"" + key + "\" (known: " + known_settings() + ")");
    std::vector<std::string> args;
    if (setting->flag) {
        if (value == "yes" || value == "true" || value == "1")
            args = {"--" + key};
        else if (value != "no" && value != "false" && value != "0")
            throw Error(where + ": bad value \"" + value + "\" for " + key + " (yes or no)");
    } else {
        args = {"--" + key + "=" + value};
    }
    try {
        parse_options(args);
    } catch (const Error& e) {
        throw Error(where + ": " + e.what());
    }
    if (key == "card")
        if (std::string problem = card_name_problem(value, program_locations("").cards);
            !problem.empty())
            throw Error(where + ": " + problem);
    return args;
}

} // namespace

fs::path default_config_path() {
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the path is
    // empty, and options_with_config reads no file.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "afterglow" / "afterglow.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "afterglow" / "afterglow.conf";
    return {};
}

std::vector<std::string> read_config(const fs::path& path, bool must_exist) {
    const std::string name = path.string();
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        if (must_exist)
            throw Error(name + ": settings file not found");
        return {};
    }
    if (fs::is_directory(status))
        throw Error(name + ": is a folder, not a settings file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(name + ": cannot read settings file (" + std::strerror(errno) + ")");
    std::vector<std::string> args;
    std::string line;
    std::size_t number = 1;
    auto finish_line = [&] {
        const std::string text = trim(line);
        if (!text.empty() && text[0] != '#')
            for (std::string& arg : setting_arguments(text, name + ":" + std::to_string(number)))
                args.push_back(std::move(arg));
        line.clear();
        number++;
    };
    // A byte-order mark some editors write first is no part of the first key.
    if (in.peek() == 0xef) {
        char mark[3] = {};
        if (!in.read(mark, 3) || std::string(mark, 3) != "\xef\xbb\xbf") {
            in.clear();
            in.seekg(0);
        }
    }
    char c;
    while (in.get(c)) {
        if (c == '\n') {
            finish_line();
            continue;
        }
        if (line.size() >= kMaxLineLength)
            throw Error(name + ":" + std::to_string(number) + ": line longer than " +
                        std::to_string(kMaxLineLength) + " characters");
        line += c;
    }
    if (in.bad())
        throw Error(name + ": cannot read settings file (" + std::strerror(errno) + ")");
    finish_line();
    return args;
}

void save_setting(const fs::path& path, const std::string& key, const std::string& value) {
    const auto failure = [&](const std::string& reason) {
        return Error(path.string() + ": cannot save the setting " + key + " (" + reason + ")");
    };
    std::vector<std::string> lines;
    {
        std::error_code ec;
        std::ifstream in(path, std::ios::binary);
        if (!in && fs::exists(path, ec)) // its lines would be lost
            throw failure(std::string("cannot read it: ") + std::strerror(errno));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (in.bad())
            throw failure(std::string("cannot read it: ") + std::strerror(errno));
    }
    const std::string wanted = key + " = " + value;
    bool replaced = false;
    for (std::string& line : lines) {
        const std::size_t eq = line.find('=');
        const std::string text = trim(line);
        if (!replaced && eq != std::string::npos && !text.empty() && text[0] != '#' &&
            trim(line.substr(0, eq)) == key) {
            line = wanted;
            replaced = true;
        }
    }
    if (!replaced)
        lines.push_back(wanted);
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    // Written beside the file it names (a symbolic link is followed, the
    // file's permissions kept) and renamed over it: never half a settings
    // file.
    std::error_code ec;
    fs::create_directories(kit::through_links(path).parent_path(), ec);
    kit::OutputFile out;
    if (!out.open(path) || !out.append(text.data(), text.size()) || !out.commit())
        throw failure(std::strerror(errno)); // read before the file beside goes
}

Options options_with_config(const std::vector<std::string>& args) {
    Options given = parse_options(args);
    const Options& o = given;
    if (o.help || o.version || o.no_config || (o.headless && o.config_path.empty()))
        return given;
    const bool named = !o.config_path.empty();
    const fs::path path = named ? fs::path(o.config_path) : default_config_path();
    if (path.empty())
        return given;
    std::vector<std::string> all = read_config(path, named);
    // One settings file serves every kind of run: a headless one leaves out
    // what only a window has (its own command line may not name them).
    if (o.headless)
        std::erase_if(all, window_argument);
    if (all.empty())
        return given;
    all.insert(all.end(), args.begin(), args.end());
    try {
        return parse_options(all);
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + " (with the settings of " + path.string() + ")");
    }
}

} // namespace host
