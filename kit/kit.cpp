// kit.cpp: the music kit: the life cycle of its operations (configured,
// device chosen, initialised, module loaded, playing), virtual time at the
// frame boundaries, the kit's thread in real time, and the operations of
// audio/music_kit.h that act on the bound kit.
#include "kit/kit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "audio/music_kit.h"
#include "kit/deadline_thread.h"
#include "kit/device_set.h"
#include "kit/device_silent.h"
#include "kit/device_virtual.h"
#include "kit/errors.h"
#include "kit/heard_step.h"
#include "kit/module.h"
#include "kit/player.h"
#include "kit/setup_screen.h"
#include "kit/syncs.h"
#include "kit/timer.h"
#include "kit/wav_file.h"
#include "machine/machine.h"

namespace kit {
namespace {

constexpr uint32_t kMinRefresh = 35000, kMaxRefresh = 250000;
constexpr uint32_t kDefaultBoundaryRate = 70000; // a headless boundary when no rate is given
constexpr unsigned kPlayHandle = 1;
constexpr int64_t kLongestSleepNs = 50000000; // the kit thread looks at least this often
constexpr int kSilentLeadMs = 10;             // the silent device takes the sound this far ahead

enum class DeviceChoice { Virtual, Set, Silent };

MusicKit::Impl* bound = nullptr;

// The host's set that --sound `choice` asks for alone; null when it has none.
std::shared_ptr<DeviceSet> set_for(const Options& options, SoundChoice choice) {
    for (const auto& set : options.devices)
        if (set && set->choice() == choice)
            return set;
    return nullptr;
}

} // namespace

struct MusicKit::Impl {
    machine::Machine& machine;
    const Options options;
    ErrorState error;

    // configuration and life cycle
    bool configured = false, detected = false, initialised = false;
    DeviceChoice choice = DeviceChoice::Virtual;
    std::shared_ptr<DeviceSet> set; // the host's set chosen
    bool set_ready = false;         // its missing() found nothing missing already
    std::string entry;              // the set's device chosen in the setup; empty: its default
    std::string passed_over;        // why auto passed over the sets before the one chosen
    int rate = kDefaultMixRate;
    bool stereo = true;
    int quality = XMP_INTERP_LINEAR;

    std::vector<std::unique_ptr<KitModule>> modules;
    std::atomic<int64_t> module_length{-1}; // ms of the module loaded last; -1 none
    mutable std::mutex map_mutex;
    std::shared_ptr<const MusicMap> map; // of the module loaded last (not headless)

    Player player; // its mutex guards it when threads run
    SyncHandover syncs;
    FrameTimer timer;
    std::unique_ptr<OutputDevice> device;
    VirtualDevice* virtual_device = nullptr; // `device`, headless

    // virtual time
    uint64_t last_boundary = 0, first_boundary = 0;
    uint64_t virtual_frames = 0; // frames of virtual time since the timers came

    // what the host collects
    std::unique_ptr<WavFile> wav;
    RenderedSound rendered;
    uint64_t wav_after = 0; // the WAV file takes the sound of later boundaries

    // a replay (Options::virtual_until): virtual time, then this device
    bool replaying = false;
    DeviceChoice real_choice = DeviceChoice::Silent;

    // the host's pause (real time)
    bool paused = false;

    // real time: the kit's thread wakes for the next sync heard, the next
    // timer call, or when a device took sound
    Alarm alarm;
    std::unique_ptr<DeadlineThread> kit_thread;
    std::mutex told_mutex;
    std::vector<std::string> told; // each line once

    Impl(machine::Machine& m, Options o) : machine(m), options(std::move(o)) {
        rate = options.mix_rate > 0 ? options.mix_rate : kDefaultMixRate;
        replaying = !options.headless && options.virtual_until != 0;
        if (options.headless && !options.wav_path.empty())
            wav = std::make_unique<WavFile>(options.wav_path, rate);
        rendered.wav = wav.get();
        player.set_unheard(options.headless && options.unheard && options.wav_path.empty());
    }

    uint32_t boundary_rate() const {
        return options.refresh_millihz ? options.refresh_millihz : kDefaultBoundaryRate;
    }
    uint32_t measured_refresh() const {
        const uint32_t r = options.refresh_millihz;
        return r >= kMinRefresh && r <= kMaxRefresh ? r : 0;
    }

    // ---- headless virtual time

