// pulse_output.cpp: the libpulse stream on a threaded main loop. Its
// callbacks run on the loop's thread with the loop's lock held; the figures
// they take are handed over under a small lock of our own, so no caller ever
// waits on the server.
#include "kit/pulse_output.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace kit {
namespace {

// Holds the loop's lock for a scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// Lives on the stack of PulseOutput::open, so the timer that points to it has to be freed before
// open returns.
struct Timeout {
    pa_threaded_mainloop* loop;
    bool expired = false;
};

// Runs on the loop's thread; the signal wakes the wait in open, which then sees `expired` and
// gives up.
void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* t = static_cast<Timeout*>(user);
    t->expired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
}

} // namespace

// Runs a plain main loop on the caller's own thread, so it needs no lock. Success means that the
// connection became ready: if the server's details do not arrive in time, the result is still true
// and `server` is empty.
bool PulseOutput::server_answers(int timeout_ms, std::string& server, std::string& error) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        error = "could not set up a sound server connection";
        return false;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Afterglow");
    struct Answer {
        bool done = false;
        std::string name;
    } answer;
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const pa_usec_t end = pa_rtclock_now() + static_cast<pa_usec_t>(timeout_ms) * 1000;
        pa_operation* info = nullptr;
        while (pa_rtclock_now() < end && !answer.done) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // The state stays ready on later rounds, so `info` also marks that the question has
            // been sent and keeps it from being sent again.
            if (state == PA_CONTEXT_READY && !info) {
                ready = true;
                info = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* i, void* user) {
                        auto* a = static_cast<Answer*>(user);
                        if (i)
                            a->name = std::string(i->server_name ? i->server_name : "") + " " +
                                      (i->server_version ? i->server_version : "");
                        a->done = true;
                    },
                    &answer);
            }
            if (pa_mainloop_prepare(loop, static_cast<int>(end - pa_rtclock_now())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (info)
            pa_operation_unref(info);
        if (!ready)
            error = std::string("no PulseAudio or PipeWire server answered (") +
                    (PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
                         ? "no answer in time"
                         : pa_strerror(pa_context_errno(context))) +
                    ")";
    } else {
        error = std::string("no PulseAudio or PipeWire server answered (") +
                (context ? pa_strerror(pa_context_errno(context)) : "no connection") + ")";
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    server = answer.name;
    return ready;
}

// Builds the connection step by step inside `out`, so that any early return leaves the cleanup to
// the destructor, which copes with a half-built object. The callbacks get the object's plain
// address; it stays valid when the unique_ptr is handed to the caller, since the object itself
// does not move.
std::unique_ptr<PulseOutput> PulseOutput::open(const Config& config, Fill fill,
                                               std::string& error) {
    std::unique_ptr<PulseOutput> out(new PulseOutput());
    out->fill_ = std::move(fill);
    out->rate_ = config.rate;
    out->estimate_ = HeardEstimate(config.rate);
    out->loop_ = pa_threaded_mainloop_new();
    if (!out->loop_) {
        error = "could not start the sound server connection's thread";
        return nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(out->loop_);
    out->context_ = pa_context_new(api, config.app_name.c_str());
    if (!out->context_) {
        error = "could not set up a sound server connection";
        return nullptr;
    }
    // Set, like the connection itself, before the loop's thread starts, so no lock is needed up to
    // here.
    pa_context_set_state_callback(out->context_, &PulseOutput::on_context_state, out.get());
    if (pa_context_connect(out->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = std::string("no PulseAudio or PipeWire server answered (") +
                pa_strerror(pa_context_errno(out->context_)) + ")";
        return nullptr;
    }
    if (pa_threaded_mainloop_start(out->loop_) < 0) {
        error = "could not start the sound server connection's thread";
        return nullptr;
    }

    // Declared after `out`, so on a failed return it is released first. The destructor stops the
    // loop's thread, and that must not happen with the lock still held.
    LoopLock lock(out->loop_);
    Timeout timeout{out->loop_};
    // One timer covers both waits below: with a limit of 2000 ms, a connection that takes 1500 ms
    // leaves 500 ms for the stream.
    pa_time_event* timer = pa_context_rttime_new(
        out->context_, pa_rtclock_now() + static_cast<pa_usec_t>(config.open_timeout_ms) * 1000,
        &on_timeout, &timeout);
    // pa_threaded_mainloop_wait gives up the lock while it sleeps, which lets the callbacks run,
    // and holds it again on return. The state callbacks and on_timeout signal the loop, so each of
    // the three conditions is looked at again when it changes. Asking ready() once more at the end
    // lets an answer count even if the time ran out alongside it.
    auto wait = [&](auto ready) {
        while (!ready() && !timeout.expired && !out->lost_.load())
            pa_threaded_mainloop_wait(out->loop_);
        return ready();
    };
    // Has to run on each way out from here, since the timer would otherwise write into a `timeout`
    // that no longer exists.
    auto stop_timer = [&] {
        if (timer)
            api->time_free(timer);
        timer = nullptr;
    };

    if (!wait([&] { return pa_context_get_state(out->context_) == PA_CONTEXT_READY; })) {
        stop_timer();
        error =
            std::string("no PulseAudio or PipeWire server answered (") +
            (timeout.expired ? "no answer in time" : pa_strerror(pa_context_errno(out->context_))) +
            ")";
        return nullptr;
    }
    out->server_name_ =
        pa_context_get_server(out->context_) ? pa_context_get_server(out->context_) : "";

    // Two channels of 16 bits make 4 bytes a frame, the figure on_write and take_timing divide by.
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_S16NE;
    sample_format.rate = static_cast<uint32_t>(config.rate);
    sample_format.channels = 2;
    out->stream_ = pa_stream_new(out->context_, "music", &sample_format, nullptr);
    if (!out->stream_) {
        stop_timer();
        error = std::string("the sound server refused a stream (") +
                pa_strerror(pa_context_errno(out->context_)) + ")";
        return nullptr;
    }
    // The callbacks are in place before the stream connects, so its first state change and first
    // request for data are not missed. The fill routine may therefore be called before open
    // returns.
    pa_stream_set_state_callback(out->stream_, &PulseOutput::on_stream_state, out.get());
    pa_stream_set_write_callback(out->stream_, &PulseOutput::on_write, out.get());
    pa_stream_set_latency_update_callback(out->stream_, &PulseOutput::on_timing, out.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr); // the server's defaults
    int flags = PA_STREAM_AUTO_TIMING_UPDATE;
    if (config.target_latency_ms > 0) {
        // In bytes: 40 ms at 44100 Hz is 1764 frames, so 7056. With PA_STREAM_ADJUST_LATENCY the
        // server tries to fit the sink's own latency into that figure too.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(
            static_cast<pa_usec_t>(config.target_latency_ms) * 1000, &sample_format));
        flags |= PA_STREAM_ADJUST_LATENCY;
    }
    if (pa_stream_connect_playback(out->stream_, nullptr, &attr,
                                   static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0 ||
        !wait([&] { return pa_stream_get_state(out->stream_) == PA_STREAM_READY; })) {
        stop_timer();
        error =
            std::string("the sound server would not start the stream (") +
            (timeout.expired ? "no answer in time" : pa_strerror(pa_context_errno(out->context_))) +
            ")";
        return nullptr;
    }
    stop_timer();
    if (const char* sink = pa_stream_get_device_name(out->stream_))
        out->sink_name_ = sink;
    out->started_ns_ = steady_now_ns();
    // Libpulse's timers count in microseconds and the schedule in nanoseconds, hence the division:
    // the first interval of 1000000 ns becomes 1000. on_poll arms the same event again each time.
    out->poll_ = pa_context_rttime_new(out->context_,
                                       pa_rtclock_now() + out->schedule_.next_interval_ns(0) / 1000,
                                       &PulseOutput::on_poll, out.get());
    return out;
}

// Without a loop nothing else was made. Otherwise the callbacks are taken off before each
// disconnect, so that closing down is not reported as a lost server. The inner scope releases the
// lock before the loop is stopped: stopping waits for the loop's thread, which may need that lock
// to finish.
PulseOutput::~PulseOutput() {
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        if (poll_)
            pa_threaded_mainloop_get_api(loop_)->time_free(poll_);
        poll_ = nullptr;
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

std::optional<HeardPoint> PulseOutput::heard_point() const {
    std::lock_guard lock(report_mutex_);
    return report_;
}

void PulseOutput::set_corked(bool corked) {
    // corked_at_ns_ is both the time of the pause and the corked flag, -1 meaning not corked;
    // asking for the present state does nothing.
    if (lost() || corked == (corked_at_ns_ >= 0))
        return;
    // Keeps the callbacks out while estimate_, written_ and started_ns_, which they also use, are
    // changed here. The order is the loop's lock first and report_mutex_ inside it, as in
    // take_timing.
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
    // Drops our handle on the request; nothing waits for the server to carry it out.
    if (op)
        pa_operation_unref(op);
    if (corked) {
        corked_at_ns_ = steady_now_ns();
    } else {
        // What was heard before stands where it was, moved on by the pause.
        const int64_t paused = steady_now_ns() - corked_at_ns_;
        corked_at_ns_ = -1;
        // Corked at 5.0 s and uncorked at 7.5 s, each epoch moves on by 2.5 s. report_ is then
        // renewed at once, so that heard_point does not give the time from before the pause until
        // the next report comes.
        estimate_.shift(paused);
        started_ns_ = steady_now_ns(); // new reports densely again
        std::lock_guard lock(report_mutex_);
        report_ = estimate_.heard(written_);
    }
    pa_threaded_mainloop_unlock(loop_);
}

std::string PulseOutput::lost_reason() const {
    std::lock_guard lock(report_mutex_);
    return lost_reason_;
}

std::string PulseOutput::server_name() const {
    return server_name_;
}

std::string PulseOutput::sink_name() const {
    return sink_name_;
}

// The first reason is kept: a server that goes away can end the stream as well, and the second
// call changes nothing. lost_ is set after the reason is stored, so whoever sees lost() finds the
// reason in place.
void PulseOutput::mark_lost(const std::string& why) {
    {
        std::lock_guard lock(report_mutex_);
        if (lost_.load())
            return;
        lost_reason_ = why;
    }
    lost_.store(true);
}

void PulseOutput::on_context_state(pa_context* c, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        self->mark_lost(std::string("the sound server went away (") +
                        pa_strerror(pa_context_errno(c)) + ")");
    // Sent on each change, not just on failure, since open sleeps until the context is ready.
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->mark_lost(std::string("the sound stream ended (") +
                        pa_strerror(pa_context_errno(pa_stream_get_context(s))) + ")");
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// Fills libpulse's own buffer in place, and goes round again because that buffer may be smaller
// than the request: of 7056 bytes, a first buffer of 4096 takes 1024 frames and a second of 2960
// the other 740. The fill routine runs with the loop's lock held, so a slow one holds up the
// timing reports and set_corked.
void PulseOutput::on_write(pa_stream* s, std::size_t bytes, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    constexpr std::size_t kFrameBytes = 4;
    while (bytes >= kFrameBytes && !self->lost_.load()) {
        void* data = nullptr;
        std::size_t n = bytes;
        if (pa_stream_begin_write(s, &data, &n) < 0 || !data)
            break;
        n -= n % kFrameBytes;
        // A buffer that was begun must be written or cancelled; with no room for a whole frame it
        // is given back.
        if (n == 0) {
            pa_stream_cancel_write(s);
            break;
        }
        const int frames = static_cast<int>(n / kFrameBytes);
        if (self->fill_)
            self->fill_(static_cast<int16_t*>(data), frames);
        else
            std::memset(data, 0, n);
        if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        // Counted once the server connection has accepted the data, so frames of a failed write do
        // not raise the limit of the heard point.
        self->written_ += frames;
        bytes -= n;
    }
    // Even without a new report this brings the limit in report_ up to the frames just written.
    self->take_timing();
}

// Asks for a report without waiting; the answer arrives through on_timing. The timer is armed
// again whether or not a request went out, or polling would end at the first skipped one.
void PulseOutput::on_poll(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    if (self->stream_ && pa_stream_get_state(self->stream_) == PA_STREAM_READY)
        if (pa_operation* o = pa_stream_update_timing_info(self->stream_, nullptr, nullptr))
            pa_operation_unref(o);
    const int64_t wait = self->schedule_.next_interval_ns(steady_now_ns() - self->started_ns_);
    pa_context_rttime_restart(self->context_, e, pa_rtclock_now() + wait / 1000);
}

void PulseOutput::on_timing(pa_stream*, void* user) {
    static_cast<PulseOutput*>(user)->take_timing();
}

// Uses estimate_ and written_ without a lock of its own, so it has to run on the loop's thread.
// Calling it more often than reports come is harmless, since HeardEstimate::add passes over a
// stamp it has just taken.
void PulseOutput::take_timing() {
    if (!stream_)
        return;
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (!info)
        return;
    // The snapshots themselves, not libpulse's interpolated
    // pa_stream_get_time: on PipeWire's pulse server that one wanders by
    // +-20 ms. The stamp is the system clock's, placed on the steady clock
    // through the two clocks' present offset; what the reports say together
    // is HeardEstimate's (pulse_timing.h).
    const int64_t mono = steady_now_ns();
    const int64_t real = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    TimingReport report;
    report.taken_ns = mono;
    // With the system clock at 1000.003 s and the steady clock at 50.003 s, the offset is -950 s,
    // and a stamp of 1000.000 s lands at 50.000 s, 3 ms before taken_ns.
    report.stamp_ns = static_cast<int64_t>(info->timestamp.tv_sec) * 1000000000 +
                      static_cast<int64_t>(info->timestamp.tv_usec) * 1000 + (mono - real);
    // Kept without the offset, which is measured anew on each call and can differ slightly; a
    // repeated report would then no longer be recognised by its stamp.
    report.server_stamp = static_cast<int64_t>(info->timestamp.tv_sec) * 1000000 +
                          static_cast<int64_t>(info->timestamp.tv_usec);
    report.read_frame = info->read_index / 4;
    report.sink_ns = static_cast<int64_t>(info->sink_usec) * 1000;
    report.transport_ns = static_cast<int64_t>(info->transport_usec) * 1000;
    report.playing = info->playing != 0;
    report.read_valid = info->read_index_corrupt == 0;
    estimate_.add(report);
    std::lock_guard lock(report_mutex_);
    // Worked out even when add ignored the report, as written_ may have grown; it stays empty
    // until a first report has counted.
    report_ = estimate_.heard(written_);
}

} // namespace kit
