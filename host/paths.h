// paths.h: where the program finds the show's data and its card profiles.
// An installed program keeps them in PREFIX/share/afterglow beside its own
// bin/ folder; a program in its build folder finds them beside itself. No
// path of the machine that built it is compiled in, so an installed tree can
// be moved as a whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The environment variable naming a folder that holds data/ and cards/.
inline constexpr const char* kHomeVariable = "AFTERGLOW_HOME";

struct Locations {
    std::filesystem::path data;  // the data folder (13 files)
    std::filesystem::path cards; // the folder of NAME.card profiles
};

// The folder of the running executable (from /proc/self/exe); empty when
// unknown.
std::filesystem::path executable_folder();

// The data and cards folders, in this order of precedence: `data_option`
// (--data) for the data; AFTERGLOW_HOME/data and AFTERGLOW_HOME/cards; then
// EXE/../share/afterglow/{data,cards} when that folder exists; then EXE/data
// and EXE/cards (the build folder). `home` is the variable's value or empty,
// `exe` the executable's folder.
Locations find_locations(const std::string& data_option, const std::string& home,
                         const std::filesystem::path& exe);

// The names of the NAME.card profiles in `cards`, sorted; empty when none.
std::vector<std::string> card_names(const std::filesystem::path& cards);

} // namespace host