    void advance_virtual(uint64_t boundary) {
        if (!timer.installed() || !virtual_device) {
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
            virtual_device->render(static_cast<std::size_t>(target - virtual_frames));
            virtual_frames = target;
            due = player.due_syncs(virtual_device->heard_frame());
        }
        syncs.deliver(due, false);
        timer.run_virtual(n, boundary_rate());
    }

    // ---- real time

    void tell(const std::string& line) {
        std::lock_guard lock(told_mutex);
        if (!options.tell || std::find(told.begin(), told.end(), line) != told.end())
            return;
        told.push_back(line);
        options.tell(line);
    }

    // The kit thread's turn: syncs heard by now delivered, timer calls due
    // made; returns when to wake next.
    int64_t kit_thread_step() {
        if (const std::string why = device->lost(); !why.empty())
            go_silent(why);
        HeardStep step;
        {
            std::lock_guard lock(player.mutex);
            step = heard_step(player, *device, rate, steady_now_ns(), kLongestSleepNs);
        }
        syncs.deliver(step.due, true);
        if (paused) // the timer waits; the device and the syncs heard go on
            return step.wake_ns;
        const uint32_t refresh = measured_refresh();
        timer.run_realtime(refresh);
        if (const auto tick = timer.next_realtime_call_ns(refresh))
            return std::min(step.wake_ns, *tick);
        return step.wake_ns;
    }

    // The device stopped for good: the sound goes on unheard, by the clock
    // from where it was last heard, so every sync queued still comes on time.
    void go_silent(const std::string& why) {
        tell(why + ": the show goes on silent");
        std::lock_guard lock(player.mutex);
        HeardPoint from{static_cast<int64_t>(player.handed_out()), steady_now_ns()};
        if (const auto point = device->heard_point())
            from = *point;
        device = silent_device(from);
    }

    std::unique_ptr<OutputDevice> silent_device(HeardPoint from) {
        return std::make_unique<SilentDevice>(player, rate, from,
                                              static_cast<int64_t>(rate) * kSilentLeadMs / 1000);
    }

    FilledHook filled() {
        return [this] { alarm.ring(); };
    }

    // The devices' sets let go of what they took.
    void sets_down() {
        for (const auto& each : options.devices)
            if (each)
                each->down();
    }

    void stop_devices() {
        kit_thread.reset(); // first: it uses the device (which may ring the alarm till gone)
        device.reset();
        virtual_device = nullptr;
    }

    void shutdown() {
        stop_devices();
        sets_down();
        timer.remove();
        syncs.set_routine(nullptr);
        {
            std::lock_guard lock(player.mutex);
            player.stop();
        }
        modules.clear();
        initialised = detected = configured = false;
    }

    // The chosen device (one of the host's sets, or the silent one), with
    // the kit's thread unless the host polls; false when the device chosen
    // by name on the setup screen will not open.
    bool open_real_device() {
        if (choice == DeviceChoice::Set) {
            std::string why = set_ready ? std::string() : set->missing();
            if (why.empty()) {
                device = set->open(entry, rate, player, filled(), why);
                if (!device && !entry.empty())
                    return false; // the device the user chose in the setup
            }
            if (device && !passed_over.empty())
                tell(passed_over + ": " + set->playing_through());
            else if (!device)
                tell((passed_over.empty() ? why : passed_over + ", and " + why) +
                     ": the show plays silent");
        }
        if (!device) // silent, or the device would not open
            device = silent_device(
                HeardPoint{static_cast<int64_t>(player.handed_out()), steady_now_ns()});
        if (!options.polled_by_host)
            kit_thread =
                std::make_unique<DeadlineThread>(alarm, [this] { return kit_thread_step(); });
        return true;
    }

    // ---- a replay in virtual time, then real time (a seek in the window)

    void go_real_time() {
        if (!replaying)
            return;
        replaying = false;
        if (!virtual_device)
            return; // not initialised yet: init opens the real device
        {
            std::lock_guard lock(player.mutex);
            device.reset();
            virtual_device = nullptr;
        }
        timer.continue_in_real_time(measured_refresh()); // before the kit's thread runs
        choice = real_choice;
        if (!open_real_device()) { // the device chosen by name went away: silence
            choice = DeviceChoice::Silent;
            open_real_device();
        }
    }

    // ---- the operations

    bool reset_config() {
        if (initialised)
            shutdown();
        configured = true;
        detected = false;
        rate = options.mix_rate > 0 ? options.mix_rate : kDefaultMixRate;
        stereo = true;
        quality = XMP_INTERP_LINEAR;
        set.reset();
        entry.clear();
        return error.ok();
    }

