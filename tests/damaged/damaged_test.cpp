// damaged_test.cpp: the real show, headless on the default card, over a copy
// of the generated data in which one file is missing, empty, one byte short,
// one byte long, twice as long or random bytes of its own size. Each case
// ends the way the show says: the fatal end with its message and status
// listed below, or else the normal end after both acts; never a crash and
// never a word on standard error (where the sanitizers report).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

enum class Damage { Missing, Empty, OneShort, OneLong, Twice, Random };

const char* damage_name(Damage damage) {
    switch (damage) {
    case Damage::Missing:
        return "missing";
    case Damage::Empty:
        return "empty";
    case Damage::OneShort:
        return "one_short";
    case Damage::OneLong:
        return "one_long";
    case Damage::Twice:
        return "twice";
    case Damage::Random:
        return "random";
    }
    return "?";
}

// One data file and a run long enough to use it: the key at `skip` ends the
// first act (the show leaves it waiting, the second act reads it as nothing
// it knows), Esc at `esc` starts the second act's closing fade. `needs` is a
// sync command (its high hex digit) that must be seen before Esc, so that the
// part reading the file has run: 1 brings the first announcement row, f the
// second act's switch to the sphere.
struct ShowFile {
    const char* name;
    int skip = 10;
    int esc = 120;
    char needs = 0;
    std::vector<std::string> more = {};
};

const ShowFile kFiles[] = {
    {"dnb7.xm"},
    {"kv9lo3.raw"},  // the logo: every frame of the first act
    {"rom1474.raw"}, // the page panel's letters: the second act from its start
    // The announcement rows: the first two come at about frames 391 and 781.
    {"f2_842.raw", 800, 880, '1'},
    {"courier.raw"},
    {"txt1.txt"},
    {"blue.raw"},
    {"red.raw"},
    {"yellow.raw"},
    {"green.raw"},
    {"white.raw"},
    {"mtun1.raw"},
    // The sphere comes with the music's first tunnel switch, about 53 s in;
    // a 36 Hz display gets there in fewer frames than the 70 Hz default.
    {"mtun2.raw", 10, 1930, 'f', {"--rate", "36"}},
};

// The fatal ends. Every case not listed here ends normally after both acts.
struct FatalEnd {
    const char* file;
    Damage damage;
    const char* out; // standard output, exactly
    int status;
};

const FatalEnd kFatalEnds[] = {
    {"dnb7.xm", Damage::Missing, "MIDAS error: Module file not found: dnb7.xm\n", 1},
    {"dnb7.xm", Damage::Empty, "MIDAS error: Module file is empty: dnb7.xm\n", 1},
    {"dnb7.xm", Damage::OneShort, "MIDAS error: Truncated module file: dnb7.xm\n", 1},
    {"dnb7.xm", Damage::Random, "MIDAS error: Not an XM module: dnb7.xm\n", 1},
    {"rom1474.raw", Damage::Missing, "\nMissing file rom1474.raw", 0},
    {"f2_842.raw", Damage::Missing, "\nMissing file f2_842.raw", 0},
};

// Damages that only add bytes past what the show reads: the run must be the
// undamaged run, frame for frame.
bool reads_the_same(Damage damage) {
    return damage == Damage::OneLong || damage == Damage::Twice;
}

struct Case {
    const ShowFile* file;
    Damage damage;
};

std::string case_name(const Case& c) {
    std::string name = std::string(c.file->name) + "_" + damage_name(c.damage);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// How CTest and the failure messages name a case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << case_name(c);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const ShowFile& file : kFiles)
        for (Damage damage : {Damage::Missing, Damage::Empty, Damage::OneShort, Damage::OneLong,
                              Damage::Twice, Damage::Random})
            cases.push_back({&file, damage});
    return cases;
}

