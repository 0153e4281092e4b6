// life_cycle.h: the stage the kit's operations have reached, one at a time,
// and which operations each allows.
#pragma once

namespace kit {

// kit_reset_config       Closed, or any later stage (closing first) -> Configured
// kit_detect_device,
// kit_setup_screen       Configured or later -> Chosen (a later stage stays)
// kit_init               Chosen -> Replaying (a replay to come) or Running
// MusicKit::go_real_time Replaying -> Running (the real device opens)
// MusicKit::set_paused   Running <-> Paused (real time: the device plays on, handed silence)
// kit_close, ~MusicKit   any -> Closed
// Loading, the timers and playing need an initialised kit: Replaying or later.
enum class Stage {
    Closed,     // before kit_reset_config, or closed
    Configured, // the defaults set; no device chosen
    Chosen,     // a device chosen (detected, or on the setup screen)
    Replaying,  // initialised: virtual time until the host's go_real_time
    Running,    // initialised: the chosen device plays (or the virtual one, headless)
    Paused,     // Running in real time, paused by the host
};

constexpr bool configured(Stage s) {
    return s != Stage::Closed;
}
constexpr bool chosen(Stage s) {
    return s >= Stage::Chosen;
}
constexpr bool initialised(Stage s) {
    return s >= Stage::Replaying;
}

} // namespace kit