    bool detect_device() {
        if (!configured)
            return error.fail(kErrOrder);
        if (options.sound == SoundChoice::Setup)
            return error.fail(kErrNoDevice);
        set.reset();
        set_ready = false;
        entry.clear();
        passed_over.clear();
        choice = options.headless ? DeviceChoice::Virtual : DeviceChoice::Silent;
        const bool real_sound = !options.headless && options.sound != SoundChoice::None;
        if (real_sound && options.sound != SoundChoice::Auto) {
            set = set_for(options, options.sound); // init says so if it will not open
        } else if (real_sound) {
            // The first set that may play. The last one is taken even when
            // it says it cannot, so that init tells why the show is silent.
            for (std::size_t i = 0; i < options.devices.size() && !set; ++i) {
                const auto& each = options.devices[i];
                const bool last = i + 1 == options.devices.size();
                const std::string why = each && !last ? each->missing() : "";
                if (!each)
                    continue;
                if (why.empty()) {
                    set = each;
                    set_ready = !last;
                } else {
                    passed_over += (passed_over.empty() ? "" : ", and ") + why;
                }
            }
        }
        if (set)
            choice = DeviceChoice::Set;
        detected = true;
        return error.ok();
    }

    bool setup_screen() {
        if (!configured)
            return error.fail(kErrOrder);
        SetupChoices choices;
        std::vector<std::shared_ptr<DeviceSet>> entry_sets; // of each line but the silent one
        if (!options.headless)
            for (const auto& each : options.devices)
                if (each)
                    for (std::string& line : each->setup_entries()) {
                        choices.devices.push_back(std::move(line));
                        entry_sets.push_back(each);
                    }
        choices.devices.push_back(kSilentDeviceName);
        choices.rate = rate;
        choices.stereo = stereo;
        choices.quality = quality;
        uint8_t* screen =
            machine.linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
        if (!screen)
            return error.fail(kErrDeviceOpen);
        const bool accepted = run_setup_screen(
            screen, [this] { return machine.key_read(); }, choices);
        if (!accepted) {
            error.ok(); // left with Esc
            return false;
        }
        rate = choices.rate;
        stereo = choices.stereo;
        quality = choices.quality;
        const auto line = static_cast<std::size_t>(choices.device);
        set.reset();
        set_ready = false;
        passed_over.clear();
        if (options.headless) {
            choice = DeviceChoice::Virtual;
        } else if (line >= entry_sets.size()) {
            choice = DeviceChoice::Silent;
        } else {
            choice = DeviceChoice::Set;
            set = entry_sets[line];
            entry = choices.devices[line];
        }
        detected = true;
        return error.ok();
    }

    bool init() {
        if (!detected)
            return error.fail(kErrOrder);
        if (initialised)
            return error.ok();
        // From here on the rate is the one played: every output says it.
        player.set_stereo(stereo);
        if (wav)
            wav->set_rate(rate);
        if (replaying && choice != DeviceChoice::Virtual) {
            real_choice = choice; // once the replay is over
            choice = DeviceChoice::Virtual;
        }
        if (choice == DeviceChoice::Virtual) {
            auto virtual_one = std::make_unique<VirtualDevice>(player, rendered);
            virtual_device = virtual_one.get();
            device = std::move(virtual_one);
        } else if (!open_real_device()) {
            return error.fail(kErrDeviceOpen); // the device the user chose in the setup
        }
        initialised = true;
        return error.ok();
    }

    KitModule* load_module(const char* file_name) {
        if (!initialised) {
            error.fail(kErrOrder);
            return nullptr;
        }
        const std::string name = file_name ? file_name : "";
        std::unique_ptr<KitModule> module;
        if (const int code = kit::load_module(machine, name, module, options.headless ? 0 : rate);
            code != kOk) {
            error.fail(code, name);
            return nullptr;
        }
        module_length.store(module->pass_ms ? static_cast<int64_t>(module->pass_ms) : -1);
        if (module->map) {
            std::lock_guard lock(map_mutex);
            map = module->map;
        }
        modules.push_back(std::move(module));
        error.ok();
        return modules.back().get();
    }

    bool known(KitModule* module) const {
        return std::any_of(modules.begin(), modules.end(),
                           [&](const auto& m) { return m.get() == module; });
    }

