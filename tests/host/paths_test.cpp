// paths_test.cpp: where the program looks for its data and cards.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/paths.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    const char* name;
    bool installed; // PREFIX/share/afterglow exists beside bin/
    // An empty string stands for a setting that was not given.
    std::string home, data;
    std::string want_data, want_cards; // relative to the test folder
};

class Locations : public testing::TestWithParam<Place> {};

TEST_P(Locations, FollowTheOrderOfPrecedence) {
    // The process id and the case name keep test processes that run at the same time out of each
    // other's folders.
    const fs::path root = fs::temp_directory_path() /
                          ("afterglow-paths-" + std::to_string(getpid()) + GetParam().name);
    // A share folder left by an earlier run would make the build_folder case look installed.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    if (GetParam().installed)
        fs::create_directories(root / "share" / "afterglow");
    host::Locations got = host::find_locations(GetParam().data, GetParam().home, root / "bin");
    // Absolute expectations are taken as they are, others are placed under root. The path must not
    // be empty, because front() is undefined on an empty string.
    auto local = [&](const std::string& p) { return p.front() == '/' ? fs::path(p) : root / p; };
    EXPECT_EQ(got.data, local(GetParam().want_data));
    EXPECT_EQ(got.cards, local(GetParam().want_cards));
    fs::remove_all(root);
}

// An explicit data folder wins over home, and home over the installed folder, with the program's
// own folder last. The data option moves the data alone: in data_over_home the cards still come
// from /opt/ag.
INSTANTIATE_TEST_SUITE_P(
    Table, Locations,
    testing::Values(Place{"installed", true, "", "", "share/afterglow/data",
                          "share/afterglow/cards"},
                    Place{"build_folder", false, "", "", "bin/data", "bin/cards"},
                    Place{"home", true, "/opt/ag", "", "/opt/ag/data", "/opt/ag/cards"},
                    Place{"data_option", true, "", "/d", "/d", "share/afterglow/cards"},
                    Place{"data_over_home", false, "/opt/ag", "/d", "/d", "/opt/ag/cards"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names lose their .card ending, and other files are skipped. The order must come from sorting,
// since directory iteration promises none. A folder that does not exist gives an empty list, not
// an exception.
TEST(CardNames, TheCardFilesSorted) {
    const fs::path dir =
        fs::temp_directory_path() / ("afterglow-cards-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"wide.card", "default.card", "notes.txt"})
        std::ofstream(dir / name) << "\n";
    EXPECT_EQ(host::card_names(dir), (std::vector<std::string>{"default", "wide"}));
    EXPECT_TRUE(host::card_names(dir / "absent").empty());
    fs::remove_all(dir);
}

} // namespace
