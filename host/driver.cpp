// driver.cpp: the frame boundary work and the headless run.
#include "host/driver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/show.h"
#include "host/capture.h"
#include "host/error.h"
#include "host/paths.h"
#include "kit/device_pulse.h"
#include "kit/device_sdl.h"
#include "kit/kit.h"
#include "platform/pc_host.h"

namespace host {

BoundaryDriver::BoundaryDriver(const Options& options, machine::Machine& machine,
                               kit::MusicKit& kit, std::ostream& errors)
    : BoundaryDriver(options, machine, kit, errors, options.keys) {}

BoundaryDriver::BoundaryDriver(const Options& options, machine::Machine& machine,
                               kit::MusicKit& kit, std::ostream& errors, KeyScript keys)
    : options_(options), machine_(machine), kit_(kit), errors_(errors), keys_(std::move(keys)),
      max_frames_(options.max_frames), start_(std::chrono::steady_clock::now()) {}

KeyScript default_video_keys(uint64_t music_ms, uint32_t rate_millihz) {
    const uint64_t frame = music_ms * rate_millihz / 1000000 + 1;
    return KeyScript::parse(std::to_string(frame) + ":esc");
}

void BoundaryDriver::prepare() {
    if (!options_.video_path.empty())
        video_.open(options_.video_path, options_.rate_millihz,
                    {options_.video_width, options_.video_height}, options_.start);
    kit_.write_wav_after(options_.start);
    std::error_code ec;
    const bool capture_folder_made =
        !options_.capture_dir.empty() && !std::filesystem::exists(options_.capture_dir, ec);
    if (!options_.capture_dir.empty())
        prepare_output_folder(options_.capture_dir);
    if (!options_.trace_path.empty()) {
        try {
            trace_.open(options_.trace_path);
        } catch (const Error&) {
            // Nothing of a run that never started stays behind (the video's
            // parts go with the writer).
            if (capture_folder_made)
                std::filesystem::remove(options_.capture_dir, ec);
            throw;
        }
    }
    for (const machine::Key& key : keys_.typed_ahead())
        machine_.push_key(key);
    start_ = progress_at_ = std::chrono::steady_clock::now();
}

void BoundaryDriver::press_esc_after_music() {
    esc_after_music_ = true;
}

void BoundaryDriver::decide_esc(machine::Boundary kind) {
    const std::optional<uint64_t> music_ms = kit_.module_length_ms();
    if (!music_ms && kind != machine::Boundary::KeyWait)
        return;
    keys_ = default_video_keys(music_ms.value_or(60000), options_.rate_millihz);
    max_frames_ = keys_.keys().back().frame + 60ull * options_.rate_millihz / 1000;
    esc_after_music_ = false;
}

void BoundaryDriver::request_end(int status) {
    end_status_.store(status);
}

void BoundaryDriver::hand_key(const machine::Key& key) {
    std::lock_guard lock(handed_mutex_);
    to_hand_.push_back(key);
    key_handed_.store(true);
}

std::vector<ScriptedKey> BoundaryDriver::handed_keys() const {
    std::lock_guard lock(handed_mutex_);
    return handed_;
}

void BoundaryDriver::start_clock() {
    clock_.start();
    clock_.handed({}, !keys_.typed_ahead().empty());
}

void BoundaryDriver::report_stats(RunStats stats, double wall_seconds) {
    if (!options_.stats)
        return;
    stats.frames = machine_.boundaries();
    stats.wall_seconds = wall_seconds;
    fill_frame_stats(stats, clock_);
    errors_ << format_stats(stats) << std::flush;
}

ShowBinding::ShowBinding(machine::Machine& machine, kit::MusicKit& kit, BoundaryDriver& driver)
    : machine_(&machine) {
    machine.set_boundary_handler([&driver](machine::Boundary kind) { driver.on_boundary(kind); });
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
    if (!headless) // auto's order: the sound server, then SDL2's audio
        result.devices = {std::make_shared<kit::PulseDevices>(), std::make_shared<kit::SdlAudio>()};
    return result;
}

// A failure inside the show's run ends it where it stands: told here, the
// run's status is the host's error.
void BoundaryDriver::fail(const std::string& line) {
    if (progress_at_ != start_) // a progress line was shown: the error goes below it
        errors_ << '\n';
    report_error(errors_, line);
    throw machine::ProgramEnd{kExitHostError};
}

void BoundaryDriver::on_boundary(machine::Boundary kind) {
    if (options_.stats) {
        clock_.handed({}, key_handed_.exchange(false));
        clock_.boundary();
    }
    if (int status = end_status_.load(); status >= 0)
        throw machine::ProgramEnd{status};
    if (before)
        before(kind);
    if (int status = end_status_.load(); status >= 0)
        throw machine::ProgramEnd{status};
    const uint64_t frame = machine_.boundaries();
    frame_.store(frame);
    // A window's run from --start replays the show in virtual time to it.
    const bool replaying = !options_.headless && frame <= options_.start;
    if (options_.headless || replaying)
        kit_.advance_virtual(frame);
    if (replaying && frame == options_.start)
        kit_.go_real_time();
    if (esc_after_music_)
        decide_esc(kind);

    std::vector<machine::Key> due = keys_.take_due(frame);
    for (const machine::Key& key : due)
        machine_.push_key(key);
    if (!options_.headless) {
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
    const bool writing = frame >= options_.start;
    if (frame <= options_.start)
        sound.clear();
    const bool capture =
        writing && !options_.capture_dir.empty() && options_.capture_frames.contains(frame);
    const bool tracing = writing && trace_.is_open();
    const bool recording = writing && video_.is_open();
    if (tracing || capture || recording) {
        machine_.scan_out(image_);
        std::string mode = machine_.display_mode().name();
        try {
            if (capture)
                write_png(std::filesystem::path(options_.capture_dir) / capture_file_name(frame),
                          image_);
            write_outputs(frame, mode, std::move(syncs), sound, tracing, recording);
        } catch (const Error& e) {
            fail(e.what());
        }
    }
    // The window takes the display's bytes, not its image: the show thread
    // copies what is shown, and the window's thread turns it into pixels.
    if (writing && on_display && wants_display && wants_display()) {
        machine_.snapshot(display_);
        on_display(display_);
    }

    if (max_frames_ != 0 && frame >= max_frames_)
        throw machine::ProgramEnd{kExitMaxFrames};
    if (options_.headless && kind == machine::Boundary::KeyWait && due.empty() &&
        !keys_.has_keys_after(frame))
        throw machine::ProgramEnd{kExitKeyNeverComes};
}

void BoundaryDriver::write_outputs(uint64_t frame, const std::string& mode,
                                   std::vector<uint8_t> syncs, const std::vector<int16_t>& sound,
                                   bool tracing, bool recording) {
    if (tracing) {
        TraceRow row;
        row.frame = frame;
        if (options_.headless)
            row.ms = virtual_ms(frame, options_.rate_millihz);
        else
            row.ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start_)
                                               .count());
        row.ticks = kit_.timer_calls();
        row.syncs = std::move(syncs);
        row.mode = mode;
        row.hash = machine::image_hash(image_);
        trace_.write(row);
    }
    if (recording) {
        video_.add(frame, image_, sound, kit_.mix_rate());
        show_progress(frame, false);
    }
}