// A copy of the generated data folder, removed again when it goes.
class DataCopy {
  public:
    explicit DataCopy(const std::string& label) {
        folder_ = fs::temp_directory_path() /
                  ("afterglow-damaged-" + std::to_string(getpid()) + "-" + label);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const auto& entry : fs::directory_iterator(AFTERGLOW_DATA_DIR))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), folder_ / entry.path().filename());
    }
    ~DataCopy() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    DataCopy(const DataCopy&) = delete;
    DataCopy& operator=(const DataCopy&) = delete;
    const fs::path& folder() const { return folder_; }

  private:
    fs::path folder_;
};

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same bytes for the same file on every run: a generator seeded from the
// file's name.
std::string random_bytes(const std::string& name, std::size_t size) {
    std::seed_seq seed(name.begin(), name.end());
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

void damage_file(const fs::path& path, Damage damage) {
    const std::string bytes = e2e::read_file(path);
    ASSERT_FALSE(bytes.empty()) << path << " is absent or empty in the generated data";
    switch (damage) {
    case Damage::Missing:
        fs::remove(path);
        break;
    case Damage::Empty:
        write_bytes(path, "");
        break;
    case Damage::OneShort:
        write_bytes(path, bytes.substr(0, bytes.size() - 1));
        break;
    case Damage::OneLong:
        write_bytes(path, bytes + '\x5a');
        break;
    case Damage::Twice:
        write_bytes(path, bytes + bytes);
        break;
    case Damage::Random:
        write_bytes(path, random_bytes(path.filename().string(), bytes.size()));
        break;
    }
}

std::vector<std::string> run_args(const ShowFile& file, const fs::path& data) {
    std::vector<std::string> args = {
        "--card", "default", "--data", data.string(), "--keys",
        std::to_string(file.skip) + ":space," + std::to_string(file.esc) + ":esc",
        // The fade after Esc takes 32 frames; anything far beyond is a hang.
        "--max-frames", std::to_string(file.esc + 400)};
    args.insert(args.end(), file.more.begin(), file.more.end());
    return args;
}

e2e::RunRequest run_spec(const ShowFile& file, const fs::path& data) {
    e2e::RunRequest request = e2e::request(run_args(file, data));
    request.data = false;
    request.timeout_seconds = 120;
    return request;
}

// The run of the undamaged data with the same keys, once per file.
const e2e::Run& undamaged_run(const ShowFile& file) {
    static std::map<std::string, e2e::Run> runs;
    auto found = runs.find(file.name);
    if (found == runs.end()) {
        DataCopy copy(std::string("undamaged-") + file.name);
        found = runs.emplace(file.name, e2e::run(run_spec(file, copy.folder()))).first;
    }
    return found->second;
}

// A trace row's sync bytes ("-" or two hex digits each, space-separated)
// hold one whose command digit is `command`.
bool has_command(const std::string& syncs, char command) {
    for (std::size_t at = 0; at < syncs.size(); at += 3)
        if (syncs[at] == command)
            return true;
    return false;
}

const FatalEnd* fatal_end_of(const Case& c) {
    for (const FatalEnd& end : kFatalEnds)
        if (c.file->name == std::string(end.file) && c.damage == end.damage)
            return &end;
    return nullptr;
}

class DamagedData : public testing::TestWithParam<Case> {};

TEST_P(DamagedData, EndsAsTheShowSays) {
    E2E_REQUIRE_DATA();
    const Case& c = GetParam();
    const ShowFile& file = *c.file;
    const std::string name = case_name(c);

    DataCopy copy(name);
    ASSERT_NO_FATAL_FAILURE(damage_file(copy.folder() / file.name, c.damage));
    const e2e::Run run = e2e::run(run_spec(file, copy.folder()));

    ASSERT_FALSE(run.timed_out) << name << ": the show hung";
    ASSERT_GE(run.status, 0) << name << ": the show crashed (died by a signal)";
    EXPECT_EQ(run.err, "") << name << ": standard error (sanitizer reports land here)";

    if (const FatalEnd* end = fatal_end_of(c)) {
        EXPECT_EQ(run.status, end->status) << name;
        EXPECT_EQ(run.out, end->out) << name;
        EXPECT_TRUE(run.rows.empty()) << name << ": the show went on past loading";
        return;
    }

    EXPECT_EQ(run.status, 0) << name << "\n" << run.out;
    EXPECT_EQ(run.out.find("MIDAS error"), std::string::npos) << name << "\n" << run.out;
    EXPECT_EQ(run.out.find("Missing file"), std::string::npos) << name << "\n" << run.out;
    EXPECT_TRUE(run.bad_rows.empty()) << name << ": " << run.bad_rows.front();
    // Both acts: frames in the VESA mode up to and past Esc and its fade.
    ASSERT_GT(run.rows.size(), static_cast<std::size_t>(file.esc)) << name;
    const std::size_t vesa = std::count_if(run.rows.begin(), run.rows.end(), [](const auto& row) {
        return row.mode.rfind("vbe:", 0) == 0;
    });
    EXPECT_GT(vesa, static_cast<std::size_t>(file.esc)) << name;
    if (file.needs != 0) {
        const bool seen = std::any_of(run.rows.begin(), run.rows.end(), [&](const auto& row) {
            return row.frame < static_cast<uint64_t>(file.esc) && has_command(row.sync, file.needs);
        });
        EXPECT_TRUE(seen) << name << ": no sync command " << file.needs
                          << "x before Esc, so the part reading the file never ran";
    }
    if (reads_the_same(c.damage)) {
        const e2e::Run& undamaged = undamaged_run(file);
        ASSERT_EQ(undamaged.status, 0) << "the undamaged run failed";
        EXPECT_EQ(run.out, undamaged.out) << name;
        EXPECT_TRUE(run.trace_text == undamaged.trace_text)
            << name << ": bytes past the file's size changed what the show drew";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedData, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return case_name(info.param);
                         });

} // namespace
