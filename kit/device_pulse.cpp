// device_pulse.cpp: the libpulse output device.
#include "kit/device_pulse.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/kit.h"

namespace kit {
namespace {

// Plays the player's sound on a sound server, and by the clock while the server is away. Streams
// are numbered; a fill routine takes the player's frames only while its number is playing_, and
// otherwise writes silence. pump() swaps a lost stream for clock_ and takes up fresh_ once that
// reports a heard position. retry_loop(), on its own thread, opens fresh streams and closes
// retired ones. After a successful open, either stream_ or clock_ is set, never both. The player's
// mutex guards the running device's streams and frame counts, retry_mutex_ the retry requests;
// where both are held, the player's comes first.
constexpr int kServerAnswerMs = 1000; // the longest wait for a sound server's answer
constexpr int kClockLeadMs = 10;      // while away, the sound is taken this far ahead of the clock

class PulseStream : public ServerStream {
  public:
    explicit PulseStream(std::unique_ptr<PulseOutput> output) : output_(std::move(output)) {}
    std::optional<HeardPoint> heard_point() const override { return output_->heard_point(); }
    std::string lost() const override {
        return output_->lost() ? output_->lost_reason() : std::string();
    }
    void set_corked(bool corked) override { output_->set_corked(corked); }

  private:
    std::unique_ptr<PulseOutput> output_;
};

// The first stream waits for the server as long as PulseOutput does; the
// ones asked for again, less.
StreamOpener pulse_opener(int rate) {
    return [rate, first = true](PulseOutput::Fill fill,
                                std::string& error) mutable -> std::unique_ptr<ServerStream> {
        PulseOutput::Config config;
        config.rate = rate;
        // `first` lives in the closure, so the device must keep calling the same opener for the
        // shorter wait to apply.
        if (!std::exchange(first, false))
            config.open_timeout_ms = PulseDevice::kRetryAnswerMs;
        std::unique_ptr<PulseOutput> output = PulseOutput::open(config, std::move(fill), error);
        if (!output)
            return nullptr;
        return std::make_unique<PulseStream>(std::move(output));
    };
}

std::string times(int n) { // "" the first time, " (the 2nd time)" after
    if (n < 2)
        return {};
    // The n % 100 tests keep 12 and 13 at "th", while 2 and 22 get "nd".
    const char* suffix = n % 10 == 2 && n % 100 != 12   ? "nd"
                         : n % 10 == 3 && n % 100 != 13 ? "rd"
                                                        : "th";
    return " (the " + std::to_string(n) + suffix + " time)";
}

} // namespace

std::unique_ptr<PulseDevice> PulseDevice::open(int rate, Player& player, FilledHook filled,
                                               std::string& error, bool held) {
    return open(pulse_opener(rate), kRetryNs, rate, player, std::move(filled), error, held);
}

std::unique_ptr<PulseDevice> PulseDevice::open(StreamOpener opener, int64_t retry_ns, int rate,
                                               Player& player, FilledHook filled,
                                               std::string& error, bool held) {
    std::unique_ptr<PulseDevice> device(
        new PulseDevice(std::move(opener), retry_ns, rate, player, std::move(filled)));
    {
        std::lock_guard lock(player.mutex);
        // Set before the opener runs, since the stream may ask for sound before the opener
        // returns; its fill must find its number and base_ in place.
        device->base_ = static_cast<int64_t>(player.handed_out());
        device->numbers_ = 1;
        if (held) // its silence counted, as a fresh stream's, till release
            device->held_ = true;
        else
            device->playing_ = 1;
    }
    std::unique_ptr<ServerStream> stream = device->opener_(device->fill_for(1), error);
    if (!stream)
        return nullptr;
    {
        std::lock_guard lock(player.mutex);
        device->stream_ = std::move(stream);
    }
    // Started last: from here on only this thread calls opener_. The destructor joins it, so the
    // bare pointer stays valid; a failed open has no thread, hence the joinable() test there.
    device->retry_ = std::thread([d = device.get()] { d->retry_loop(); });
    return device;
}

PulseDevice::PulseDevice(StreamOpener opener, int64_t retry_ns, int rate, Player& player,
                         FilledHook filled)
    : opener_(std::move(opener)), retry_ns_(retry_ns), rate_(rate), player_(player),
      filled_(std::move(filled)) {}

PulseDevice::~PulseDevice() {
    {
        // The caller must not hold the player's mutex, which the retry thread and the fills take.
        // The join waits out an opening under way, and comes first so that no new fresh_ can
        // appear while the streams are closed.
        std::lock_guard lock(retry_mutex_);
        stop_ = true;
    }
    retry_wake_.notify_all();
    if (retry_.joinable())
        retry_.join();
    // closed here, while what their fill routines use is still there (and
    // the player's mutex free for a fill under way)
    stream_.reset();
    fresh_.reset();
    retired_.clear();
}

PulseOutput::Fill PulseDevice::fill_for(uint64_t number) {
    return [this, number](int16_t* out, int frames) {
        bool playing = false;
        {
            std::lock_guard lock(player_.mutex);
            // Compared under the same lock as the take, so playing_ cannot change in the middle of
            // a fill. Silence is counted in frames, not samples, because base_ is later worked out
            // from it.
            playing = number == playing_;
            if (playing) {
                player_.take_frames(out, static_cast<std::size_t>(frames));
            } else {
                std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(frames), int16_t{0});
                if (number == fresh_number_)
                    fresh_silence_ += frames;
                else if (held_ && number == 1)
                    held_silence_ += frames;
            }
        }
        if (playing && filled_)
            filled_();
    };
}

