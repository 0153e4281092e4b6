// entry_points.cpp: the operations of audio/music_kit.h, the show's C-style
// calls, each acting on the kit bound by the host (kit::bind); with none
// bound, each fails.
#include "audio/music_kit.h"
#include "kit/kit_impl.h"

namespace kit {

// Passes the C-style calls to whichever kit is bound, through on_bound(), which supplies the
// failure value when there is none. The kits keep their own error state, so a call that finds none
// bound records nothing; kit_last_error() then answers kErrNoKit itself. Binding does not own the
// kit, which has to outlive any call under way.
std::atomic<MusicKit::Impl*> bound{nullptr};

void bind(MusicKit* kit) {
    bound.store(kit ? kit->impl_.get() : nullptr);
}

} // namespace kit

namespace {

// `call` on the bound kit; `none` when no kit is bound.
template <typename Result, typename Call> Result on_bound(Result none, Call call) {
    // Loaded once, so a bind() in the middle cannot split one call between two kits.
    kit::MusicKit::Impl* kit = kit::bound.load();
    return kit ? call(*kit) : none;
}

using Kit = kit::MusicKit::Impl;

} // namespace

bool kit_reset_config(void) {
    return on_bound(false, [](Kit& k) { return k.reset_config(); });
}
bool kit_detect_device(void) {
    return on_bound(false, [](Kit& k) { return k.detect_device(); });
}
bool kit_setup_screen(void) {
    return on_bound(false, [](Kit& k) { return k.setup_screen(); });
}
bool kit_init(void) {
    return on_bound(false, [](Kit& k) { return k.init(); });
}
KitModule* kit_load_module(const char* fileName) {
    // The type is spelled out because nullptr alone would deduce std::nullptr_t as the result.
    return on_bound<KitModule*>(nullptr, [&](Kit& k) { return k.load_module(fileName); });
}
uint32_t kit_measure_refresh(void) {
    return on_bound(0u, [](Kit& k) { return k.measured_refresh(); });
}
// The kit calls the first routine alone (audio/music_kit.h says so).
bool kit_install_timers(uint32_t rateMilliHz, bool displaySync, KitTimerRoutine preVR,
                        KitTimerRoutine, KitTimerRoutine) {
    return on_bound(false,
                    [&](Kit& k) { return k.install_timers(rateMilliHz, displaySync, preVR); });
}
unsigned kit_play_module(KitModule* module, bool loop) {
    // A successful play() returns 1, so 0 can only mean failure.
    return on_bound(0u, [&](Kit& k) { return k.play(module, loop); });
}
bool kit_set_sync_routine(unsigned playHandle, KitSyncRoutine routine) {
    return on_bound(false, [&](Kit& k) { return k.set_sync(playHandle, routine); });
}
bool kit_set_music_volume(unsigned playHandle, unsigned volume) {
    return on_bound(false, [&](Kit& k) { return k.set_volume(playHandle, volume); });
}
bool kit_stop_module(unsigned playHandle) {
    return on_bound(false, [&](Kit& k) { return k.stop(playHandle); });
}
bool kit_free_module(KitModule* module) {
    return on_bound(false, [&](Kit& k) { return k.free_module(module); });
}
bool kit_remove_timers(void) {
    return on_bound(false, [](Kit& k) { return k.remove_timers(); });
}
bool kit_close(void) {
    // Closing also frees the loaded modules, so their KitModule pointers are dead afterwards. It
    // shuts down even when it reports kErrOrder.
    return on_bound(false, [](Kit& k) { return k.close(); });
}
int kit_last_error(void) {
    return on_bound<int>(kit::kErrNoKit, [](Kit& k) { return k.error.last(); });
}
const char* kit_error_message(int code) {
    // With no kit bound only kErrNoKit keeps its own text; any other code becomes -1, which is
    // outside the table and gives the unknown-error line.
    const char* unbound = kit::error_text(code == kit::kErrNoKit ? code : -1);
    return on_bound(unbound, [&](Kit& k) { return k.error.message(code); });
}
