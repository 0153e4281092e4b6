// A seek in the window replays the show from its start in the same process:
// the show, run again after a run that was ended at a frame boundary, goes
// exactly as it went the first time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "host/driver.h"
#include "machine/card.h"

namespace {

std::string traced_run(const std::vector<std::string>& args, const std::filesystem::path& trace) {
    std::vector<std::string> all = {"--headless", "--sound", "none", "--trace", trace.string()};
    all.insert(all.end(), args.begin(), args.end());
    host::ParseResult parsed = host::parse_options(all);
    EXPECT_EQ(parsed.error, "");
    machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    EXPECT_TRUE(profile.card) << profile.error;
    std::ostringstream console, errors;
    machine::Machine::Config config =
        host::machine_config(parsed.options, *profile.card, AFTERGLOW_DATA_DIR);
    config.console_mirror = &console;
    machine::Machine pc(config);
    kit::MusicKit kit(pc, host::kit_options(parsed.options, true, parsed.options.rate_millihz));
    host::BoundaryDriver driver(parsed.options, pc, kit, errors);
    driver.prepare();
    {
        host::ShowBinding binding(pc, kit, driver);
        EXPECT_EQ(host::run_show_main(), host::kExitMaxFrames);
    }
    driver.finish();
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Replay, TheShowRunsAgainAsItRanFirst) {
    if (!std::filesystem::exists(std::filesystem::path(AFTERGLOW_DATA_DIR) / "dnb7.xm"))
        GTEST_SKIP() << "no generated data folder at " << AFTERGLOW_DATA_DIR;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Ended in the second act, then again from the start past that frame.
    const std::vector<std::string> keys = {"--keys", "300:space,2000:down"};
    std::vector<std::string> first = keys, second = keys;
    first.insert(first.end(), {"--max-frames", "2500"});
    second.insert(second.end(), {"--max-frames", "3000"});
    const std::string a = traced_run(first, folder / "a.tsv");
    const std::string b = traced_run(second, folder / "b.tsv");
    const std::string c = traced_run(second, folder / "c.tsv");
    std::filesystem::remove_all(folder);
    ASSERT_GT(a.size(), 1000u);
    EXPECT_EQ(b.substr(0, a.size()), a);
    EXPECT_EQ(c, b);
}

} // namespace
