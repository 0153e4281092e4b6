// run.cpp: the run core: the frame boundary work every front end shares.
#include "host/run.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

#include "app/show.h"
#include "host/error.h"
#include "platform/pc_host.h"

namespace host {

// Does the work of each frame boundary of a run: moves the kit's virtual time, pushes the due keys
// into the machine, collects syncs and sound, feeds the sinks, and ends the run by throwing.
// ShowBinding routes the machine's boundaries to on_boundary, which picks the full work or, while
// covering, a short silent form. Requests from other threads, such as an end status or a typed
// key, arrive through atomics or under handed_mutex_ and take effect at a later boundary. rewind
// and cover rebuild the key script from a given frame, so that a replay hands the same keys at the
// same boundaries.
RunCore::RunCore(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
                 std::ostream& errors)
    : RunCore(options, machine, kit, errors, options.keys) {}

// Options are held by reference and must outlive the run. The script passed in is what the run
// hands out, while given_ records the options' own keys. Only a windowed run from frame 0 begins
// in real time.
RunCore::RunCore(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
                 std::ostream& errors, KeyScript keys)
    : options_(options), machine_(machine), kit_(kit), errors_(errors), keys_(std::move(keys)),
      max_frames_(options.max_frames), start_(std::chrono::steady_clock::now()),
      given_(options.keys.keys()), start_frame_(options.start), volume_(options.volume),
      muted_(options.mute), real_time_(!options.headless && options.start == 0) {
    kit_.set_master_volume(options.mute ? 0 : options.volume);
}

KeyScript default_video_keys(uint64_t music_ms, uint32_t rate_millihz) {
    // Milliseconds times millihertz is a million per frame. The division rounds down and the 1
    // puts Esc past the music's end: 60000 ms at 70000 mHz is 4200 frames, so Esc falls at 4201.
    const uint64_t frame = music_ms * rate_millihz / 1000000 + 1;
    return KeyScript::parse(std::to_string(frame) + ":esc");
}

void RunCore::prepare() {
    kit_.write_wav_after(options_.start);
    for (const machine::Key& key : keys_.typed_ahead())
        machine_.push_key(key);
    // Set again here so that a windowed run's trace times leave out the setup since construction.
    start_ = std::chrono::steady_clock::now();
}

void RunCore::press_esc_after_music() {
    esc_after_music_ = true;
}

std::optional<uint64_t> RunCore::esc_after_music_frame() const {
    if (esc_after_music_ || keys_.keys().empty() || !options_.keys.keys().empty())
        return std::nullopt;
    return keys_.keys().back().frame;
}

void RunCore::decide_esc(machine::Boundary kind) {
    const std::optional<uint64_t> music_ms = kit_.module_length_ms();
    if (!music_ms && kind != machine::Boundary::KeyWait)
        return;
    keys_ = default_video_keys(music_ms.value_or(60000), options_.rate_millihz);
    // Reads the script just made, so it must follow that line. Sixty seconds at 70000 mHz are 4200
    // frames, so Esc at 4201 puts the limit at 8401.
    max_frames_ = keys_.keys().back().frame + 60ull * options_.rate_millihz / 1000;
    esc_after_music_ = false;
}

void RunCore::request_end(int status) {
    end_status_.store(status);
}

void RunCore::hand_key(const machine::Key& key) {
    std::lock_guard lock(handed_mutex_);
    // Only queued: boundary_work pushes it later and records the frame it landed on, which a
    // replay needs.
    to_hand_.push_back(key);
    key_handed_.store(true);
}

std::vector<ScriptedKey> RunCore::handed_keys() const {
    std::lock_guard lock(handed_mutex_);
    return handed_;
}

std::vector<ScriptedKey> RunCore::keys_so_far() const {
    std::lock_guard lock(handed_mutex_);
    std::vector<ScriptedKey> keys = given_;
    // Typed keys follow the scripted ones whatever their frames; keys_before puts them in order
    // for a replay.
    keys.insert(keys.end(), handed_.begin(), handed_.end());
    return keys;
}

void RunCore::rewind(uint64_t frame, uint64_t target, KeyScript keys) {
    keys.take_due(frame); // handed before the image was kept
    {
        std::lock_guard lock(handed_mutex_);
        given_ = keys.keys();
        handed_.clear();
        to_hand_.clear(); // typed while the seek was asked for
    }
    keys_ = std::move(keys);
    key_handed_.store(false);
    frame_.store(frame);
    start_frame_.store(target);
    // Drops a limit that decide_esc may have set.
    max_frames_ = options_.max_frames;
    // An end request still pending would otherwise stop the replay at its first boundary.
    end_status_.store(-1);
    // From here boundary_work advances the kit frame by frame, and returns a windowed run to real
    // time at the target unless virtual time is held.
    real_time_.store(false);
    clear_sinks();
    try {
        open_outputs();
    } catch (const Error& e) {
        fail(e.what());
    }
    // Back at the boundary sought itself: it is shown as it stands.
    if (frame >= target && on_display) {
        // boundary_work shows only the boundaries passed from now on, so one already reached has
        // to be shown here.
        machine_.snapshot(display_);
        on_display(display_);
    }
}

std::optional<HostAction> host_action(const machine::Key& key) {
    struct Entry {
        machine::Key key;
        HostAction action;
    };
    // Extended entries hold keyboard codes, the others characters, and the two overlap: 0x4D is
    // the right arrow when extended and the letter M when not. So only plain codes are folded to
    // lower case below; folding the arrow would give 0x6D, which no extended entry has.
    static const Entry kTable[] = {
        {{'p', false}, {HostKey::Pause}},    {{0x4B, true}, {HostKey::Seek, -10}},
        {{0x4D, true}, {HostKey::Seek, 10}}, {{0x49, true}, {HostKey::Seek, -60}},
        {{0x51, true}, {HostKey::Seek, 60}}, {{0x47, true}, {HostKey::SeekStart}},
        {{0x48, true}, {HostKey::VolumeUp}}, {{0x50, true}, {HostKey::VolumeDown}},
        {{'m', false}, {HostKey::Mute}},     {{'i', false}, {HostKey::Inspector}},
        {{'.', false}, {HostKey::StepOn}},   {{',', false}, {HostKey::StepBack}},
        {{']', false}, {HostKey::Faster}},   {{'[', false}, {HostKey::Slower}},
        {{'n', false}, {HostKey::NextSync}}, {{'b', false}, {HostKey::PreviousSync}},
        {{'c', false}, {HostKey::Copy}},
    };
    // A letter counts as itself whatever the case (Shift or Caps Lock).
    const uint8_t code =
        !key.extended && key.code >= 'A' && key.code <= 'Z' ? key.code + ('a' - 'A') : key.code;
    for (const Entry& entry : kTable)
        if (entry.key.code == code && entry.key.extended == key.extended)
            return entry.action;
    return std::nullopt;
}

void RunCore::hold_virtual(bool hold) {
    // Letting go needs no more than this: the next boundary_work at or past the start frame sees
    // the flag down and switches to real time.
    hold_virtual_.store(hold);
    if (hold && frame_.load() == 0 && options_.start == 0 && !options_.headless)
        real_time_.store(false);
}

bool RunCore::change_volume(HostKey key) {
    unsigned volume = volume_.load();
    bool muted = muted_.load();
    if (key == HostKey::VolumeUp || key == HostKey::VolumeDown) {
        // Steps of 10 kept within 0 to 100: 95 goes up to 100, and 5 goes down to 0. The test
        // comes before the subtraction because an unsigned 5 - 10 would wrap to a huge level.
        volume = key == HostKey::VolumeUp ? std::min(volume + 10, 100u)
                                          : (volume >= 10 ? volume - 10 : 0);
        muted = false;
    } else if (key == HostKey::Mute) {
        muted = !muted;
    } else {
        return false;
    }
    volume_.store(volume);
    muted_.store(muted);
    // Muting leaves volume_ alone, so unmuting returns to the same level.
    kit_.set_master_volume(muted ? 0 : volume);
    return true;
}

double RunCore::music_ms() const {
    // While covering, the kit runs on unseen, so its own reading would not match what the front
    // end holds.
    if (covering_.load())
        return cover_ms_.load();
    const uint64_t first = kit_.timer_boundary(), start = start_frame();
    // Short of its goal, a replay answers with the goal's time, so that seeks asked in a row add
    // up. With the timer at boundary 100, a start of 4300 and 70000 mHz, that is 4200 frames or
    // 60000 ms.
    if (frame() < start && start > first)
        return static_cast<double>(start - first) * 1.0e6 / kit_.boundary_rate_millihz();
    return kit_.music_heard_ms().value_or(0);
}

uint64_t RunCore::frame_at_music_ms(double ms) const {
    // Virtual time counts from the timer's boundary, a boundary_rate each
    // second, and the music starts with it.
    const double per_ms = kit_.boundary_rate_millihz() / 1.0e6;
    const uint64_t first = kit_.timer_boundary();
    if (ms <= 0)
        return first;
    // Rounds up so that the music has reached ms at the frame returned: at 70000 mHz, 1001 ms is
    // 70.07 frames and gives first + 71. The 1e-9 keeps a product a hair above 70 from becoming
    // 71.
    return first + static_cast<uint64_t>(std::ceil(ms * per_ms - 1e-9));
}

uint64_t RunCore::seek_frame(const HostAction& action) const {
    if (action.key == HostKey::SeekStart)
        return 0;
    // A step back past the music's beginning stops at the timer's boundary, not at frame 0: 10 s
    // back from 4 s asks for -6000 ms. seek_frame_to_ms goes to 0 for such a time.
    return frame_at_music_ms(music_ms() + 1000.0 * action.seconds);
}

uint64_t RunCore::seek_frame_to_ms(double ms) const {
    return ms <= 0 ? 0 : frame_at_music_ms(ms);
}

void RunCore::start_clock() {
    clock_.start();
    clock_.handed({}, !keys_.typed_ahead().empty());
}

std::string RunCore::stats_report(RunStats stats, double wall_seconds) {
    if (!options_.stats)
        return {};
    stats.frames = machine_.boundaries();
    stats.wall_seconds = wall_seconds;
    fill_frame_stats(stats, clock_);
    return format_stats(stats);
}

void RunCore::report_stats(RunStats stats, double wall_seconds) {
    errors_ << stats_report(stats, wall_seconds) << std::flush;
}

ShowBinding::ShowBinding(machine::Machine& machine, kit::MusicKit& kit, RunCore& run)
    : machine_(&machine) {
    // The handler keeps a reference to the run, so the run must live until release.
    machine.set_boundary_handler([&run](machine::Boundary kind) { run.on_boundary(kind); });
    pc_bind(&machine);
    kit::bind(&kit);
}

ShowBinding::~ShowBinding() {
    release();
}

void ShowBinding::release() {
    if (!machine_)
        return;
    std::cout.flush();
    kit::bind(nullptr);
    pc_bind(nullptr);
    machine_->set_boundary_handler(nullptr);
    // Marks the binding as undone, so the destructor does nothing after an explicit release.
    machine_ = nullptr;
}

machine::Machine::Config machine_config(const Options& options, const machine::CardProfile& card,
                                        const std::string& data_dir) {
    machine::Machine::Config config;
    config.card = card;
    if (options.memory_bytes)
        config.heap_bytes = static_cast<std::size_t>(*options.memory_bytes);
    config.data_dir = data_dir;
    config.console_mirror = &std::cout;
    return config;
}

kit::Options kit_options(const Options& options, bool headless, uint32_t refresh_millihz) {
    kit::Options result;
    result.sound = options.sound == Sound::None    ? kit::SoundChoice::None
                   : options.sound == Sound::Setup ? kit::SoundChoice::Setup
                   : options.sound == Sound::Pulse ? kit::SoundChoice::Pulse
                   : options.sound == Sound::Sdl   ? kit::SoundChoice::Sdl
                                                   : kit::SoundChoice::Auto;
    result.headless = headless;
    result.refresh_millihz = refresh_millihz;
    result.virtual_until = headless ? 0 : options.start; // a window's replay
    return result;
}

// A failure inside the show's run ends it where it stands: told here, the
// run's status is the host's error.
void RunCore::fail(const std::string& line) {
    report_error(errors_, line);
    // Unwinds the show's own stack; run_show_main catches it and returns the status.
    throw machine::ProgramEnd{kExitHostError};
}

void RunCore::on_boundary(machine::Boundary kind) {
    // Read before the work so that settled gets the matching number: covering leaves frame_ where
    // the front end holds it, so the machine's count is passed instead.
    const bool covering = covering_.load();
    if (covering)
        covered_boundary();
    else
        boundary_work(kind);
    // Here the run holds nothing of its own on the show's stack: a
    // snapshot's stack, brought back, frees nothing a second time.
    if (settled)
        settled(covering ? machine_.boundaries() : frame_.load());
}

void RunCore::cover(uint64_t frame) {
    // Must come before covering_ is set, since music_ms would then return cover_ms_ itself.
    cover_ms_.store(music_ms());
    // The highest target keeps every key, scripted or typed, as covering has no goal frame.
    // take_due then drops those up to `frame`, which were handed already.
    KeyScript keys = replay_keys(keys_so_far(), UINT64_MAX);
    keys.take_due(frame);
    kept_keys_ = std::exchange(keys_, std::move(keys));
    covering_.store(true);
}

void RunCore::uncover() {
    keys_ = std::move(kept_keys_);
    covering_.store(false);
}

// Unseen: virtual time and the run's keys, nothing for the outputs, the
// front end or the run's ends but the front end's own.
void RunCore::covered_boundary() {
    if (int status = end_status_.load(); status >= 0)
        throw machine::ProgramEnd{status};
    const uint64_t frame = machine_.boundaries();
    kit_.advance_virtual(frame);
    for (const machine::Key& key : keys_.take_due(frame))
        machine_.push_key(key);
    // Taken and thrown away: left in the kit, the sound would pile up and come out at a later
    // boundary that is seen.
    kit_.take_delivered_syncs();
    kit_.take_rendered_audio();
}

void RunCore::boundary_work(machine::Boundary kind) {
    if (options_.stats) {
        // Reads and clears the flag in one step, so a key typed at this moment is counted now or
        // at the next boundary, not lost.
        clock_.handed({}, key_handed_.exchange(false));
        clock_.boundary();
    }
    if (int status = end_status_.load(); status >= 0)
        throw machine::ProgramEnd{status};
    if (before)
        before(kind);
    // Asked again because `before` may take long, as when a window paces the run in it, and an end
    // may be requested meanwhile.
    if (int status = end_status_.load(); status >= 0)
        throw machine::ProgramEnd{status};
    const uint64_t frame = machine_.boundaries();
    frame_.store(frame);
    // A window's run from --start replays the show in virtual time to it,
    // and past it while held there (frame steps, slow motion).
    const bool replaying = !options_.headless && !real_time_.load();
    if (options_.headless || replaying)
        kit_.advance_virtual(frame);
    const uint64_t start = start_frame_.load();
    // `replaying` keeps its value through the switch, so the sound already rendered for this
    // boundary is still taken below.
    if (replaying && frame >= start && !hold_virtual_.load()) {
        kit_.go_real_time();
        real_time_.store(true);
    }
    // Comes before take_due, so that a script decided at this boundary is the one asked for its
    // keys.
    if (esc_after_music_)
        decide_esc(kind);

    std::vector<machine::Key> due = keys_.take_due(frame);
    for (const machine::Key& key : due)
        machine_.push_key(key);
    if (!options_.headless) {
        // One lock spans the push, the record and the clear; otherwise hand_key could add a key
        // that is cleared without being pushed.
        std::lock_guard lock(handed_mutex_);
        for (const machine::Key& key : to_hand_) {
            machine_.push_key(key);
            handed_.push_back({frame, key});
            due.push_back(key);
        }
        to_hand_.clear();
    }

    std::vector<uint8_t> syncs = kit_.take_delivered_syncs();
    if (observe)
        observe(frame, syncs);
    if (options_.stats)
        clock_.handed(syncs, !due.empty());
    // Headless, the kit keeps the sound it renders until taken.
    std::vector<int16_t> sound;
    if (options_.headless || replaying)
        sound = kit_.take_rendered_audio();
    // Before --start the run only goes on; from its boundary the outputs
    // begin, with the sound heard after it.
    const bool writing = frame >= start;
    // The sound taken at a boundary belongs to the time before it, so the start frame's own is
    // dropped as well: with a start of 100, boundary 100 is written silent and 101 brings the
    // first sound.
    if (frame <= start)
        sound.clear();
    // syncs is moved away here, so observe and the clock have to read it earlier.
    if (writing)
        write_sinks(frame, std::move(syncs), sound);
    // A front end that shows the display takes its bytes, not its image:
    // the show thread copies what is shown, the front end makes the pixels.
    if (writing && on_display && wants_display && wants_display()) {
        machine_.snapshot(display_);
        on_display(display_);
    }

    // Zero means no limit. The test follows the sinks, so the last frame allowed is still written.
    if (max_frames_ != 0 && frame >= max_frames_)
        throw machine::ProgramEnd{kExitMaxFrames};
    // Nobody can type in a headless run, so a key wait with nothing just handed and no scripted
    // key to come would last forever.
    if (options_.headless && kind == machine::Boundary::KeyWait && due.empty() &&
        !keys_.has_keys_after(frame))
        throw machine::ProgramEnd{kExitKeyNeverComes};
}

void RunCore::write_sinks(uint64_t frame, std::vector<uint8_t> syncs,
                          const std::vector<int16_t>& sound) {
    // The scan-out and the hash are done once for all sinks, and skipped when none wants this
    // frame.
    if (std::none_of(sinks_.begin(), sinks_.end(),
                     [frame](const auto& sink) { return sink->wants(frame); }))
        return;
    machine_.scan_out(image_);
    TraceRow row;
    row.frame = frame;
    // Headless time follows from the frame number alone, so the trace does not depend on how fast
    // the run goes.
    if (options_.headless)
        row.ms = virtual_ms(frame, options_.rate_millihz);
    else
        row.ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start_)
                                           .count());
    row.ticks = kit_.timer_calls();
    row.syncs = std::move(syncs);
    row.mode = machine_.display_mode().name();
    row.hash = machine::image_hash(image_);
    try {
        for (const auto& sink : sinks_)
            if (sink->wants(frame))
                sink->write(row, image_, sound);
    } catch (const Error& e) {
        fail(e.what());
    }
}