std::optional<HeardPoint> PulseDevice::heard_point() const {
    if (clock_)
        return clock_->heard_point();
    std::optional<HeardPoint> point = stream_ ? stream_->heard_point() : std::nullopt;
    // A stream counts its own frames: with base_ 1000, its frame 50 is the player's 1050. The
    // limit moves along, to stay in the same numbering.
    if (point) {
        point->frame += base_;
        point->limit += base_;
    }
    return point;
}

int64_t PulseDevice::pump(int64_t now_ns) {
    if (stream_)
        if (const std::string why = stream_->lost(); !why.empty()) {
            // losses_ grows in go_by_the_clock(), after this line, hence the + 1 here and none in
            // take_up_fresh().
            news_ = why + times(losses_ + 1) +
                    ": the show goes on silent till the server answers again";
            go_by_the_clock(now_ns);
        }
    // Until the fresh stream's first report nobody knows when its frames are heard, so it plays
    // silence and clock_ goes on taking the sound.
    if (clock_ && fresh_) {
        if (!fresh_->lost().empty()) { // gone before its first report: another
            retire(std::move(fresh_));
            ask_again();
        } else if (fresh_->heard_point()) {
            take_up_fresh(now_ns);
        }
    }
    return clock_ ? clock_->pump(now_ns) : INT64_MAX;
}

void PulseDevice::go_by_the_clock(int64_t now_ns) {
    HeardPoint from{static_cast<int64_t>(player_.handed_out()), now_ns};
    // Asked before clock_ is set and stream_ given away, since heard_point() reads both. The clock
    // carries on from the stream's last report; without one, the player's next frame counts as
    // heard now.
    if (const auto point = heard_point())
        from = *point;
    clock_.emplace(player_, rate_, from, static_cast<int64_t>(rate_) * kClockLeadMs / 1000);
    retire(std::move(stream_));
    // No stream has number 0, so a late fill of the lost stream gets silence and the clock alone
    // takes the sound.
    playing_ = 0;
    away_since_ns_ = now_ns;
    ++losses_;
    ask_again();
}

void PulseDevice::take_up_fresh(int64_t now_ns) {
    // its frames of silence come before the player's next
    base_ = static_cast<int64_t>(player_.handed_out()) - fresh_silence_;
    stream_ = std::move(fresh_);
    playing_ = std::exchange(fresh_number_, 0);
    clock_.reset();
    // Cut to tenths, not rounded: 3470000000 ns gives 34, told as 3.4 s.
    const int64_t tenths = (now_ns - away_since_ns_) / 100000000;
    news_ = "the sound server answered again after " + std::to_string(tenths / 10) + "." +
            std::to_string(tenths % 10) + " s" + times(losses_) + ": the show plays on it again";
}

std::string PulseDevice::news() {
    return std::exchange(news_, {});
}

void PulseDevice::set_paused(bool paused) {
    ServerStream* stream = nullptr;
    {
        std::lock_guard lock(player_.mutex);
        if (clock_)
            clock_->set_paused(paused);
        stream = stream_.get(); // stays while paused: only the kit's thread changes it
    }
    if (stream) // not under the player's mutex, which its fill routine takes
        stream->set_corked(paused);
}