    bool install_timers(uint32_t rate_mhz, bool display_sync, KitTimerRoutine first) {
        if (!initialised)
            return error.fail(kErrOrder);
        if (timer.installed() || rate_mhz == 0)
            return error.fail(kErrTimers);
        first_boundary = last_boundary;
        virtual_frames = 0;
        timer.install(rate_mhz, display_sync && measured_refresh() != 0, first);
        alarm.ring(); // the kit thread times the first call
        return error.ok();
    }

    unsigned play(KitModule* module, bool looping) {
        if (!initialised) {
            error.fail(kErrOrder);
            return 0;
        }
        if (!module || !known(module)) {
            error.fail(kErrBadModule);
            return 0;
        }
        std::lock_guard lock(player.mutex);
        if (player.playing()) {
            error.fail(kErrBusy);
            return 0;
        }
        if (!player.start(module, rate, quality, looping)) {
            error.fail(kErrPlayer, module->name);
            return 0;
        }
        error.ok();
        return kPlayHandle;
    }

    bool playing_handle(unsigned handle) {
        std::lock_guard lock(player.mutex);
        return handle == kPlayHandle && player.playing();
    }

    bool set_sync(unsigned handle, KitSyncRoutine routine) {
        if (!playing_handle(handle))
            return error.fail(kErrBadHandle);
        syncs.set_routine(routine); // no call of the old routine runs after this
        return error.ok();
    }

    bool set_volume(unsigned handle, unsigned v) {
        if (!playing_handle(handle))
            return error.fail(kErrBadHandle);
        if (v > 64)
            return error.fail(kErrVolume);
        player.set_volume(v);
        return error.ok();
    }

    bool stop(unsigned handle) {
        std::lock_guard lock(player.mutex);
        if (handle != kPlayHandle || !player.playing())
            return error.fail(kErrBadHandle);
        player.stop();
        return error.ok();
    }

    bool free_module(KitModule* module) {
        if (!module || !known(module))
            return error.fail(kErrBadModule);
        {
            std::lock_guard lock(player.mutex);
            if (player.playing() == module)
                return error.fail(kErrBusy);
        }
        modules.erase(std::remove_if(modules.begin(), modules.end(),
                                     [&](const auto& m) { return m.get() == module; }),
                      modules.end());
        return error.ok();
    }

    bool remove_timers() {
        if (!timer.installed())
            return error.fail(kErrTimers);
        timer.remove(); // no call of the routine runs after this
        return error.ok();
    }

