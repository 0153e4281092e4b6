// driver.cpp: the native outputs of a run, and the headless run.
#include "host/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/capture.h"
#include "host/error.h"
#include "host/paths.h"
#include "host/video_file.h"
#include "kit/device_pulse.h"
#include "kit/device_sdl.h"
#include "kit/kit.h"

namespace host {

namespace {

// The captures (--capture) as a sink: the frames of --capture-frames.
class CaptureSink : public FrameSink {
  public:
    explicit CaptureSink(const Options& options) : options_(options) {}
    bool wants(uint64_t frame) const override { return options_.capture_frames.contains(frame); }
    void write(const TraceRow& row, const machine::Image& image,
               const std::vector<int16_t>&) override {
        write_png(std::filesystem::path(options_.capture_dir) / capture_file_name(row.frame),
                  image);
    }

  private:
    const Options& options_;
};

// The video (--video) as a sink: every frame with its sound, and the
// progress told on the errors stream.
class VideoSink : public FrameSink {
  public:
    VideoSink(const Options& options, const RunCore& run, kit::MusicKit& kit, std::ostream& errors)
        : options_(options), run_(run), kit_(kit), errors_(errors),
          start_(std::chrono::steady_clock::now()), progress_at_(start_) {
        video_.open(options.video_path, options.rate_millihz,
                    {options.video_width, options.video_height}, options.start);
    }
    // From --start S, the boundaries after S: each with the sound of the
    // refresh before it, as an unbroken render pairs them (the sound begins
    // after S, as the WAV's does), so --max-frames M gives M - S frames.
    bool wants(uint64_t frame) const override {
        return options_.start == 0 || frame > options_.start;
    }
    void write(const TraceRow& row, const machine::Image& image,
               const std::vector<int16_t>& sound) override {
        try {
            video_.add(row.frame, image, sound, kit_.mix_rate());
        } catch (const Error&) {
            if (progress_at_ != start_) // a progress line was shown: the error goes below it
                errors_ << '\n';
            throw;
        }
        show_progress(row.frame, false);
    }
    void finish(uint64_t frames) override {
        if (video_.frames() != 0) // none: the writer leaves nothing, and says nothing
            show_progress(frames, true);
        video_.finish(kit_.mix_rate());
    }

  private:
    void show_progress(uint64_t frame, bool last);
    const Options& options_;
    const RunCore& run_;
    kit::MusicKit& kit_;
    std::ostream& errors_;
    VideoWriter video_;
    std::chrono::steady_clock::time_point start_, progress_at_;
};

void VideoSink::show_progress(uint64_t frame, bool last) {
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
                           static_cast<unsigned long long>(
                               options_.max_frames - std::min(options_.start, options_.max_frames)),
                           show_seconds(frame), show_seconds(options_.max_frames));
    else
        n += std::snprintf(line + n, sizeof line - n, " frames, %.1f s of the show",
                           show_seconds(frame));
    if (const std::optional<uint64_t> esc = run_.esc_after_music_frame();
        !options_.max_frames && esc && frame < *esc)
        n += std::snprintf(line + n, sizeof line - n, " (Esc at %.1f s, then the fade)",
                           show_seconds(*esc));
    if (seconds > 0)
        std::snprintf(line + n, sizeof line - n, ", %.1f frames/s  ",
                      static_cast<double>(video_.frames()) / seconds);
    errors_ << line << (last ? "\n" : "") << std::flush;
}

} // namespace

void BoundaryDriver::prepare() {
    open_outputs();
    RunCore::prepare();
}

void BoundaryDriver::open_outputs() {
    clear_sinks();
    std::unique_ptr<VideoSink> video;
    if (!options_.video_path.empty())
        video = std::make_unique<VideoSink>(options_, *this, kit_, errors_);
    std::error_code ec;
    const bool capture_folder_made =
        !options_.capture_dir.empty() && !std::filesystem::exists(options_.capture_dir, ec);
    if (!options_.capture_dir.empty()) {
        prepare_output_folder(options_.capture_dir);
        add_sink(std::make_unique<CaptureSink>(options_));
    }
    if (!options_.trace_path.empty()) {
        try {
            add_sink(std::make_unique<TraceFileSink>(options_.trace_path));
        } catch (const Error&) {
            // Nothing of a run that never started stays behind (the video's
            // parts go with the writer).
            if (capture_folder_made)
                std::filesystem::remove(options_.capture_dir, ec);
            throw;
        }
    }
    if (video)
        add_sink(std::move(video));
}

kit::Options native_kit_options(const Options& options, bool headless, uint32_t refresh_millihz) {
    kit::Options result = kit_options(options, headless, refresh_millihz);
    if (!headless) // auto's order: the sound server, then SDL2's audio
        result.devices = {std::make_shared<kit::PulseDevices>(), std::make_shared<kit::SdlAudio>()};
    return result;
}

namespace {

int run_headless(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors) {
    machine::Machine machine(machine_config(options, card, data_dir));
    kit::Options music_options = native_kit_options(options, true, options.rate_millihz);
    music_options.wav_path = options.wav_path;
    music_options.unheard = options.wav_path.empty() && options.video_path.empty();
    auto music = std::make_unique<kit::MusicKit>(machine, music_options); // makes the WAV file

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
            throw Error(data_folder_problem(where.data));
        machine::ProfileResult profile = machine::load_card_profile(options.card, where.cards);
        if (!profile.card) {
            if (std::string problem = card_name_problem(options.card, where.cards);
                !problem.empty())
                throw Error(problem);
            throw Error(profile.error);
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
