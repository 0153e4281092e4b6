// paths.cpp: the program's data and cards folders, found from its own place.
#include "host/paths.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

// Works out the data and cards folders from an option, an environment value and the executable's
// own place, lists the card profiles, and words the complaint when a folder or card name is wrong.
// program_locations gathers the inputs and find_locations chooses between them. Disk queries take
// an error_code, so a failed one counts as "not there" instead of throwing.
fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

Locations find_locations(const std::string& data_option, const std::string& home,
                         const fs::path& exe) {
    Locations found;
    std::error_code ec;
    if (!home.empty()) {
        found = {fs::path(home) / "data", fs::path(home) / "cards"};
    } else if (fs::path share = exe / ".." / "share" / "afterglow";
               !exe.empty() && fs::is_directory(share, ec)) {
        // lexically_normal folds the ".." away by text alone: /usr/bin/../share/afterglow/data
        // becomes /usr/share/afterglow/data.
        found = {(share / "data").lexically_normal(), (share / "cards").lexically_normal()};
    } else {
        // An unknown executable folder ends up here too; the empty path then gives plain "data"
        // and "cards", relative to the current directory.
        found = {exe / "data", exe / "cards"};
    }
    // Replaces the data folder alone; the cards stay where the branches above put them.
    if (!data_option.empty())
        found.data = data_option;
    return found;
}

Locations program_locations(const std::string& data_option) {
    const char* home = std::getenv(kHomeVariable);
    return find_locations(data_option, home ? home : "", executable_folder());
}

std::vector<std::string> card_names(const fs::path& cards) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error midway keeps the names
    // found so far.
    for (fs::directory_iterator it(cards, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".card")
            names.push_back(it->path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string data_folder_problem(const fs::path& data) {
    // The files afterglow-data generate makes (datagen/CMakeLists.txt).
    static const char* const kShowFiles[] = {
        "dnb7.xm", "kv9lo3.raw", "rom1474.raw", "f2_842.raw", "courier.raw", "txt1.txt", "blue.raw",
        "red.raw", "yellow.raw", "green.raw",   "white.raw",  "mtun1.raw",   "mtun2.raw"};
    std::error_code ec;
    if (!fs::is_directory(data, ec))
        return "data folder not found: " + data.string() + " (give --data DIR or set " +
               kHomeVariable + ")";
    for (const char* name : kShowFiles)
        if (fs::exists(data / name, ec))
            return "";
    return "the data folder " + data.string() +
           " holds none of the show's files: give --data a folder made by "
           "\"afterglow-data generate DIR\", or leave --data out for the installed one";
}

std::string card_name_problem(const std::string& card, const fs::path& cards) {
    std::error_code ec;
    // A slash or an extension makes it a path, not a name: "abc" is looked up as abc.card, while
    // "./abc" and "abc.card" pass unchecked.
    const bool by_name = card.find('/') == std::string::npos && !fs::path(card).has_extension();
    if (!by_name || fs::exists(cards / (card + ".card"), ec))
        return "";
    std::string known;
    for (const std::string& name : card_names(cards))
        known += (known.empty() ? "" : ", ") + name;
    return "no card profile named \"" + card + "\"" +
           (known.empty() ? " (no cards in " + cards.string() + ")" : " (known: " + known + ")");
}

} // namespace host