    bool close() {
        const bool was_initialised = initialised;
        shutdown();
        return was_initialised ? error.ok() : error.fail(kErrOrder);
    }
};

MusicKit::MusicKit(machine::Machine& machine, Options options)
    : impl_(std::make_unique<Impl>(machine, std::move(options))) {}

MusicKit::~MusicKit() {
    if (bound == impl_.get())
        bound = nullptr;
    impl_->shutdown();
    if (impl_->wav)
        impl_->wav->finish();
}

void MusicKit::advance_virtual(uint64_t boundary) {
    impl_->rendered.wav = boundary > impl_->wav_after ? impl_->wav.get() : nullptr;
    impl_->advance_virtual(boundary);
}

// ---- the host's pause and volume

void MusicKit::go_real_time() {
    impl_->go_real_time();
}

void MusicKit::set_paused(bool paused) {
    Impl& kit = *impl_;
    if (paused == kit.paused || !kit.device || kit.virtual_device)
        return;
    // The device plays on, and what it holds is heard; then the player hands
    // it silence. The heard clock never stops, so the music resumes at the
    // sample where it stopped whatever the device keeps queued or drops.
    const bool threaded = kit.kit_thread != nullptr;
    kit.kit_thread.reset(); // no tick and no sync while the timer and player change
    kit.paused = paused;
    {
        std::lock_guard lock(kit.player.mutex);
        kit.player.set_paused(paused);
    }
    if (paused)
        kit.timer.pause();
    else
        kit.timer.resume();
    if (threaded)
        kit.kit_thread =
            std::make_unique<DeadlineThread>(kit.alarm, [&kit] { return kit.kit_thread_step(); });
}

void MusicKit::set_master_volume(unsigned percent) {
    impl_->player.set_master_gain(std::min(percent, 100u) * 256 / 100);
}

void MusicKit::write_wav_after(uint64_t boundary) {
    impl_->wav_after = boundary;
}

std::optional<int64_t> MusicKit::poll() {
    if (!impl_->options.polled_by_host || !impl_->device || impl_->virtual_device)
        return std::nullopt;
    return impl_->kit_thread_step();
}

std::vector<uint8_t> MusicKit::take_delivered_syncs() {
    return impl_->syncs.take_delivered();
}

std::vector<int16_t> MusicKit::take_rendered_audio() {
    return std::exchange(impl_->rendered.samples, {});
}

int MusicKit::mix_rate() const {
    return impl_->rate;
}

std::optional<double> MusicKit::music_heard_ms() const {
    Impl& kit = *impl_;
    std::lock_guard lock(kit.player.mutex);
    if (!kit.player.playing())
        return std::nullopt;
    int64_t heard = 0;
    if (kit.virtual_device) {
        heard = static_cast<int64_t>(kit.virtual_device->heard_frame());
    } else if (kit.device) {
        const std::optional<HeardPoint> point = kit.device->heard_point();
        if (!point)
            return std::nullopt;
        heard = std::max<int64_t>(frames_heard_by(*point, kit.rate, steady_now_ns()), 0);
    } else {
        return std::nullopt;
    }
    return static_cast<double>(kit.player.music_frames_by(static_cast<uint64_t>(heard))) * 1000.0 /
           kit.rate;
}

uint64_t MusicKit::timer_boundary() const {
    return impl_->first_boundary;
}

uint32_t MusicKit::boundary_rate_millihz() const {
    return impl_->boundary_rate();
}

MusicPosition MusicKit::music_position() const {
    return impl_->player.position();
}

std::shared_ptr<const MusicMap> MusicKit::music_map() const {
    std::lock_guard lock(impl_->map_mutex);
    return impl_->map;
}

MusicChannels MusicKit::music_channels() const {
    return impl_->player.channels();
}

uint64_t MusicKit::timer_calls() const {
    return impl_->timer.calls();
}

std::optional<uint64_t> MusicKit::module_length_ms() const {
    const int64_t ms = impl_->module_length.load();
    if (ms < 0)
        return std::nullopt;
    return static_cast<uint64_t>(ms);
}

void MusicKit::finish_wav() {
    if (impl_->wav && !impl_->wav->finish())
        throw std::runtime_error(impl_->wav->error());
}

void bind(MusicKit* kit) {
    bound = kit ? kit->impl_.get() : nullptr;
}

std::string unavailable_sound(const Options& options) {
    if (options.headless || options.sound != SoundChoice::Pulse)
        return {};
    const auto set = set_for(options, SoundChoice::Pulse);
    const std::string why = set ? set->missing() : "this build has no sound server device";
    if (why.empty())
        return {};
    return "--sound pulse: " + why + "; start one, or use --sound sdl or --sound auto";
}

} // namespace kit

// ---- the operations the show's music layer calls

using kit::bound;

bool kit_reset_config(void) {
    return bound && bound->reset_config();
}
bool kit_detect_device(void) {
    return bound && bound->detect_device();
}
bool kit_setup_screen(void) {
    return bound && bound->setup_screen();
}
bool kit_init(void) {
    return bound && bound->init();
}
KitModule* kit_load_module(const char* fileName) {
    return bound ? bound->load_module(fileName) : nullptr;
}
uint32_t kit_measure_refresh(void) {
    return bound ? bound->measured_refresh() : 0;
}
bool kit_install_timers(uint32_t rateMilliHz, bool displaySync, KitTimerRoutine preVR,
                        KitTimerRoutine, KitTimerRoutine) {
    return bound && bound->install_timers(rateMilliHz, displaySync, preVR);
}
unsigned kit_play_module(KitModule* module, bool loop) {
    return bound ? bound->play(module, loop) : 0;
}
bool kit_set_sync_routine(unsigned playHandle, KitSyncRoutine routine) {
    return bound && bound->set_sync(playHandle, routine);
}
bool kit_set_music_volume(unsigned playHandle, unsigned volume) {
    return bound && bound->set_volume(playHandle, volume);
}
bool kit_stop_module(unsigned playHandle) {
    return bound && bound->stop(playHandle);
}
bool kit_free_module(KitModule* module) {
    return bound && bound->free_module(module);
}
bool kit_remove_timers(void) {
    return bound && bound->remove_timers();
}
bool kit_close(void) {
    return bound && bound->close();
}
int kit_last_error(void) {
    return bound ? bound->error.last() : kit::kErrNoKit;
}
const char* kit_error_message(int code) {
    if (!bound)
        return code == kit::kErrNoKit ? kit::error_text(code) : kit::error_text(-1);
    return bound->error.message(code);
}
