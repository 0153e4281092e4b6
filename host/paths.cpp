// paths.cpp: the program's data and cards folders, found from its own place.
#include "host/paths.h"

#include <algorithm>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

// Chooses the data and cards folders from the option, the environment value and the executable's
// folder, and lists the card profiles. File system errors arrive in error codes, not exceptions,
// and end as an empty path, the next choice or a shorter list.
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
        // Folds the ".." by text alone: /opt/x/bin/../share/afterglow/data becomes
        // /opt/x/share/afterglow/data.
        found = {(share / "data").lexically_normal(), (share / "cards").lexically_normal()};
    } else {
        found = {exe / "data", exe / "cards"};
    }
    // Replaces the data folder only; cards keeps the choice made above.
    if (!data_option.empty())
        found.data = data_option;
    return found;
}

std::vector<std::string> card_names(const fs::path& cards) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(cards, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".card")
            names.push_back(it->path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace host
