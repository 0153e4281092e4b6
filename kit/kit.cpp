// kit.cpp: the music kit: libxmp player ticked one frame at a time, the sync
// queue keyed by the sample where each row is heard, the virtual, SDL2 and
// silent output devices, the frame-synchronised timer, the WAV writer, the
// error codes and the operations of audio/music_kit.h.
#include "kit/kit.h"

#include <SDL.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "audio/music_kit.h"
#include "kit/delivery_log.h"
#include "kit/setup_screen.h"
#include "kit/sync_reader.h"
#include "kit/wav_file.h"
#include "machine/machine.h"

// The kit's loaded module: the file's layout with its syncs, and a player
// context holding the copy in which every sync cell is silent.
struct KitModule {
    std::string name;
    kit::XmLayout layout;
    xmp_context player = nullptr;
    ~KitModule() {
        if (player) {
            xmp_release_module(player);
            xmp_free_context(player);
        }
    }
};

namespace kit {
namespace {

enum Error : int {
    kOk = 0,
    kErrNoKit,
    kErrOrder,
    kErrNoDevice,
    kErrDeviceOpen,
    kErrFileMissing,
    kErrFileUnreadable,
    kErrFileEmpty,
    kErrNotXm,
    kErrUnsupported,
    kErrTruncated,
    kErrCorrupt,
    kErrPlayer,
    kErrOutOfMemory,
    kErrBadModule,
    kErrBadHandle,
    kErrBusy,
    kErrTimers,
    kErrVolume,
    kErrCount
};

constexpr uint32_t kMinRefresh = 35000, kMaxRefresh = 250000;
constexpr uint32_t kDefaultBoundaryRate = 70000; // a headless boundary when no rate is given
constexpr unsigned kPlayHandle = 1;

enum class Device { Virtual, Sdl, Silent };

struct PendingSync {
    uint64_t frame; // the sample frame where the row's sound begins
    uint8_t param;
    unsigned position, row;
};

MusicKit::Impl* bound = nullptr;

} // namespace

struct MusicKit::Impl {
    machine::Machine& machine;
    Options options;

    // configuration and life cycle
    bool configured = false, detected = false, initialised = false;
    Device device = Device::Virtual;
    std::string sdl_device; // empty: SDL's default
    bool sdl_audio_up = false;
    int rate = 44100;
    bool stereo = true;
    int quality = XMP_INTERP_LINEAR;
    int last_error = kOk;
    std::string error_subject; // the file a file error names
    std::string message;       // the text kit_error_message hands out

    std::vector<std::unique_ptr<KitModule>> modules;

    // the player; guarded by `mutex` when threads run
    std::mutex mutex;
    KitModule* playing = nullptr;
    bool loop = true;
    bool ended = false;
    std::deque<int16_t> pending; // rendered by the player, not yet handed out
    uint64_t produced = 0;       // frames rendered by the player since play
    uint64_t handed_out = 0;     // frames given to the device since play
    std::deque<PendingSync> syncs;
    std::atomic<KitSyncRoutine> sync_routine{nullptr};
    std::mutex routine_mutex; // held while the kit calls a routine of the show
    std::atomic<unsigned> volume{64};

    // timers
    std::atomic<bool> timers_installed{false};
    std::atomic<KitTimerRoutine> timer_routine{nullptr};
    uint32_t timer_rate = 0;
    bool display_paced = false;
    uint64_t last_boundary = 0, first_boundary = 0;
    uint64_t virtual_frames = 0; // frames of virtual time since the timers came
    std::atomic<uint64_t> calls{0};
    uint64_t virtual_calls = 0; // headless: timer calls since the timers came

    // what the host collects
    std::mutex delivered_mutex;
    std::vector<uint8_t> delivered;
    std::vector<int16_t> rendered;
    std::unique_ptr<WavFile> wav;

    // real time
    std::thread timer_thread, silent_thread;
    std::atomic<bool> stop_threads{false};
    std::mutex wake_mutex;
    std::condition_variable wake;
    SDL_AudioDeviceID sdl_id = 0;
    int latency_frames = 0;
    std::atomic<uint64_t> heard_base{0}; // frames handed out before the last callback
    std::atomic<int64_t> heard_stamp{0}; // steady clock ns of the last callback
    std::atomic<uint64_t> heard_span{0}; // frames handed out by the last callback
    std::chrono::steady_clock::time_point silent_start;

