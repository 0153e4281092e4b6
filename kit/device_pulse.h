// device_pulse.h: the output device over libpulse (PulseAudio, or PipeWire
// through its pulse server): the stream takes the sound from the player on
// the connection's thread, and the heard position is the server's own
// timing report, its and the sink's latency included.
//
// When the server goes away the device goes on by the clock from where the
// sound was last heard, as the silent device does, and asks for a server
// again every few seconds on a thread of its own. A new stream plays silence
// until its first timing report; then the device takes it up where the clock
// stands: the sound plays again from there, heard by the new stream's
// reports. Each change is one line the kit tells.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/device.h"
#include "kit/device_set.h"
#include "kit/device_silent.h"
#include "kit/player.h"
#include "kit/pulse_output.h"

namespace kit {

// A stream on a sound server, as the device sees it: PulseOutput's, or a
// test's own.
class ServerStream {
  public:
    virtual ~ServerStream() = default;
    // As PulseOutput's: frames counted from the stream's start.
    virtual std::optional<HeardPoint> heard_point() const = 0;
    // Empty while it plays; once it stopped for good, one line saying why.
    virtual std::string lost() const = 0;
    virtual void set_corked(bool corked) = 0;
};

// Opens a stream that takes its sound from `fill` (on a thread of the
// stream's own); nullptr with one line in `error` when no server answers.
using StreamOpener =
    std::function<std::unique_ptr<ServerStream>(PulseOutput::Fill fill, std::string& error)>;

class PulseDevice : public OutputDevice {
  public:
    static constexpr int64_t kRetryNs = 2000000000; // how often a server is asked again
    static constexpr int kRetryAnswerMs = 1000;     // the longest wait for its answer then

    // Opens a stream at `rate`; nullptr with one line in `error` when no
    // server answers or it will not start one. Held: the stream plays
    // silence until release().
    static std::unique_ptr<PulseDevice> open(int rate, Player& player, FilledHook filled,
                                             std::string& error, bool held = false);
    // The same over streams of `opener`'s, asked again every `retry_ns`.
    static std::unique_ptr<PulseDevice> open(StreamOpener opener, int64_t retry_ns, int rate,
                                             Player& player, FilledHook filled, std::string& error,
                                             bool held = false);
    ~PulseDevice() override;
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    std::optional<HeardPoint> heard_point() const override;
    int64_t pump(int64_t now_ns) override;
    std::string news() override;
    void set_paused(bool paused) override;
    void release() override;

  private:
    PulseDevice(StreamOpener opener, int64_t retry_ns, int rate, Player& player, FilledHook filled);
    // The fill routine of the stream of number `number`: the player's sound
    // when it is the one playing, silence before.
    PulseOutput::Fill fill_for(uint64_t number);
    void go_by_the_clock(int64_t now_ns); // these four: the player's mutex held
    void take_up_fresh(int64_t now_ns);
    void retire(std::unique_ptr<ServerStream> stream);
    void ask_again();
    void retry_loop(); // the retry thread

    const StreamOpener opener_;
    const int64_t retry_ns_;
    const int rate_;
    Player& player_;
    const FilledHook filled_;

    // under the player's mutex
    std::unique_ptr<ServerStream> stream_; // the stream playing; none while away
    int64_t base_ = 0;                     // the player's frames before its first
    uint64_t playing_ = 0;                 // its number
    bool held_ = false;                    // opened held, not released yet: silence
    int64_t held_silence_ = 0;             // the frames of silence it gave meanwhile
    std::optional<SilentDevice> clock_;    // while away: heard by the clock
    std::unique_ptr<ServerStream> fresh_;  // a new stream, silent till its first report
    uint64_t fresh_number_ = 0;
    int64_t fresh_silence_ = 0; // the frames of silence it was given
    int64_t away_since_ns_ = 0;
    int losses_ = 0;
    std::string news_;

    // the retry thread's, under retry_mutex_
    std::mutex retry_mutex_;
    std::condition_variable retry_wake_;
    bool stop_ = false, wanted_ = false;                 // a new stream is wanted
    std::vector<std::unique_ptr<ServerStream>> retired_; // to close, off the kit's thread
    uint64_t numbers_ = 0;                               // of the streams opened
    std::thread retry_;
};

// The sound server as a set of one device (--sound pulse), listed as
// "Sound server: NAME" while a server answers.
class PulseDevices : public DeviceSet {
  public:
    SoundChoice choice() const override;
    // Asks for a server (a second at most): empty when one answers.
    std::string missing() override;
    std::vector<std::string> setup_entries() override;
    std::unique_ptr<OutputDevice> open(const std::string& entry, int rate, Player& player,
                                       FilledHook filled, std::string& why) override;
    std::unique_ptr<OutputDevice> open_held(const std::string& entry, int rate, Player& player,
                                            FilledHook filled, std::string& why) override;
    std::string playing_through() const override;
};

} // namespace kit