void PulseDevice::release() {
    // A device not held, or released already, is left as it is. For the sum below: with 0 frames
    // handed out and 4800 of silence, base_ becomes -4800, so the stream's frame 4800 is the
    // player's frame 0.
    if (!std::exchange(held_, false))
        return;
    // its frames of silence come before the player's next
    base_ = static_cast<int64_t>(player_.handed_out()) - held_silence_;
    if (stream_)
        playing_ = 1;
}

void PulseDevice::retire(std::unique_ptr<ServerStream> stream) {
    if (!stream)
        return;
    {
        // Only queued here, for retry_loop() to destroy: pump() runs with the player's mutex held,
        // and closing a stream may have to wait for a fill that wants that mutex.
        std::lock_guard lock(retry_mutex_);
        retired_.push_back(std::move(stream));
    }
    retry_wake_.notify_all();
}

void PulseDevice::ask_again() {
    {
        std::lock_guard lock(retry_mutex_);
        wanted_ = true;
    }
    retry_wake_.notify_all();
}

void PulseDevice::retry_loop() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_try = Clock::now();
    std::unique_lock lock(retry_mutex_);
    while (!stop_) {
        if (!retired_.empty()) { // closed without the lock: their threads may wait for it
            // Closing under retry_mutex_ could deadlock: a fill may wait for the player's mutex
            // while its holder waits in retire() for this one.
            std::vector<std::unique_ptr<ServerStream>> closing = std::move(retired_);
            retired_.clear();
            lock.unlock();
            closing.clear();
            lock.lock();
            continue;
        }
        if (!wanted_ || Clock::now() < next_try) {
            auto woken = [&] { return stop_ || !retired_.empty(); };
            if (!wanted_)
                retry_wake_.wait(lock, [&] { return woken() || wanted_; });
            else
                retry_wake_.wait_until(lock, next_try, woken);
            continue;
        }
        const uint64_t number = ++numbers_;
        lock.unlock();
        // Counted from the start of the try: with a retry time of 2 s, an opening that fails after
        // 0.5 s is followed by 1.5 s of waiting, and one that takes longer than 2 s by none.
        next_try = Clock::now() + std::chrono::nanoseconds(retry_ns_);
        {
            std::lock_guard player_lock(player_.mutex);
            // Set before the opener runs, so that the new stream's silence is counted from its
            // very first fill; base_ would be off by whatever was missed.
            fresh_number_ = number;
            fresh_silence_ = 0;
        }
        std::string error;
        std::unique_ptr<ServerStream> stream = opener_(fill_for(number), error);
        if (stream) {
            std::lock_guard player_lock(player_.mutex); // first, as the kit's thread takes them
            // fresh_ is stored and wanted_ cleared under both locks, so a request from pump()
            // about this stream comes after the clearing and is not lost. After a failure wanted_
            // stays true and the loop tries again.
            lock.lock();
            fresh_ = std::move(stream);
            wanted_ = false;
        } else {
            lock.lock();
        }
    }
}

SoundChoice PulseDevices::choice() const {
    return SoundChoice::Pulse;
}

// May hold up its caller for as long as kServerAnswerMs when no server answers.
std::string PulseDevices::missing() {
    std::string server, why;
    return PulseOutput::server_answers(kServerAnswerMs, server, why) ? std::string() : why;
}

std::vector<std::string> PulseDevices::setup_entries() {
    std::string server, why;
    // The server is asked anew for the list; without an answer the setup screen gets no line for
    // it.
    if (!PulseOutput::server_answers(kServerAnswerMs, server, why))
        return {};
    return {"Sound server: " + (server.empty() ? std::string("PulseAudio or PipeWire") : server)};
}

std::unique_ptr<OutputDevice> PulseDevices::open(const std::string& /*entry: the one server*/,
                                                 int rate, Player& player, FilledHook filled,
                                                 std::string& why) {
    return PulseDevice::open(rate, player, std::move(filled), why);
}

std::unique_ptr<OutputDevice> PulseDevices::open_held(const std::string& /*entry: the one server*/,
                                                      int rate, Player& player, FilledHook filled,
                                                      std::string& why) {
    return PulseDevice::open(rate, player, std::move(filled), why, true);
}

std::string PulseDevices::playing_through() const {
    return "playing through the sound server";
}

} // namespace kit