    Impl(machine::Machine& m, Options o) : machine(m), options(std::move(o)) {
        rate = options.mix_rate > 0 ? options.mix_rate : 44100;
    }

    bool fail(int code, std::string subject = {}) {
        last_error = code;
        error_subject = std::move(subject);
        return false;
    }
    bool ok() {
        last_error = kOk;
        return true;
    }

    uint32_t boundary_rate() const {
        return options.refresh_millihz ? options.refresh_millihz : kDefaultBoundaryRate;
    }
    uint32_t measured_refresh() const {
        const uint32_t r = options.refresh_millihz;
        return r >= kMinRefresh && r <= kMaxRefresh ? r : 0;
    }

    // ---- the player (caller holds `mutex` when threads run)

    void play_one_tick() {
        if (!playing || ended) {
            pending.insert(pending.end(), 2 * 256, 0);
            produced += 256;
            return;
        }
        xmp_frame_info fi;
        if (xmp_play_frame(playing->player) != 0) {
            ended = true;
            return play_one_tick();
        }
        xmp_get_frame_info(playing->player, &fi);
        if (!loop && fi.loop_count > 0) {
            ended = true;
            return play_one_tick();
        }
        if (fi.frame == 0) {
            const RowSyncs row = syncs_of_row(playing->layout, fi.pattern, fi.row);
            for (std::size_t i = 0; i < row.count; ++i)
                syncs.push_back({produced, row.first[i].param, static_cast<unsigned>(fi.pos),
                                 static_cast<unsigned>(fi.row)});
        }
        const auto* samples = static_cast<const int16_t*>(fi.buffer);
        const std::size_t frames =
            fi.buffer_size > 0 ? static_cast<std::size_t>(fi.buffer_size) / 4 : 0;
        if (frames == 0) { // a player that makes no sound makes no progress: the song is over
            ended = true;
            return play_one_tick();
        }
        pending.insert(pending.end(), samples, samples + 2 * frames);
        produced += frames;
    }

    // The next `frames` stereo frames, at the music volume, into `out`.
    void take_frames(int16_t* out, std::size_t frames) {
        while (pending.size() < 2 * frames)
            play_one_tick();
        const int gain = static_cast<int>(volume.load());
        for (std::size_t i = 0; i < frames; ++i) {
            int left = pending[0] * gain / 64, right = pending[1] * gain / 64;
            pending.pop_front();
            pending.pop_front();
            if (!stereo)
                left = right = (left + right) / 2;
            out[2 * i] = static_cast<int16_t>(left);
            out[2 * i + 1] = static_cast<int16_t>(right);
        }
        handed_out += frames;
    }

    // Takes the syncs heard by frame `heard` (exclusive) off the queue.
    std::vector<PendingSync> due_syncs(uint64_t heard) {
        std::vector<PendingSync> due;
        while (!syncs.empty() && syncs.front().frame < heard) {
            due.push_back(syncs.front());
            syncs.pop_front();
        }
        return due;
    }

    void deliver(const std::vector<PendingSync>& due) {
        for (const PendingSync& s : due) {
            {
                std::lock_guard calling(routine_mutex);
                if (KitSyncRoutine routine = sync_routine.load())
                    routine(s.param, s.position, s.row);
            }
            log_delivered_sync(s.param, s.position, s.row, s.frame);
            std::lock_guard lock(delivered_mutex);
            delivered.push_back(s.param);
        }
    }

    // ---- headless virtual time

    void advance_virtual(uint64_t boundary) {
        const bool had_timers = timers_installed.load();
        if (!had_timers || !options.headless) {
            last_boundary = boundary;
            return;
        }
        if (boundary <= last_boundary)
            return;
        last_boundary = boundary;
        const uint64_t n = boundary - first_boundary;
        const uint64_t target = n * static_cast<uint64_t>(rate) * 1000 / boundary_rate();
        std::vector<PendingSync> due;
        if (target > virtual_frames) {
            const std::size_t frames = static_cast<std::size_t>(target - virtual_frames);
            std::vector<int16_t> block(2 * frames);
            take_frames(block.data(), frames);
            virtual_frames = target;
            if (wav)
                wav->append(block.data(), block.size());
            rendered.insert(rendered.end(), block.begin(), block.end());
            due = due_syncs(handed_out);
        }
        deliver(due);
        const uint64_t due_calls =
            display_paced ? n : n * static_cast<uint64_t>(timer_rate) / boundary_rate();
        while (virtual_calls < due_calls) {
            ++virtual_calls;
            calls.fetch_add(1);
            if (KitTimerRoutine routine = timer_routine.load())
                routine();
        }
    }

