// entry_points.cpp: the operations of audio/music_kit.h, the show's C-style
// calls, each acting on the kit bound by the host (kit::bind); with none
// bound, each fails.
#include "audio/music_kit.h"
#include "kit/kit_impl.h"

namespace kit {

std::atomic<MusicKit::Impl*> bound{nullptr};

void bind(MusicKit* kit) {
    bound.store(kit ? kit->impl_.get() : nullptr);
}

} // namespace kit

using kit::bound;

bool kit_reset_config(void) {
    auto* kit = bound.load();
    return kit && kit->reset_config();
}
bool kit_detect_device(void) {
    auto* kit = bound.load();
    return kit && kit->detect_device();
}
bool kit_setup_screen(void) {
    auto* kit = bound.load();
    return kit && kit->setup_screen();
}
bool kit_init(void) {
    auto* kit = bound.load();
    return kit && kit->init();
}
KitModule* kit_load_module(const char* fileName) {
    auto* kit = bound.load();
    return kit ? kit->load_module(fileName) : nullptr;
}
uint32_t kit_measure_refresh(void) {
    auto* kit = bound.load();
    return kit ? kit->measured_refresh() : 0;
}
// The kit calls the first routine alone (audio/music_kit.h says so).
bool kit_install_timers(uint32_t rateMilliHz, bool displaySync, KitTimerRoutine preVR,
                        KitTimerRoutine, KitTimerRoutine) {
    auto* kit = bound.load();
    return kit && kit->install_timers(rateMilliHz, displaySync, preVR);
}
unsigned kit_play_module(KitModule* module, bool loop) {
    auto* kit = bound.load();
    return kit ? kit->play(module, loop) : 0;
}
bool kit_set_sync_routine(unsigned playHandle, KitSyncRoutine routine) {
    auto* kit = bound.load();
    return kit && kit->set_sync(playHandle, routine);
}
bool kit_set_music_volume(unsigned playHandle, unsigned volume) {
    auto* kit = bound.load();
    return kit && kit->set_volume(playHandle, volume);
}
bool kit_stop_module(unsigned playHandle) {
    auto* kit = bound.load();
    return kit && kit->stop(playHandle);
}
bool kit_free_module(KitModule* module) {
    auto* kit = bound.load();
    return kit && kit->free_module(module);
}
bool kit_remove_timers(void) {
    auto* kit = bound.load();
    return kit && kit->remove_timers();
}
bool kit_close(void) {
    auto* kit = bound.load();
    return kit && kit->close();
}
int kit_last_error(void) {
    auto* kit = bound.load();
    return kit ? kit->error.last() : kit::kErrNoKit;
}
const char* kit_error_message(int code) {
    auto* kit = bound.load();
    if (!kit)
        return code == kit::kErrNoKit ? kit::error_text(code) : kit::error_text(-1);
    return kit->error.message(code);
}
