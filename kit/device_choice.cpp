// device_choice.cpp: the output device the kit plays through: detected from
// the host's sets, picked on the setup screen, opened with its fallbacks.
#include "kit/device_choice.h"

#include <utility>
#include <vector>

#include "kit/device_silent.h"
#include "kit/heard_clock.h"
#include "kit/setup_screen.h"

namespace kit {
namespace {

// Decides which output device plays, and opens it. A DeviceChoice comes from detect_choice() or
// setup_choice() and goes to open_chosen(); for a replay open_held() may open the device first,
// which is then passed on as `held`. The choice carries what earlier steps learnt: set_ready
// spares asking missing() again, and passed_over keeps the reasons to tell later. When the set
// reports something missing, open_chosen() falls back to the silent device.
constexpr int kSilentLeadMs = 10; // the silent device takes the sound this far ahead

} // namespace

std::shared_ptr<DeviceSet> set_for(const Options& options, SoundChoice choice) {
    for (const auto& set : options.devices)
        if (set && set->choice() == choice)
            return set;
    return nullptr;
}

DeviceChoice detect_choice(const Options& options) {
    DeviceChoice c;
    c.kind = options.headless ? DeviceKind::Virtual : DeviceKind::Silent;
    const bool real_sound = !options.headless && options.sound != SoundChoice::None;
    if (real_sound && options.sound != SoundChoice::Auto) {
        c.set = set_for(options, options.sound); // opening says so if it will not open
    } else if (real_sound) {
        for (std::size_t i = 0; i < options.devices.size() && !c.set; ++i) {
            const auto& each = options.devices[i];
            // The last set is taken without asking missing(), and set_ready stays false so that
            // open_chosen() asks and can tell why. With two sets, the first lacking its server,
            // passed_over holds that one reason and the second is chosen.
            const bool last = i + 1 == options.devices.size();
            const std::string why = each && !last ? each->missing() : "";
            if (!each)
                continue;
            if (why.empty()) {
                c.set = each;
                c.set_ready = !last;
            } else {
                c.passed_over += (c.passed_over.empty() ? "" : ", and ") + why;
            }
        }
    }
    if (c.set)
        c.kind = DeviceKind::Set;
    return c;
}

std::optional<DeviceChoice> setup_choice(const Options& options, uint8_t* screen,
                                         const std::function<int()>& read_key,
                                         SoundSettings& settings) {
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
    choices.rate = settings.rate;
    choices.stereo = settings.stereo;
    choices.quality = settings.quality;
    if (!run_setup_screen(screen, read_key, choices))
        return std::nullopt;
    settings = {choices.rate, choices.stereo, choices.quality};
    const auto line = static_cast<std::size_t>(choices.device);
    DeviceChoice c;
    if (options.headless) {
        c.kind = DeviceKind::Virtual;
    } else if (line >= entry_sets.size()) {
        c.kind = DeviceKind::Silent;
    } else {
        c.kind = DeviceKind::Set;
        c.set = entry_sets[line];
        c.entry = choices.devices[line];
    }
    return c;
}

std::unique_ptr<OutputDevice> silent_device(Player& player, int rate, HeardPoint from) {
    // The lead in frames, multiplied in 64 bits before the division: at 44100 Hz, 44100 * 10 /
    // 1000 = 441.
    return std::make_unique<SilentDevice>(player, rate, from,
                                          static_cast<int64_t>(rate) * kSilentLeadMs / 1000);
}

std::unique_ptr<OutputDevice> open_chosen(const DeviceChoice& choice, int rate, Player& player,
                                          FilledHook filled,
                                          const std::function<void(const std::string&)>& tell,
                                          std::unique_ptr<OutputDevice> held) {
    std::unique_ptr<OutputDevice> device = std::move(held);
    if (choice.kind == DeviceKind::Set) {
        // A held device or a ready set is not asked again. `why` holds what missing() said or,
        // after a failed opening, what open() left in it.
        std::string why = choice.set_ready || device ? std::string() : choice.set->missing();
        if (why.empty() && !device) {
            device = choice.set->open(choice.entry, rate, player, std::move(filled), why);
            if (!device && !choice.entry.empty())
                return nullptr; // the device the user chose in the setup
        }
        // Auto's reasons are told whether or not the device opened: passed_over "A" and a failure
        // "B" give "A, and B: the show plays silent".
        if (device && !choice.passed_over.empty())
            tell(choice.passed_over + ": " + choice.set->playing_through());
        else if (!device)
            tell((choice.passed_over.empty() ? why : choice.passed_over + ", and " + why) +
                 ": the show plays silent");
    }
    // It counts on from the player's next frame, taken as heard at this moment.
    if (!device) // silent, or the device would not open
        device = silent_device(
            player, rate, HeardPoint{static_cast<int64_t>(player.handed_out()), steady_now_ns()});
    return device;
}

std::unique_ptr<OutputDevice> open_held(const DeviceChoice& choice, int rate, Player& player,
                                        FilledHook filled) {
    if (choice.kind != DeviceKind::Set || !choice.set)
        return nullptr;
    // A reason found here is dropped: with no held device, open_chosen() tries again when the
    // music comes and can tell it then.
    std::string why = choice.set_ready ? std::string() : choice.set->missing();
    if (!why.empty())
        return nullptr;
    return choice.set->open_held(choice.entry, rate, player, std::move(filled), why);
}

std::string unavailable_sound(const Options& options) {
    // Only an explicit --sound pulse is checked; auto has other sets to fall back on.
    if (options.headless || options.sound != SoundChoice::Pulse)
        return {};
    const auto set = set_for(options, SoundChoice::Pulse);
    const std::string why = set ? set->missing() : "this build has no sound server device";
    if (why.empty())
        return {};
    return "--sound pulse: " + why + "; start one, or use --sound sdl or --sound auto";
}

} // namespace kit