    // ---- real time

    static void sdl_callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t frames = static_cast<std::size_t>(length) / 4;
        std::lock_guard lock(self->mutex);
        self->heard_base.store(self->handed_out);
        self->heard_stamp.store(now_ns());
        self->heard_span.store(frames);
        self->take_frames(reinterpret_cast<int16_t*>(stream), frames);
    }

    static int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // The frame being heard now (frames counted since play). The caller holds
    // `mutex`, so the last callback's three figures are read together.
    uint64_t heard_frame() {
        if (device == Device::Sdl) {
            const int64_t since = now_ns() - heard_stamp.load();
            const int64_t base = static_cast<int64_t>(heard_base.load());
            // never past what the device has been given (a stalled device stalls the syncs)
            const int64_t pos = std::min(base + since * rate / 1000000000,
                                         base + static_cast<int64_t>(heard_span.load())) -
                                latency_frames;
            return pos > 0 ? static_cast<uint64_t>(pos) : 0;
        }
        return handed_out;
    }

    void silent_loop() {
        std::vector<int16_t> scratch;
        uint64_t consumed = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!stop_threads.load()) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            const uint64_t due = static_cast<uint64_t>(elapsed) * rate / 1000000;
            if (due > consumed) {
                const std::size_t frames = static_cast<std::size_t>(due - consumed);
                scratch.resize(2 * frames);
                std::lock_guard lock(mutex);
                take_frames(scratch.data(), frames);
                consumed = due;
            }
            std::unique_lock lock(wake_mutex);
            wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop_threads.load(); });
        }
    }

    void timer_loop() {
        using clock = std::chrono::steady_clock;
        uint64_t ticks = 0;
        clock::time_point start = clock::now();
        bool was_installed = false;
        while (!stop_threads.load()) {
            std::vector<PendingSync> due;
            {
                std::lock_guard lock(mutex);
                due = due_syncs(heard_frame());
            }
            deliver(due);
            const bool installed = timers_installed.load();
            if (installed && !was_installed) {
                start = clock::now();
                ticks = 0;
            }
            was_installed = installed;
            if (installed) {
                const uint32_t r = display_paced ? measured_refresh() : timer_rate;
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start)
                        .count();
                const uint64_t due_ticks = static_cast<uint64_t>(elapsed) * r / 1000000000000ull;
                std::lock_guard calling(routine_mutex);
                while (ticks < due_ticks && timers_installed.load()) {
                    ++ticks;
                    calls.fetch_add(1);
                    if (KitTimerRoutine routine = timer_routine.load())
                        routine();
                }
            }
            std::unique_lock lock(wake_mutex);
            wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop_threads.load(); });
        }
    }

    void stop_realtime() {
        stop_threads.store(true);
        wake.notify_all();
        if (timer_thread.joinable())
            timer_thread.join();
        if (silent_thread.joinable())
            silent_thread.join();
        if (sdl_id) {
            SDL_CloseAudioDevice(sdl_id);
            sdl_id = 0;
        }
        stop_threads.store(false);
    }

    void shutdown() {
        stop_realtime();
        if (sdl_audio_up) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdl_audio_up = false;
        }
        timers_installed.store(false);
        timer_routine.store(nullptr);
        sync_routine.store(nullptr);
        {
            std::lock_guard lock(mutex);
            if (playing)
                xmp_end_player(playing->player);
            playing = nullptr;
            pending.clear();
            syncs.clear();
        }
        modules.clear();
        initialised = detected = configured = false;
    }

    // ---- the operations

    bool reset_config() {
        if (initialised)
            shutdown();
        configured = true;
        detected = false;
        rate = options.mix_rate > 0 ? options.mix_rate : 44100;
        stereo = true;
        quality = XMP_INTERP_LINEAR;
        sdl_device.clear();
        return ok();
    }

    bool detect_device() {
        if (!configured)
            return fail(kErrOrder);
        if (options.sound == SoundChoice::Setup)
            return fail(kErrNoDevice);
        if (options.headless) {
            device = Device::Virtual;
        } else if (options.sound == SoundChoice::None) {
            device = Device::Silent;
        } else {
            // SDL gives -1 when it cannot list the devices, though the
            // default one may still open; init falls back to the silent
            // device when it does not.
            device = Device::Silent;
            if (bring_up_sdl_audio() && SDL_GetNumAudioDevices(0) != 0)
                device = Device::Sdl;
        }
        detected = true;
        return ok();
    }

    bool bring_up_sdl_audio() {
        if (!sdl_audio_up && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
            sdl_audio_up = true;
        return sdl_audio_up;
    }

    bool setup_screen() {
        if (!configured)
            return fail(kErrOrder);
        SetupChoices choices;
        if (!options.headless && bring_up_sdl_audio()) {
            const int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; ++i)
                if (const char* name = SDL_GetAudioDeviceName(i, 0))
                    choices.devices.push_back(name);
        }
        choices.devices.push_back(kSilentDeviceName);
        choices.rate = rate;
        choices.stereo = stereo;
        choices.quality = quality;
        uint8_t* screen = machine.linear_pointer(0xB8000, 4000);
        if (!screen)
            return fail(kErrDeviceOpen);
        const bool accepted = run_setup_screen(
            screen, [this] { return machine.key_read(); }, choices);
        if (!accepted) {
            last_error = kOk; // left with Esc
            return false;
        }
        rate = choices.rate;
        stereo = choices.stereo;
        quality = choices.quality;
        const bool silent = choices.device + 1 == static_cast<int>(choices.devices.size());
        if (options.headless) {
            device = Device::Virtual;
        } else if (silent) {
            device = Device::Silent;
        } else {
            device = Device::Sdl;
            sdl_device = choices.devices[static_cast<std::size_t>(choices.device)];
        }
        detected = true;
        return ok();
    }

    bool init() {
        if (!detected)
            return fail(kErrOrder);
        if (initialised)
            return ok();
        if (device == Device::Sdl) {
            SDL_AudioSpec want{}, have{};
            want.freq = rate;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = 1024;
            want.callback = &Impl::sdl_callback;
            want.userdata = this;
            sdl_id = SDL_OpenAudioDevice(sdl_device.empty() ? nullptr : sdl_device.c_str(), 0,
                                         &want, &have, 0);
            if (!sdl_id && !sdl_device.empty())
                return fail(kErrDeviceOpen); // the device the user chose in the setup
            if (sdl_id) {
                latency_frames = have.samples;
                heard_stamp.store(now_ns());
                SDL_PauseAudioDevice(sdl_id, 0);
            } else {
                device = Device::Silent; // the detected default would not open
            }
        }
        if (device == Device::Silent)
            silent_thread = std::thread([this] { silent_loop(); });
        if (device != Device::Virtual)
            timer_thread = std::thread([this] { timer_loop(); });
        initialised = true;
        return ok();
    }

    KitModule* load_module(const char* file_name) {
        if (!initialised) {
            fail(kErrOrder);
            return nullptr;
        }
        const std::string name = file_name ? file_name : "";
        errno = 0;
        FILE* file = machine.open_file(name.c_str(), "rb");
        if (!file) {
            fail(errno == ENOENT || errno == 0 ? kErrFileMissing : kErrFileUnreadable, name);
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        bool read_ok = true;
        uint8_t chunk[65536];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (got < sizeof chunk) {
                read_ok = !std::ferror(file);
                break;
            }
        }
        std::fclose(file);
        if (!read_ok) {
            fail(kErrFileUnreadable, name);
            return nullptr;
        }
        if (bytes.empty()) {
            fail(kErrFileEmpty, name);
            return nullptr;
        }
        auto module = std::make_unique<KitModule>();
        module->name = name;
        switch (read_xm_layout(bytes.data(), bytes.size(), module->layout)) {
        case XmReadError::None:
            break;
        case XmReadError::NotXm:
            fail(kErrNotXm, name);
            return nullptr;
        case XmReadError::Unsupported:
            fail(kErrUnsupported, name);
            return nullptr;
        case XmReadError::Truncated:
            fail(kErrTruncated, name);
            return nullptr;
        case XmReadError::BadHeader:
        case XmReadError::BadPattern:
            fail(kErrCorrupt, name);
            return nullptr;
        }
        silence_syncs(bytes, module->layout);
        module->player = xmp_create_context();
        if (!module->player) {
            fail(kErrOutOfMemory);
            return nullptr;
        }
        if (xmp_load_module_from_memory(module->player, bytes.data(),
                                        static_cast<long>(bytes.size())) != 0) {
            xmp_free_context(module->player);
            module->player = nullptr;
            fail(kErrPlayer, name);
            return nullptr;
        }
        modules.push_back(std::move(module));
        ok();
        return modules.back().get();
    }

    bool known(KitModule* module) const {
        return std::any_of(modules.begin(), modules.end(),
                           [&](const auto& m) { return m.get() == module; });
    }

    bool install_timers(uint32_t rate_mhz, bool display_sync, KitTimerRoutine first) {
        if (!initialised)
            return fail(kErrOrder);
        if (timers_installed.load() || rate_mhz == 0)
            return fail(kErrTimers);
        timer_rate = rate_mhz;
        display_paced = display_sync && measured_refresh() != 0;
        first_boundary = last_boundary;
        virtual_frames = 0;
        virtual_calls = 0;
        timer_routine.store(first);
        timers_installed.store(true);
        return ok();
    }

    unsigned play(KitModule* module, bool looping) {
        if (!initialised) {
            fail(kErrOrder);
            return 0;
        }
        if (!module || !known(module)) {
            fail(kErrBadModule);
            return 0;
        }
        std::lock_guard lock(mutex);
        if (playing) {
            fail(kErrBusy);
            return 0;
        }
        const int flags = 0; // 16-bit signed stereo
        if (xmp_start_player(module->player, rate, flags) != 0) {
            fail(kErrPlayer, module->name);
            return 0;
        }
        xmp_set_player(module->player, XMP_PLAYER_INTERP, quality);
        playing = module;
        loop = looping;
        ended = false;
        volume.store(64);
        // What the device still holds was rendered before: the music starts
        // after it, at the next frame handed out.
        pending.clear();
        syncs.clear();
        produced = handed_out;
        ok();
        return kPlayHandle;
    }

    bool set_sync(unsigned handle, KitSyncRoutine routine) {
        if (handle != kPlayHandle || !playing)
            return fail(kErrBadHandle);
        std::lock_guard calling(routine_mutex); // no call of the old routine runs after this
        sync_routine.store(routine);
        return ok();
    }

    bool set_volume(unsigned handle, unsigned v) {
        if (handle != kPlayHandle || !playing)
            return fail(kErrBadHandle);
        if (v > 64)
            return fail(kErrVolume);
        volume.store(v);
        return ok();
    }

    bool stop(unsigned handle) {
        std::lock_guard lock(mutex);
        if (handle != kPlayHandle || !playing)
            return fail(kErrBadHandle);
        xmp_end_player(playing->player);
        playing = nullptr;
        pending.clear();
        syncs.clear();
        return ok();
    }

    bool free_module(KitModule* module) {
        if (!module || !known(module))
            return fail(kErrBadModule);
        {
            std::lock_guard lock(mutex);
            if (playing == module)
                return fail(kErrBusy);
        }
        modules.erase(std::remove_if(modules.begin(), modules.end(),
                                     [&](const auto& m) { return m.get() == module; }),
                      modules.end());
        return ok();
    }

    bool remove_timers() {
        if (!timers_installed.load())
            return fail(kErrTimers);
        std::lock_guard calling(routine_mutex); // no call of the routine runs after this
        timers_installed.store(false);
        timer_routine.store(nullptr);
        return ok();
    }

    bool close() {
        if (!initialised) {
            shutdown();
            return fail(kErrOrder);
        }
        shutdown();
        return ok();
    }

    const char* error_message(int code) {
        static const char* const texts[kErrCount] = {
            "No error",
            "The music kit is not set up",
            "Music kit operation out of order",
            "No sound device detected",
            "Unable to open the sound device",
            "Module file not found",
            "Unable to read module file",
            "Module file is empty",
            "Not an XM module",
            "Unsupported XM version (only 1.04 is played)",
            "Truncated module file",
            "Corrupt module data",
            "The player rejected the module",
            "Out of memory",
            "Invalid module handle",
            "Invalid play handle",
            "A module is already playing",
            "Timer routines are already installed or not installed",
            "Volume out of range 0..64",
        };
        if (code < 0 || code >= kErrCount)
            return "Unknown music kit error";
        message = texts[code];
        if (code >= kErrFileMissing && code <= kErrPlayer && !error_subject.empty() &&
            code == last_error)
            message += ": " + error_subject;
        return message.c_str();
    }
};

