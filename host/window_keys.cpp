// window_keys.cpp: the screenshot and the volume's setting.
#include "host/window_keys.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "host/capture.h"
#include "host/config.h"
#include "host/error.h"

namespace host {

// Puts what two window keys did on disk. A screenshot's name joins the local time and the frame
// number, padded to at least six digits: frame 42 gives frame000042. A write that throws Error
// ends in a report and an empty name. A volume change goes to the settings file; the caller's
// `told` carries from call to call whether a failure was already reported.
std::string save_screenshot(const machine::Image& image, uint64_t frame, std::ostream& errors) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char name[96];
    std::snprintf(name, sizeof name, "afterglow-%s-frame%06llu.png", stamp,
                  static_cast<unsigned long long>(frame));
    try {
        write_png(name, image);
        report_error(errors, "screenshot saved as " + std::string(name));
        return name;
    } catch (const Error& e) {
        report_error(errors, e.what());
        return {};
    }
}

void save_volume(const Options& options, const VolumeChange& change, std::ostream& errors,
                 bool& told) {
    if (options.no_config)
        return;
    const std::filesystem::path path = options.config_path.empty()
                                           ? default_config_path()
                                           : std::filesystem::path(options.config_path);
    if (path.empty())
        return;
    try {
        // Both settings share one try: when saving the volume throws, the mute is not saved
        // either.
        if (change.volume_changed)
            save_setting(path, "volume", std::to_string(change.volume));
        if (change.mute_changed)
            save_setting(path, "mute", change.muted ? "yes" : "no");
    } catch (const Error& e) {
        if (!told) // once: the viewer goes on watching
            report_error(errors, e.what());
        told = true;
    }
}

} // namespace host
