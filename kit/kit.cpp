// kit.cpp: the music kit: its operations along its life cycle (kit/
// life_cycle.h), virtual time at the frame boundaries, the kit's thread in
// real time, and what the host asks of it.
#include "kit/kit.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "kit/delivery_log.h"
#include "kit/heard_step.h"
#include "kit/kit_impl.h"
#include "machine/machine.h"

namespace kit {
namespace {

constexpr uint32_t kMinRefresh = 35000, kMaxRefresh = 250000;
constexpr uint32_t kDefaultBoundaryRate = 70000; // a headless boundary when no rate is given
constexpr unsigned kPlayHandle = 1;
constexpr int64_t kLongestSleepNs = 50000000; // the kit thread looks at least this often

SoundSettings default_settings(const Options& options) {
    return {options.mix_rate > 0 ? options.mix_rate : kDefaultMixRate, true, XMP_INTERP_LINEAR};
}

} // namespace

MusicKit::Impl::Impl(machine::Machine& m, Options o)
    : machine(m), options(std::move(o)),
      replay_ahead(!options.headless && options.virtual_until != 0),
      settings(default_settings(options)) {
    if (options.headless && !options.wav_path.empty())
        wav = std::make_unique<WavFile>(options.wav_path, settings.rate);
    rendered.wav = wav.get();
    player.set_unheard(options.headless && options.unheard && options.wav_path.empty());
}

uint32_t MusicKit::Impl::boundary_rate() const {
    return options.refresh_millihz ? options.refresh_millihz : kDefaultBoundaryRate;
}

uint32_t MusicKit::Impl::measured_refresh() const {
    const uint32_t r = options.refresh_millihz;
    return r >= kMinRefresh && r <= kMaxRefresh ? r : 0;
}

// ---- headless virtual time

void MusicKit::Impl::advance_virtual(uint64_t boundary) {
    if (!timer.installed() || !virtual_device) {
        last_boundary = boundary;
        return;
    }
    if (boundary <= last_boundary)
        return;
    last_boundary = boundary;
    const uint64_t n = boundary - first_boundary;
    const uint64_t target = n * static_cast<uint64_t>(settings.rate) * 1000 / boundary_rate();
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

void MusicKit::Impl::tell(const std::string& line) {
    std::lock_guard lock(told_mutex);
    if (!options.tell || std::find(told.begin(), told.end(), line) != told.end())
        return;
    told.push_back(line);
    options.tell(line);
}

// The kit thread's turn: syncs heard by now delivered, timer calls due
// made; returns when to wake next.
int64_t MusicKit::Impl::kit_thread_step() {
    if (const std::string why = device->lost(); !why.empty())
        go_silent(why);
    HeardStep step;
    {
        std::lock_guard lock(player.mutex);
        step = heard_step(player, *device, settings.rate, steady_now_ns(), kLongestSleepNs);
    }
    syncs.deliver(step.due, true);
    if (!step.news.empty())
        tell(step.news);
    if (stage == Stage::Paused) // the timer waits; the device and the syncs heard go on
        return step.wake_ns;
    const uint32_t refresh = measured_refresh();
    timer.run_realtime(refresh);
    if (const auto tick = timer.next_realtime_call_ns(refresh))
        return std::min(step.wake_ns, *tick);
    return step.wake_ns;
}

// The device stopped for good: the sound goes on unheard, by the clock
// from where it was last heard, so every sync queued still comes on time.
void MusicKit::Impl::go_silent(const std::string& why) {
    tell(why + ": the show goes on silent");
    std::lock_guard lock(player.mutex);
    HeardPoint from{static_cast<int64_t>(player.handed_out()), steady_now_ns()};
    if (const auto point = device->heard_point())
        from = *point;
    device = silent_device(player, settings.rate, from);
}

void MusicKit::Impl::stop_devices() {
    kit_thread.reset(); // first: it uses the device (which may ring the alarm till gone)
    device.reset();
    held_device.reset();
    virtual_device = nullptr;
}

void MusicKit::Impl::shutdown() {
    stop_devices();
    for (const auto& each : options.devices) // the sets let go of what they took
        if (each)
            each->down();
    timer.remove();
    syncs.set_routine(nullptr);
    {
        std::lock_guard lock(player.mutex);
        player.stop();
    }
    modules.clear();
    stage = Stage::Closed;
}

// The chosen device with the kit's thread unless the host polls; false when
// the device chosen by name on the setup screen will not open.
bool MusicKit::Impl::open_real_device() {
    std::unique_ptr<OutputDevice> held = std::move(held_device);
    if (held) {
        std::lock_guard lock(player.mutex); // between two of its fills
        held->release();
    }
    device = open_chosen(
        choice, settings.rate, player, [this] { alarm.ring(); },
        [this](const std::string& line) { tell(line); }, std::move(held));
    if (!device)
        return false;
    if (!options.polled_by_host)
        kit_thread = std::make_unique<DeadlineThread>(alarm, [this] { return kit_thread_step(); });
    return true;
}

// The end of a replay (a seek in the window): real time from here.
void MusicKit::Impl::go_real_time() {
    if (!replay_ahead)
        return;
    replay_ahead = false;
    if (stage != Stage::Replaying)
        return; // not initialised yet: init opens the real device
    {
        std::lock_guard lock(player.mutex);
        device.reset();
        virtual_device = nullptr;
        log_real_time(last_boundary, player.handed_out());
    }
    timer.continue_in_real_time(measured_refresh()); // before the kit's thread runs
    stage = Stage::Running;
    if (!open_real_device()) { // the device chosen by name went away: silence
        choice = DeviceChoice{};
        choice.kind = DeviceKind::Silent;
        open_real_device();
    }
}

void MusicKit::Impl::set_paused(bool paused) {
    const bool can =
        paused ? stage == Stage::Running && device && !virtual_device : stage == Stage::Paused;
    if (!can)
        return;
    // The device plays on, and what it holds is heard; then the player hands
    // it silence. The heard clock never stops, so the music resumes at the
    // sample where it stopped whatever the device keeps queued or drops.
    const bool threaded = kit_thread != nullptr;
    kit_thread.reset(); // no tick and no sync while the timer and player change
    stage = paused ? Stage::Paused : Stage::Running;
    {
        std::lock_guard lock(player.mutex);
        player.set_paused(paused);
    }
    if (paused)
        timer.pause();
    else
        timer.resume();
    if (threaded)
        kit_thread = std::make_unique<DeadlineThread>(alarm, [this] { return kit_thread_step(); });
}

// ---- a seek's images

bool MusicKit::Impl::save(KitImage::State& image) {
    // Before init nothing plays and no device is open, in real time or not
    // (but the setup screen's own state is on the show's stack).
    const bool before_init = !initialised(stage) && !device && !in_setup_screen;
    if (!before_init && (!initialised(stage) || !virtual_device))
        return false;
    image.kit = this;
    image.stage = stage;
    image.replay_ahead = replay_ahead;
    image.choice = choice;
    image.settings = settings;
    image.modules.clear();
    for (const auto& module : modules)
        image.modules.push_back({module.get(), module->serial});
    image.module_length = module_length.load();
    {
        std::lock_guard lock(map_mutex);
        image.map = map;
    }
    {
        std::lock_guard lock(player.mutex);
        image.player = player.save();
    }
    image.timer = timer.save();
    image.sync_routine = syncs.routine();
    image.last_boundary = last_boundary;
    image.first_boundary = first_boundary;
    image.virtual_frames = virtual_frames;
    image.wav_after = wav_after;
    return true;
}

// Replaying now towards the device the image's replay holds: the device
// opened held for it plays its silence on, taking nothing from the player.
bool MusicKit::Impl::keeps_held_device(const KitImage::State& image) const {
    return stage == Stage::Replaying && held_device && image.replay_ahead &&
           choice.kind == image.choice.kind && choice.set == image.choice.set &&
           choice.entry == image.choice.entry;
}

bool MusicKit::Impl::restore(const KitImage::State& image) {
    if (image.kit != this)
        return false;
    if (!initialised(image.stage))
        return restore_before_init(image);
    if (!initialised(stage))
        return false;
    for (const KitImage::State::Module& kept : image.modules)
        if (std::none_of(modules.begin(), modules.end(), [&](const auto& m) {
                return m.get() == kept.module && m->serial == kept.serial;
            }))
            return false; // freed since: the show, restored, would play it
    std::unique_ptr<OutputDevice> held =
        keeps_held_device(image) ? std::move(held_device) : nullptr;
    stop_devices(); // no thread touches the player, the timer or the syncs from here
    stage = image.stage;
    replay_ahead = image.replay_ahead;
    choice = image.choice;
    settings = image.settings;
    bool played = false;
    {
        std::lock_guard lock(player.mutex);
        played = player.back_to(image.player); // ends a module about to be freed
    }
    modules.erase(std::remove_if(modules.begin(), modules.end(),
                                 [&](const auto& m) {
                                     return std::none_of(
                                         image.modules.begin(), image.modules.end(),
                                         [&](const auto& kept) { return kept.module == m.get(); });
                                 }),
                  modules.end());
    timer.back_to(image.timer);
    syncs.set_routine(image.sync_routine);
    put_back_module_and_time(image);
    auto virtual_one = std::make_unique<VirtualDevice>(player, rendered);
    virtual_device = virtual_one.get();
    device = std::move(virtual_one);
    if (replay_ahead) // as init opens it for a replay
        held_device = held ? std::move(held)
                           : open_held(choice, settings.rate, player, [this] { alarm.ring(); });
    return played;
}

// Back to before init: the kit closed as the show closes it (it holds no
// module then), then at the image's stage, to replay from there.
bool MusicKit::Impl::restore_before_init(const KitImage::State& image) {
    shutdown();
    stage = image.stage;
    replay_ahead = true;
    choice = image.choice;
    settings = image.settings;
    put_back_module_and_time(image);
    return true;
}

// The module's length and map, virtual time's counters; nothing delivered or
// rendered waits for the host.
void MusicKit::Impl::put_back_module_and_time(const KitImage::State& image) {
    module_length.store(image.module_length);
    {
        std::lock_guard lock(map_mutex);
        map = image.map;
    }
    syncs.take_delivered();
    rendered.samples.clear();
    last_boundary = image.last_boundary;
    first_boundary = image.first_boundary;
    virtual_frames = image.virtual_frames;
    wav_after = image.wav_after;
}

// ---- the operations

bool MusicKit::Impl::reset_config() {
    if (initialised(stage))
        shutdown();
    stage = Stage::Configured;
    settings = default_settings(options);
    choice = DeviceChoice{};
    return error.ok();
}

bool MusicKit::Impl::detect_device() {
    if (!configured(stage))
        return error.fail(kErrOrder);
    if (options.sound == SoundChoice::Setup)
        return error.fail(kErrNoDevice);
    choice = detect_choice(options);
    stage = std::max(stage, Stage::Chosen);
    return error.ok();
}

bool MusicKit::Impl::setup_screen() {
    if (!configured(stage))
        return error.fail(kErrOrder);
    uint8_t* screen =
        machine.linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
    if (!screen)
        return error.fail(kErrDeviceOpen);
    in_setup_screen = true;
    auto picked = setup_choice(
        options, screen, [this] { return machine.key_read(); }, settings);
    in_setup_screen = false;
    if (!picked) {
        error.ok(); // left with Esc
        return false;
    }
    choice = std::move(*picked);
    stage = std::max(stage, Stage::Chosen);
    return error.ok();
}

bool MusicKit::Impl::init() {
    if (!chosen(stage))
        return error.fail(kErrOrder);
    if (initialised(stage))
        return error.ok();
    // From here on the rate is the one played: every output says it.
    player.set_stereo(settings.stereo);
    if (wav)
        wav->set_rate(settings.rate);
    if (choice.kind == DeviceKind::Virtual || replay_ahead) {
        auto virtual_one = std::make_unique<VirtualDevice>(player, rendered);
        virtual_device = virtual_one.get();
        device = std::move(virtual_one);
        stage = replay_ahead ? Stage::Replaying : Stage::Running;
        // A stream opened when the music comes waits for the server to
        // connect it and for the sink to take it up (a timer-scheduled
        // sink at the end of the block it is playing: 0 to 50 ms on a null
        // sink): opened now, it plays silence through the replay, and the
        // music follows the silence it holds, as it does at a fresh start.
        if (replay_ahead)
            held_device = open_held(choice, settings.rate, player, [this] { alarm.ring(); });
    } else if (open_real_device()) {
        stage = Stage::Running;
    } else {
        return error.fail(kErrDeviceOpen); // the device the user chose in the setup
    }
    return error.ok();
}

KitModule* MusicKit::Impl::load_module(const char* file_name) {
    if (!initialised(stage)) {
        error.fail(kErrOrder);
        return nullptr;
    }
    const std::string name = file_name ? file_name : "";
    std::unique_ptr<KitModule> module;
    if (const int code =
            kit::load_module(machine, name, module, options.headless ? 0 : settings.rate);
        code != kOk) {
        error.fail(code, name);
        return nullptr;
    }
    module->serial = ++loads;
    module_length.store(module->pass_ms ? static_cast<int64_t>(module->pass_ms) : -1);
    if (module->map) {
        std::lock_guard lock(map_mutex);
        map = module->map;
    }
    modules.push_back(std::move(module));
    error.ok();
    return modules.back().get();
}

bool MusicKit::Impl::known(KitModule* module) const {
    return std::any_of(modules.begin(), modules.end(),
                       [&](const auto& m) { return m.get() == module; });
}

bool MusicKit::Impl::install_timers(uint32_t rate_mhz, bool display_sync, KitTimerRoutine first) {
    if (!initialised(stage))
        return error.fail(kErrOrder);
    if (timer.installed() || rate_mhz == 0)
        return error.fail(kErrTimers);
    first_boundary = last_boundary;
    virtual_frames = 0;
    timer.install(rate_mhz, display_sync && measured_refresh() != 0, first);
    alarm.ring(); // the kit thread times the first call
    return error.ok();
}

unsigned MusicKit::Impl::play(KitModule* module, bool looping) {
    if (!initialised(stage)) {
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
    if (!player.start(module, settings.rate, settings.quality, looping)) {
        error.fail(kErrPlayer, module->name);
        return 0;
    }
    error.ok();
    return kPlayHandle;
}

bool MusicKit::Impl::playing_handle(unsigned handle) {
    std::lock_guard lock(player.mutex);
    return handle == kPlayHandle && player.playing();
}

bool MusicKit::Impl::set_sync(unsigned handle, KitSyncRoutine routine) {
    if (!playing_handle(handle))
        return error.fail(kErrBadHandle);
    syncs.set_routine(routine); // no call of the old routine runs after this
    return error.ok();
}

bool MusicKit::Impl::set_volume(unsigned handle, unsigned v) {
    if (!playing_handle(handle))
        return error.fail(kErrBadHandle);
    if (v > 64)
        return error.fail(kErrVolume);
    player.set_volume(v);
    return error.ok();
}

bool MusicKit::Impl::stop(unsigned handle) {
    std::lock_guard lock(player.mutex);
    if (handle != kPlayHandle || !player.playing())
        return error.fail(kErrBadHandle);
    player.stop();
    return error.ok();
}

bool MusicKit::Impl::free_module(KitModule* module) {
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

bool MusicKit::Impl::remove_timers() {
    if (!timer.installed())
        return error.fail(kErrTimers);
    timer.remove(); // no call of the routine runs after this
    return error.ok();
}

bool MusicKit::Impl::close() {
    const bool was_initialised = initialised(stage);
    shutdown();
    return was_initialised ? error.ok() : error.fail(kErrOrder);
}

// ---- what the host asks of the kit

MusicKit::MusicKit(machine::Machine& machine, Options options)
    : impl_(std::make_unique<Impl>(machine, std::move(options))) {}

MusicKit::~MusicKit() {
    Impl* self = impl_.get();
    bound.compare_exchange_strong(self, nullptr);
    impl_->shutdown(); // a WAV file not finished goes with it
}

KitImage::KitImage() = default;
KitImage::~KitImage() = default;
KitImage::KitImage(KitImage&&) noexcept = default;
KitImage& KitImage::operator=(KitImage&&) noexcept = default;

bool MusicKit::save(KitImage& image) const {
    if (image.state_)
        return impl_->save(*image.state_); // untouched when it cannot
    auto state = std::make_unique<KitImage::State>();
    if (!impl_->save(*state))
        return false;
    image.state_ = std::move(state);
    return true;
}

bool MusicKit::restore(const KitImage& image) {
    return image.state_ && impl_->restore(*image.state_);
}

void MusicKit::advance_virtual(uint64_t boundary) {
    impl_->rendered.wav = boundary > impl_->wav_after ? impl_->wav.get() : nullptr;
    impl_->advance_virtual(boundary);
}

void MusicKit::go_real_time() {
    impl_->go_real_time();
}

void MusicKit::set_paused(bool paused) {
    impl_->set_paused(paused);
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
    return impl_->settings.rate;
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
        heard = std::max<int64_t>(frames_heard_by(*point, kit.settings.rate, steady_now_ns()), 0);
    } else {
        return std::nullopt;
    }
    return static_cast<double>(kit.player.music_frames_by(static_cast<uint64_t>(heard))) * 1000.0 /
           kit.settings.rate;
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

} // namespace kit