void BoundaryDriver::show_progress(uint64_t frame, bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - progress_at_ < std::chrono::milliseconds(500))
        return;
    progress_at_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const auto show_seconds = [this](uint64_t f) {
        return static_cast<double>(virtual_ms(f, options_.rate_millihz)) / 1000.0;
    };
    char line[200];
    int n = std::snprintf(line, sizeof line, "\rafterglow: video: %llu",
                          static_cast<unsigned long long>(video_.frames()));
    // The total is known when --max-frames gives it; a default render ends
    // with the show's closing fade, after the Esc it presses.
    if (options_.max_frames)
        n += std::snprintf(line + n, sizeof line - n, " of %llu frames, %.1f of %.1f s of the show",
                           static_cast<unsigned long long>(options_.max_frames + 1 -
                                                           std::max<uint64_t>(options_.start, 1)),
                           show_seconds(frame), show_seconds(options_.max_frames));
    else
        n += std::snprintf(line + n, sizeof line - n, " frames, %.1f s of the show",
                           show_seconds(frame));
    if (!options_.max_frames && !keys_.keys().empty() && options_.keys.keys().empty() &&
        !esc_after_music_ && frame < keys_.keys().back().frame)
        n += std::snprintf(line + n, sizeof line - n, " (Esc at %.1f s, then the fade)",
                           show_seconds(keys_.keys().back().frame));
    if (seconds > 0)
        std::snprintf(line + n, sizeof line - n, ", %.1f frames/s  ",
                      static_cast<double>(video_.frames()) / seconds);
    errors_ << line << (last ? "\n" : "") << std::flush;
}

