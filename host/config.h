// config.h: the settings file, $XDG_CONFIG_HOME/afterglow/afterglow.conf.
// It holds what a viewer sets once, as `key = value` lines named like the
// long options: card, scale, integer-scale, fullscreen, sound, volume, mute
// (the last two kept by the window as the viewer changes them). Blank lines
// and lines starting with # are skipped, and so is a # after a space or a
// tab in a value, and a byte-order mark at the start. A `card` is checked
// against the installed profiles there and then, so that FILE:LINE names it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The settings file's usual place: $XDG_CONFIG_HOME/afterglow/afterglow.conf,
// or ~/.config/… when XDG_CONFIG_HOME is unset; empty when neither is known.
std::filesystem::path default_config_path();

// The settings of `path` as command-line arguments ("--card", "wide", …),
// each line checked as the option it names. Throws host::Error with one line
// naming the file (and the line) when the file cannot be read or a line is
// wrong. `must_exist`: a missing file is an error too (else no settings).
std::vector<std::string> read_config(const std::filesystem::path& path, bool must_exist);

// Sets `key = value` in the settings file at `path` (made if missing),
// keeping its other lines, in one whole write: a symbolic link is followed
// and the file's permissions kept. Throws host::Error with one line naming
// `key` and the reason when it cannot be read or written (a caller saves
// the setting that changed).
void save_setting(const std::filesystem::path& path, const std::string& key,
                  const std::string& value);

// Parses the command line with the settings file under it: the command line
// wins. Reads the file of --config, or else the usual one, but none for
// --no-config, and none for a headless run without --config; a headless run
// leaves out the file's window settings (scale, integer-scale, fullscreen,
// volume, mute). Throws host::Error for a bad option or setting.
struct Options;
Options options_with_config(const std::vector<std::string>& args);

} // namespace host
