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

// find_locations for this program as it runs: with AFTERGLOW_HOME from the
// environment and the executable's own folder.
Locations program_locations(const std::string& data_option);

// The names of the NAME.card profiles in `cards`, sorted; empty when none.
std::vector<std::string> card_names(const std::filesystem::path& cards);

// What is wrong with the data folder `data`, in one line that names it and
// says what to do; "" when it is a folder that holds any of the show's
// files (a damaged or missing file is then the show's own error).
std::string data_folder_problem(const std::filesystem::path& data);

// What is wrong with `card` as --card takes it, when it is a NAME that no
// profile in `cards` has (the message lists the known ones); "" otherwise,
// also for a path (read, and reported by its reader, later).
std::string card_name_problem(const std::string& card, const std::filesystem::path& cards);

} // namespace host
