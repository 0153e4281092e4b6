// music.cpp: the show's music layer over the music kit: device, module,
// the per-refresh TickCounter and the last SyncCommand.
#include "audio/music.h"

#include <cstdio>
#include <cstring>

#include "audio/music_kit.h"
#include "platform/fatal_end.h"

// Brings the sound up in two stages: music_startup leaves the kit running with a module loaded,
// then music_start attaches the timer, playback and the sync routine. music_stop detaches these
// before closing the kit. The two callbacks report through atomics, one counting up and one
// holding the latest byte. A failed step ends in music_fail, which does not return.
std::atomic<int32_t> TickCounter{0};
std::atomic<uint32_t> SyncCommand{0};
char moduleName[32];
KitModule* musicModule;
unsigned playHandle;

static bool kitOpen; // music_startup has initialised the kit and it is not closed yet

void music_startup(const char* name) {
    std::strncpy(moduleName, name, sizeof moduleName - 1);
    moduleName[sizeof moduleName - 1] = 0;
    kit_reset_config();
    if (!kit_detect_device()) {
        if (!kit_setup_screen()) {
            if (kit_last_error() != 0)
                music_fail();
            fatal_end(nullptr, 1); // left the sound setup with Esc
        }
    }
    if (!kit_init())
        music_fail();
    kitOpen = true;
    fatal_end_cleanup(music_close_if_open); // a fatal end closes the kit first
    musicModule = kit_load_module(moduleName);
    if (musicModule == nullptr)
        music_fail();
}

void music_start(void) {
    uint32_t rate = kit_measure_refresh();
    if (rate == 0)
        rate = MUSIC_FALLBACK_RATE;
    if (!kit_install_timers(rate, true, on_timer_tick, nullptr, nullptr))
        music_fail();
    playHandle = kit_play_module(musicModule, true);
    if (playHandle == 0)
        music_fail();
    if (!kit_set_sync_routine(playHandle, on_music_sync))
        music_fail();
}

void music_stop(void) {
    if (!kit_set_sync_routine(playHandle, nullptr))
        music_fail();
    if (!kit_stop_module(playHandle))
        music_fail();
    if (!kit_free_module(musicModule))
        music_fail();
    if (!kit_remove_timers())
        music_fail();
    if (!kit_close())
        music_fail();
    kitOpen = false;
}

int music_set_volume(int volume) {
    return kit_set_music_volume(playHandle, static_cast<unsigned>(volume)) ? 1 : 0;
}

// Through the show's one fatal end, whose cleanup closes the kit if it is
// open (a kit that failed to initialise has nothing to close).
void music_fail(void) {
    static char line[256];
    std::snprintf(line, sizeof line, "MIDAS error: %s\n", kit_error_message(kit_last_error()));
    fatal_end(line, 1);
}

void music_close_if_open(void) {
    if (kitOpen) {
        kit_close();
        kitOpen = false;
    }
}

void on_timer_tick(void) {
    TickCounter.fetch_add(1);
}

void on_music_sync(unsigned parameter, unsigned position, unsigned row) {
    (void)position;
    (void)row;
    // Keeps the low byte: 0x110 is stored as 0x10, and a newer byte replaces an unread one.
    SyncCommand.store(parameter & 0xFF);
}

void sync_compare_clear(uint32_t seen) {
    // With seen 0x10 and 0x20 stored meanwhile, the exchange fails and 0x20 stays.
    SyncCommand.compare_exchange_strong(seen, 0);
}
