// paths_test.cpp: where the program looks for its data and cards.
#include <SDL.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/paths.h"
#include "host/window_icon.h"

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

// A temporary folder of this test's own, removed after it.
class Folder : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("afterglow-paths-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// --data to an empty folder (or one of other files) is the host's error,
// naming the folder and what to do; a folder with any of the show's files
// is left to the show, whose own message names a missing file.
TEST_F(Folder, ADataFolderWithoutTheShowsFiles) {
    EXPECT_NE(host::data_folder_problem(dir_ / "absent")
                  .find("data folder not found: " + (dir_ / "absent").string()),
              std::string::npos);
    std::ofstream(dir_ / "notes.txt") << "\n";
    const std::string empty = host::data_folder_problem(dir_);
    EXPECT_NE(empty.find("the data folder " + dir_.string() + " holds none of the show's files"),
              std::string::npos)
        << empty;
    EXPECT_NE(empty.find("afterglow-data generate"), std::string::npos) << empty;
    std::ofstream(dir_ / "txt1.txt") << "\n";
    EXPECT_EQ(host::data_folder_problem(dir_), "");
    EXPECT_EQ(host::data_folder_problem(AFTERGLOW_DATA_DIR), "");
}

TEST_F(Folder, ACardNameNoProfileHas) {
    std::ofstream(dir_ / "wide.card") << "\n";
    EXPECT_EQ(host::card_name_problem("wide", dir_), "");
    EXPECT_EQ(host::card_name_problem("./mine.card", dir_), ""); // a path: its reader says
    EXPECT_EQ(host::card_name_problem("nosuch", dir_),
              "no card profile named \"nosuch\" (known: wide)");
    EXPECT_EQ(host::card_name_problem("nosuch", dir_ / "none"),
              "no card profile named \"nosuch\" (no cards in " + (dir_ / "none").string() + ")");
}

// The window's icon: the build folder's, or the installed one beside the
// program's games/ (or bin/) folder, read as a square RGBA picture.
TEST_F(Folder, TheWindowIconBesideTheProgram) {
    const fs::path build = fs::path(AFTERGLOW_DATA_DIR).parent_path();
    const fs::path built = host::window_icon_file(build);
    ASSERT_EQ(built, build / "share" / "icons" / "64x64" / "afterglow.png");
    const fs::path installed = dir_ / "share" / "icons" / "hicolor" / "64x64" / "apps";
    fs::create_directories(installed);
    fs::create_directories(dir_ / "games");
    EXPECT_EQ(host::window_icon_file(dir_ / "games"), fs::path());
    fs::copy_file(built, installed / "afterglow.png");
    EXPECT_EQ(host::window_icon_file(dir_ / "games"), installed / "afterglow.png");
    SDL_Surface* icon = host::load_icon(built);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->w, 64);
    EXPECT_EQ(icon->h, 64);
    SDL_FreeSurface(icon);
    std::ofstream(dir_ / "broken.png") << "not a picture";
    EXPECT_EQ(host::load_icon(dir_ / "broken.png"), nullptr);
}

} // namespace