void BoundaryDriver::finish() {
    if (video_.is_open()) {
        if (video_.frames() != 0) // none: the writer leaves nothing, and says nothing
            show_progress(machine_.boundaries(), true);
        video_.finish(kit_.mix_rate());
    }
    trace_.close();
}

int run_show_main(double* cpu_seconds) {
    const double cpu_start = thread_cpu_seconds();
    int status = 0;
    try {
        status = show_main();
    } catch (const machine::ProgramEnd& end) {
        status = end.status;
    }
    if (cpu_seconds)
        *cpu_seconds = thread_cpu_seconds() - cpu_start;
    return status;
}

namespace {

int run_headless(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors) {
    machine::Machine machine(machine_config(options, card, data_dir));
    kit::Options music_options = kit_options(options, true, options.rate_millihz);
    music_options.wav_path = options.wav_path;
    music_options.unheard = options.wav_path.empty() && options.video_path.empty();
    auto music = std::make_unique<kit::MusicKit>(machine, music_options); // makes the WAV file
    music->set_master_volume(options.mute ? 0 : options.volume);

    BoundaryDriver driver(options, machine, *music, errors);
    // The default path of a recording: the first act and the second until
    // the music has played through once, then Esc and the closing fade
    // (given a minute at most).
    if (!options.video_path.empty() && options.keys.keys().empty() && options.max_frames == 0)
        driver.press_esc_after_music();
    driver.prepare(); // a run that never starts leaves no WAV file (the kit's goes with it)
    ShowBinding binding(machine, *music, driver);
    RunStats stats;
    driver.start_clock();
    auto start = std::chrono::steady_clock::now();
    int status = run_show_main(&stats.show_cpu_seconds);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    binding.release();
    driver.finish();
    if (status != 1 && status != kExitHostError) // a failed run keeps no WAV
        music->finish_wav();
    driver.report_stats(stats, took.count());
    // A render that ends at the frame it was asked to has done its work.
    if (!options.video_path.empty() && options.max_frames != 0 && status == kExitMaxFrames)
        return 0;
    return status;
}

} // namespace

int run(const Options& options, std::ostream& errors) {
    try {
        const char* home = std::getenv(kHomeVariable);
        const Locations where =
            find_locations(options.data_dir, home ? home : "", executable_folder());
        const std::string data_dir = where.data.string();
        std::error_code ec;
        if (!std::filesystem::is_directory(data_dir, ec))
            throw Error("data folder not found: " + data_dir + " (give --data DIR or set " +
                        kHomeVariable + ")");
        machine::ProfileResult profile = machine::load_card_profile(options.card, where.cards);
        if (!profile.card) {
            const bool by_name = options.card.find('/') == std::string::npos &&
                                 !std::filesystem::path(options.card).has_extension();
            if (!by_name || std::filesystem::exists(where.cards / (options.card + ".card"), ec))
                throw Error(profile.error);
            std::string known;
            for (const std::string& name : card_names(where.cards))
                known += (known.empty() ? "" : ", ") + name;
            throw Error("no card profile named \"" + options.card + "\"" +
                        (known.empty() ? " (no cards in " + where.cards.string() + ")"
                                       : " (known: " + known + ")"));
        }
        if (options.headless)
            return run_headless(options, *profile.card, data_dir, errors);
        return run_windowed(options, *profile.card, data_dir, errors);
    } catch (const std::runtime_error& error) { // the host's and the kit's one-line failures
        report_error(errors, error.what());
        return kExitHostError;
    }
}

} // namespace host
