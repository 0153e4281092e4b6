// pulse_clicks: the libpulse output device and the kit's heard clock alone,
// without the show: plays a click at known frames (gaps of 2 to 5 rows of
// 120 ms) and, as the kit thread would, sleeps until each click's heard time
// and logs it in the kit's sync log format (delivery_log.h), so that
// analyze.py sets it against the recorded monitor. Each new report of the
// device goes to the log too, as "P <heard at ns> <frame> <now ns>", for a
// look at how the reports move (analyze.py passes over them).
//   pulse_clicks SECONDS LOG [TARGET_LATENCY_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "kit/heard_clock.h"
#include "kit/pulse_output.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kRowFrames = kRate * 6 / 50; // a row at tempo 6, 125 BPM
constexpr int kClickFrames = 441;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pulse_clicks SECONDS LOG [TARGET_LATENCY_MS]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::FILE* log = std::fopen(argv[2], "w");
    if (!log) {
        std::perror("pulse_clicks");
        return 2;
    }
    std::vector<int64_t> clicks;
    const int gaps[] = {2, 3, 4, 5, 2, 3, 5, 2, 4};
    for (int64_t f = kRate / 2, i = 0; f < seconds * kRate; f += gaps[i++ % 9] * kRowFrames)
        clicks.push_back(f);

    int64_t filled = 0; // the connection's thread only
    std::size_t next_click = 0;
    auto fill = [&](int16_t* out, int frames) {
        for (int i = 0; i < frames; ++i, ++filled) {
            while (next_click < clicks.size() && filled >= clicks[next_click] + kClickFrames)
                ++next_click;
            int16_t v = 0;
            if (next_click < clicks.size() && filled >= clicks[next_click]) {
                const int64_t k = filled - clicks[next_click];
                v = k == 0 ? 0 : ((k / 16) % 2 ? -30000 : 30000);
            }
            out[2 * i] = out[2 * i + 1] = v;
        }
    };
    kit::PulseOutput::Config config;
    config.rate = kRate;
    config.app_name = "pulse_clicks";
    if (argc > 3)
        config.target_latency_ms = std::atoi(argv[3]);
    std::string error;
    auto output = kit::PulseOutput::open(config, fill, error);
    if (!output) {
        std::fprintf(stderr, "pulse_clicks: %s\n", error.c_str());
        return 2;
    }
    std::size_t delivered = 0;
    std::optional<kit::HeardPoint> logged;
    const int64_t end = now_ns() + static_cast<int64_t>((seconds + 1) * 1e9);
    while (delivered < clicks.size() && now_ns() < end) {
        if (output->lost()) {
            std::fprintf(stderr, "pulse_clicks: %s\n", output->lost_reason().c_str());
            return 1;
        }
        const std::optional<kit::HeardPoint> point = output->heard_point();
        const int64_t now = now_ns();
        if (point && (!logged || logged->at_ns != point->at_ns)) { // each report once
            std::fprintf(log, "P %lld %lld %lld\n", static_cast<long long>(point->at_ns),
                         static_cast<long long>(point->frame), static_cast<long long>(now));
            logged = point;
        }
        if (point && clicks[delivered] < kit::frames_heard_by(*point, kRate, now)) {
            std::fprintf(log, "S %lld 33 0 0 %lld\n", static_cast<long long>(now),
                         static_cast<long long>(clicks[delivered]));
            std::fflush(log);
            ++delivered;
            continue;
        }
        kit::WakeInputs in;
        in.now_ns = now;
        in.next_sync_frame = clicks[delivered];
        in.heard = point;
        in.rate = kRate;
        in.max_wait_ns = 5000000;
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(kit::next_wake_ns(in))));
    }
    std::fclose(log);
    return 0;
}
