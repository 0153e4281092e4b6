// End-to-end runs of the show with data folders in which a data file is a
// folder of that name: the show must take it for a missing file, as a DOS
// machine would.
#include <filesystem>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// A data folder beside the run: every generated file linked in, except
// `name`, which is absent or a folder.
fs::path data_with(const std::string& name, bool folder, const std::string& tag) {
    fs::path dir = fs::temp_directory_path() /
                   ("afterglow-e2e-data-" + std::to_string(::getpid()) + "-" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(*e2e::data_folder()))
        if (entry.path().filename() != name)
            fs::create_symlink(fs::absolute(entry.path()), dir / entry.path().filename());
    if (folder)
        fs::create_directories(dir / name / "inside");
    return dir;
}

e2e::Run run_on(const fs::path& data, int frames) {
    e2e::RunRequest request =
        e2e::request({"--data", data.string(), "--max-frames", std::to_string(frames)});
    request.data = false;
    return e2e::run(request);
}

struct FontCase {
    const char* name;
    const char* message;
};

class FolderNamedLikeAFont : public testing::TestWithParam<FontCase> {};

TEST_P(FolderNamedLikeAFont, IsAMissingFont) {
    E2E_REQUIRE_DATA();
    fs::path data = data_with(GetParam().name, true, "font");
    e2e::Run run = run_on(data, 300);
    fs::remove_all(data);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string message = GetParam().message;
    ASSERT_GE(run.out.size(), message.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Fonts, FolderNamedLikeAFont,
                         testing::Values(FontCase{"rom1474.raw", "\nMissing file rom1474.raw"},
                                         FontCase{"f2_842.raw", "\nMissing file f2_842.raw"}));

// The files the show goes on without: a folder in their place gives the same
// run, frame for frame, as the file being absent.
class FolderNamedLikeAPicture : public testing::TestWithParam<const char*> {};

TEST_P(FolderNamedLikeAPicture, RunsAsIfTheFileWereAbsent) {
    E2E_REQUIRE_DATA();
    fs::path with_folder = data_with(GetParam(), true, "folder");
    fs::path without = data_with(GetParam(), false, "absent");
    e2e::Run folder_run = run_on(with_folder, 200);
    e2e::Run absent_run = run_on(without, 200);
    fs::remove_all(with_folder);
    fs::remove_all(without);
    EXPECT_EQ(folder_run.status, 3) << folder_run.err;
    EXPECT_EQ(absent_run.status, 3) << absent_run.err;
    ASSERT_EQ(folder_run.rows.size(), 200u);
    EXPECT_EQ(folder_run.trace_text, absent_run.trace_text);
}

INSTANTIATE_TEST_SUITE_P(Optional, FolderNamedLikeAPicture,
                         testing::Values("kv9lo3.raw", "blue.raw", "courier.raw", "txt1.txt",
                                         "mtun1.raw"));

TEST(FolderNamedLikeTheMusic, IsAKitError) {
    E2E_REQUIRE_DATA();
    fs::path data = data_with("dnb7.xm", true, "music");
    e2e::Run run = run_on(data, 100);
    fs::remove_all(data);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("MIDAS error: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dnb7.xm"), std::string::npos) << run.out;
}

} // namespace
