// pulse_output.h: an output device over libpulse. It serves a PulseAudio
// server, and PipeWire through its pulse server. The stream pulls
// interleaved 16-bit stereo frames from a fill routine on the server
// connection's own thread, as SDL's callback does, and reports which frame is
// being heard, taken from the stream's timing info: the server's and the
// sink's latency included, placed on the steady clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/heard_clock.h"
#include "kit/pulse_timing.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace kit {

class PulseOutput {
  public:
    // Fills `frames` interleaved stereo frames (2 * frames samples). Called on
    // the connection's thread, never while the caller of this class holds
    // anything of it.
    using Fill = std::function<void(int16_t* out, int frames)>;

    struct Config {
        int rate = 44100;
        std::string app_name = "Afterglow";
        // the stream's target latency; 0 leaves it to the server (and to
        // PULSE_LATENCY_MSEC, which libpulse reads itself)
        int target_latency_ms = 40;
        int open_timeout_ms = 2000; // longest wait for the server to answer
    };

    // Connects and starts the stream. On failure returns null and sets
    // `error` to one line saying what failed (no server answered, or the
    // stream would not start).
    static std::unique_ptr<PulseOutput> open(const Config& config, Fill fill, std::string& error);

    // Whether a server answers within `timeout_ms`, without opening a stream:
    // its name and version in `server` ("PulseAudio (on PipeWire 1.0.5)
    // 15.0.0"), or one line in `error` saying why not.
    static bool server_answers(int timeout_ms, std::string& server, std::string& error);

    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // The latest "frame F is heard at T" (frames counted from the stream's
    // start, T on the steady clock), its limit the frames written so far;
    // none before the server's first timing report. Never blocks on the
    // server: it reads the figures the connection's thread last took.
    std::optional<HeardPoint> heard_point() const;

    // The server went away or the stream failed (it will not come back): the
    // caller goes on without sound from the last heard point. lost_reason()
    // says why, in one line.
    bool lost() const { return lost_.load(); }
    std::string lost_reason() const;

    // Corks the stream (the server takes nothing more and its clock stops)
    // or uncorks it; the heard position moves on by the time it was corked.
    void set_corked(bool corked);

    int rate() const { return rate_; }
    // The server's name and version, and the sink played to (for the setup
    // screen and messages).
    std::string server_name() const;
    std::string sink_name() const;

  private:
    PulseOutput() = default;
    static void on_context_state(pa_context* c, void* user);
    static void on_stream_state(pa_stream* s, void* user);
    static void on_write(pa_stream* s, std::size_t bytes, void* user);
    static void on_timing(pa_stream* s, void* user);
    void take_timing(); // on the connection's thread
    static void on_poll(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user);
    void mark_lost(const std::string& why);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Fill fill_;
    int rate_ = 44100;
    int64_t written_ = 0;           // frames written; the connection's thread only
    pa_time_event* poll_ = nullptr; // asks the server for its timing, often
    // the connection's thread only: when to ask next, and the reports so far
    PollSchedule schedule_;
    int64_t started_ns_ = 0;
    HeardEstimate estimate_{44100};
    int64_t corked_at_ns_ = -1; // the caller's thread, under the loop's lock

    mutable std::mutex report_mutex_;
    std::optional<HeardPoint> report_;
    std::string lost_reason_, server_name_, sink_name_;
    std::atomic<bool> lost_{false};
};

} // namespace kit