MusicKit::MusicKit(machine::Machine& machine, Options options)
    : impl_(std::make_unique<Impl>(machine, std::move(options))) {
    if (impl_->options.headless && !impl_->options.wav_path.empty())
        impl_->wav = std::make_unique<WavFile>(impl_->options.wav_path, impl_->rate);
}

MusicKit::~MusicKit() {
    if (bound == impl_.get())
        bound = nullptr;
    impl_->shutdown();
    if (impl_->wav)
        impl_->wav->finish();
}

void MusicKit::advance_virtual(uint64_t boundary) {
    impl_->advance_virtual(boundary);
}

std::vector<uint8_t> MusicKit::take_delivered_syncs() {
    std::lock_guard lock(impl_->delivered_mutex);
    return std::exchange(impl_->delivered, {});
}

std::vector<int16_t> MusicKit::take_rendered_audio() {
    return std::exchange(impl_->rendered, {});
}

int MusicKit::mix_rate() const {
    return impl_->rate;
}

uint64_t MusicKit::timer_calls() const {
    return impl_->calls.load();
}

std::string MusicKit::wav_error() const {
    return impl_->wav ? impl_->wav->error() : std::string();
}

bool MusicKit::finish_wav() {
    return impl_->wav ? impl_->wav->finish() : true;
}

