// config_test.cpp: the settings file and how it lies under the command line.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/config.h"
#include "host/error.h"
#include "host/options.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

class Settings : public testing::Test {
  protected:
    void SetUp() override {
        // A parameterised test's name holds a '/', which must not become a subfolder.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() /
               ("afterglow-config-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The card names a file may give are checked against these cards.
        setenv("AFTERGLOW_HOME", AFTERGLOW_SOURCE_DIR, 1);
    }
    void TearDown() override {
        unsetenv("AFTERGLOW_HOME");
        std::error_code ec;
        fs::permissions(dir_ / "afterglow.conf", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path write(const std::string& text) {
        fs::path path = dir_ / "afterglow.conf";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The error of reading `path`, or "" when it reads.
    static std::string error_of(const fs::path& path) {
        try {
            host::read_config(path, true);
        } catch (const host::Error& e) {
            return e.what();
        }
        return "";
    }
    // The arguments of `path`, or its error as the one element.
    static std::vector<std::string> read_config_or_error(const fs::path& path) {
        try {
            return host::read_config(path, true);
        } catch (const host::Error& e) {
            return {e.what()};
        }
    }
    fs::path dir_;
};

TEST_F(Settings, EachKeyBecomesItsOption) {
    // Covers a comment, a blank line, spaces around the equals sign and an indented key. A flag
    // set to yes becomes a bare option, while fullscreen = no adds nothing to the list.
    fs::path path = write("# viewer's choice\n\ncard = wide\nscale=2\n  integer-scale = yes\n"
                          "fullscreen = no\nsound = none\n");
    EXPECT_EQ(
        host::read_config(path, true),
        (std::vector<std::string>{"--card=wide", "--scale=2", "--integer-scale", "--sound=none"}));
}

// The window keeps volume and mute: a line set anew, or added, the rest kept.
TEST_F(Settings, SavedSettingsReplaceTheirLineOrAreAdded) {
    // Volume has a line already, so 30 becomes 70 in place; mute has none and is added after it.
    // The first line is read back raw because read_config drops comments.
    fs::path path = write("# mine\ncard = wide\nvolume = 30\n");
    host::save_setting(path, "volume", "70");
    host::save_setting(path, "mute", "yes");
    EXPECT_EQ(host::read_config(path, true),
              (std::vector<std::string>{"--card=wide", "--volume=70", "--mute"}));
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "# mine");
    // Neither the folder nor the file exists yet, so saving has to create both.
    const fs::path fresh = dir_ / "new" / "afterglow.conf";
    host::save_setting(fresh, "volume", "20");
    EXPECT_EQ(host::read_config(fresh, true), (std::vector<std::string>{"--volume=20"}));
}

TEST_F(Settings, TheCommandLineWins) {
    fs::path path = write("card = wide\nsound = none\n");
    // Both sources name a card and the argument's nolfb beats the file's wide. Sound is set only
    // in the file, so it must still come through.
    host::Options o = host::options_with_config({"--config", path.string(), "--card", "nolfb"});
    EXPECT_EQ(o.card, "nolfb");
    EXPECT_EQ(o.sound, host::Sound::None);
}

TEST_F(Settings, HeadlessReadsOnlyAFileItIsGiven) {
    fs::path path = write("card = wide\n");
    fs::create_directories(dir_ / "afterglow");
    fs::copy_file(path, dir_ / "afterglow" / "afterglow.conf");
    // The environment belongs to the whole process, so the variable is unset at the end to keep
    // later tests from reading this folder.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    EXPECT_EQ(host::options_with_config({}).card, "wide"); // a window reads the usual file
    EXPECT_EQ(host::options_with_config({"--no-config"}).card, "default");
    EXPECT_EQ(host::options_with_config({"--headless"}).card, "default");
    EXPECT_EQ(host::options_with_config({"--headless", "--config", path.string()}).card, "wide");
    unsetenv("XDG_CONFIG_HOME");
}

// Some editors start a file with a byte-order mark; a # after a value is a
// comment, a # inside one is not.
TEST_F(Settings, AByteOrderMarkAndCommentsAfterValues) {
    fs::path path = write("\xef\xbb\xbfvolume = 80 # quieter\ncard = wide\t# mine\n"
                          "mute = no # for now\ncard = ./my#1.card\n");
    EXPECT_EQ(read_config_or_error(path),
              (std::vector<std::string>{"--volume=80", "--card=wide", "--card=./my#1.card"}));
}

// One file serves every kind of run: a headless run leaves out the
// window's settings, which a window takes; its own command line still may
// not name them.
TEST_F(Settings, AHeadlessRunLeavesOutTheWindowSettings) {
    fs::path path = write("card = wide\nscale = 4\nfullscreen = yes\ninteger-scale = yes\n"
                          "volume = 80\nmute = yes\n");
    host::Options headless = host::options_with_config({"--headless", "--config", path.string()});
    EXPECT_EQ(headless.card, "wide");
    EXPECT_EQ(headless.scale, 0);
    EXPECT_FALSE(headless.fullscreen || headless.integer_scale || headless.mute);
    EXPECT_EQ(headless.volume, 100u);
    host::Options window = host::options_with_config({"--config", path.string()});
    EXPECT_EQ(window.scale, 4);
    EXPECT_TRUE(window.fullscreen && window.integer_scale && window.mute);
    EXPECT_EQ(window.volume, 80u);
    EXPECT_THROW(
        host::options_with_config({"--headless", "--scale", "2", "--config", path.string()}),
        host::Error);
}

TEST_F(Settings, TheUsualPlaceFollowsXdgConfigHome) {
    const char* old_home = std::getenv("HOME");
    // Copied into a string because the setenv below may invalidate the pointer getenv gave.
    const std::string home = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", "/somewhere", 1);
    EXPECT_EQ(host::default_config_path(), fs::path("/somewhere/afterglow/afterglow.conf"));
    // With this variable set, HOME would not be consulted, so it has to go before the second half.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/viewer", 1);
    EXPECT_EQ(host::default_config_path(),
              fs::path("/home/viewer/.config/afterglow/afterglow.conf"));
    if (old_home)
        setenv("HOME", home.c_str(), 1);
}

struct BadFile {
    const char* name;
    std::string text;
    std::string mentions; // beside the file's name
};

class BadSettings : public Settings, public testing::WithParamInterface<BadFile> {};

TEST_P(BadSettings, OneLineNamingFileAndLine) {
    fs::path path = write(GetParam().text);
    std::string error = error_of(path);
    ASSERT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // A match at position 0 means the message starts with the file's path and a colon.
    EXPECT_EQ(error.rfind(path.string() + ":", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSettings,
    testing::Values(BadFile{"unknown_key", "card = wide\nloudness = 11\n", ":2: unknown setting"},
                    BadFile{"bad_scale", "scale = 40\n", ":1: bad value \"40\" for --scale"},
                    BadFile{"bad_sound", "\nsound = loud\n", ":2: bad value \"loud\" for --sound"},
                    BadFile{"bad_flag", "fullscreen = maybe\n", ":1: bad value \"maybe\""},
                    BadFile{"empty_card", "card =\n", ":1: --card needs"},
                    BadFile{"no_equals", "card wide\n", ":1: expected key = value"},
                    BadFile{"long_line", "card = " + std::string(1 << 20, 'x') + "\n",
                            ":1: line longer than"},
                    BadFile{"headless", "headless = yes\n", ":1: unknown setting"},
                    BadFile{"unknown_card", "\ncard = nosuch\n",
                            ":2: no card profile named \"nosuch\" (known: crowded, default"},
                    BadFile{"card_folder", "card = " AFTERGLOW_SOURCE_DIR "/cards\n",
                            ":1: --card " AFTERGLOW_SOURCE_DIR "/cards is a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, AFolderOrAMissingFile) {
    EXPECT_NE(error_of(dir_).find("is a folder"), std::string::npos);
    EXPECT_NE(error_of(dir_ / "none.conf").find("not found"), std::string::npos);
    EXPECT_TRUE(
        host::read_config(dir_ / "none.conf", false).empty()); // the usual place may lack it
}

TEST_F(Settings, AnUnreadableFile) {
    fs::path path = write("card = wide\n");
    fs::permissions(path, fs::perms::none);
    // Root can read the file even with no permission bits set, so the error could not occur.
    if (access(path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_NE(error_of(path).find("cannot read"), std::string::npos) << error_of(path);
}

// The settings file may be a link into the viewer's own dotfiles, and private:
// the link is followed, the file it leads to rewritten with its mode.
TEST_F(Settings, ASavedSettingFollowsALinkAndKeepsTheMode) {
    fs::create_directories(dir_ / "dotfiles");
    const fs::path real = dir_ / "dotfiles" / "afterglow.conf";
    std::ofstream(real) << "card = wide\n";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = dir_ / "afterglow.conf";
    fs::create_symlink("dotfiles/afterglow.conf", link);
    host::save_setting(link, "mute", "yes");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(host::read_config(real, true), (std::vector<std::string>{"--card=wide", "--mute"}));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "dotfiles"), fs::directory_iterator()),
              1); // nothing left beside it
}

// A save that fails says which setting and the true reason, and leaves the
// file as it was, with nothing beside it: a full disk, and a folder the
// viewer may not write into (the file itself may be written).
TEST_F(Settings, AFailedSaveNamesTheSettingAndTheReason) {
    const std::string before = "# mine\ncard = wide\nvolume = 30\n";
    const fs::path path = write(before);
    const auto save = [&](const char* reason) {
        try {
            host::save_setting(path, "mute", "yes");
        } catch (const host::Error& e) {
            const std::string line = e.what();
            return line.find("the setting mute (" + std::string(reason) + ")") != std::string::npos
                       ? 0
                       : 2;
        }
        return 1;
    };
    EXPECT_EQ(on_small_disk(8, [&] { return save("File too large"); }), 0)
        << "1: saved on a full disk, 2: another message";
    fs::permissions(path, fs::perms::all);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    EXPECT_EQ(as_a_user([&] { return save("Permission denied"); }), 0)
        << "1: saved into a read-only folder, 2: another message";
    fs::permissions(dir_, fs::perms::owner_all);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

} // namespace
