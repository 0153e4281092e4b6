// pulse_output_test.cpp: the libpulse output device without a server: it
// fails to open with one line, at once, and never calls the fill routine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/pulse_output.h"

namespace {

class PulseOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* s = std::getenv("PULSE_SERVER"))
            saved_ = s;
        had_ = std::getenv("PULSE_SERVER") != nullptr;
    }
    void TearDown() override {
        if (had_)
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(PulseOutputTest, NoServerFailsWithOneLine) {
    const char* servers[] = {
        "unix:/nonexistent-afterglow-dir/native", // no such socket
        "tcp:127.0.0.1:1",                        // nothing listens
    };
    for (const char* server : servers) {
        SCOPED_TRACE(server);
        setenv("PULSE_SERVER", server, 1);
        bool filled = false;
        std::string error;
        kit::PulseOutput::Config config;
        config.open_timeout_ms = 500;
        auto out = kit::PulseOutput::open(
            config, [&](int16_t*, int) { filled = true; }, error);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(error.find("no PulseAudio or PipeWire server answered"), std::string::npos)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(filled);
    }
}

} // namespace