void bind(MusicKit* kit) {
    bound = kit ? kit->impl_.get() : nullptr;
}

} // namespace kit

// ---- the operations the show's music layer calls

using kit::bound;

namespace {
bool no_kit() {
    return false;
}
} // namespace

bool kit_reset_config(void) {
    return bound ? bound->reset_config() : no_kit();
}
bool kit_detect_device(void) {
    return bound ? bound->detect_device() : no_kit();
}
bool kit_setup_screen(void) {
    return bound ? bound->setup_screen() : no_kit();
}
bool kit_init(void) {
    return bound ? bound->init() : no_kit();
}
KitModule* kit_load_module(const char* fileName) {
    return bound ? bound->load_module(fileName) : nullptr;
}
uint32_t kit_measure_refresh(void) {
    return bound ? bound->measured_refresh() : 0;
}
bool kit_install_timers(uint32_t rateMilliHz, bool displaySync, KitTimerRoutine preVR,
                        KitTimerRoutine, KitTimerRoutine) {
    return bound ? bound->install_timers(rateMilliHz, displaySync, preVR) : no_kit();
}
unsigned kit_play_module(KitModule* module, bool loop) {
    return bound ? bound->play(module, loop) : 0;
}
bool kit_set_sync_routine(unsigned playHandle, KitSyncRoutine routine) {
    return bound ? bound->set_sync(playHandle, routine) : no_kit();
}
bool kit_set_music_volume(unsigned playHandle, unsigned volume) {
    return bound ? bound->set_volume(playHandle, volume) : no_kit();
}
bool kit_stop_module(unsigned playHandle) {
    return bound ? bound->stop(playHandle) : no_kit();
}
bool kit_free_module(KitModule* module) {
    return bound ? bound->free_module(module) : no_kit();
}
bool kit_remove_timers(void) {
    return bound ? bound->remove_timers() : no_kit();
}
bool kit_close(void) {
    return bound ? bound->close() : no_kit();
}
int kit_last_error(void) {
    return bound ? bound->last_error : kit::kErrNoKit;
}
const char* kit_error_message(int code) {
    if (!bound)
        return code == kit::kErrNoKit ? "The music kit is not set up" : "Unknown music kit error";
    return bound->error_message(code);
}