void RunCore::finish() {
    for (const auto& sink : sinks_)
        sink->finish(machine_.boundaries());
}

std::vector<ScriptedKey> keys_before(std::vector<ScriptedKey> keys, uint64_t target) {
    std::vector<ScriptedKey> kept;
    for (const ScriptedKey& key : keys)
        if (key.frame <= target)
            kept.push_back(key);
    // Stable, so that keys of the same frame keep the order they were handed in; two typed at
    // frame 50 could otherwise be replayed swapped.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
    return kept;
}

KeyScript replay_keys(std::vector<ScriptedKey> keys, uint64_t target) {
    const std::string script = format_key_script(keys_before(std::move(keys), target));
    return script.empty() ? KeyScript{} : KeyScript::parse(script);
}

int run_show_main(double* cpu_seconds) {
    const double cpu_start = thread_cpu_seconds();
    int status = 0;
    // ProgramEnd is how a boundary ends the run, so it counts as an ordinary exit and the CPU time
    // is still stored. Other exceptions pass through and leave cpu_seconds untouched.
    try {
        status = show_main();
    } catch (const machine::ProgramEnd& end) {
        status = end.status;
    }
    if (cpu_seconds)
        *cpu_seconds = thread_cpu_seconds() - cpu_start;
    return status;
}

} // namespace host
