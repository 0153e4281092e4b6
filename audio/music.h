// music.h: the show's music layer: the sound device, the module "dnb7.xm",
// the per-refresh TickCounter and the last SyncCommand of the music.
#pragma once

#include <atomic>
#include <cstdint>

struct KitModule; // the music kit's loaded module

#define MUSIC_FALLBACK_RATE 70000 // mHz: the timer rate when the refresh cannot be measured

extern std::atomic<int32_t> TickCounter;  // +1 per display refresh from music_start on
extern std::atomic<uint32_t> SyncCommand; // last sync byte; 0 when nothing is pending
extern char moduleName[32];
extern KitModule* musicModule;
extern unsigned playHandle;

void music_startup(const char* name); // device, kit, module; ends the program on failure
void music_start(void);               // timer, play, sync routine; ends the program on failure
void music_stop(void);                // tears the kit down; ends the program on failure
int music_set_volume(int volume);     // 0..64; the kit's answer
[[noreturn]] void music_fail(void);   // "MIDAS error: ..." and exit status 1
void music_close_if_open(void);       // closes the kit if music_startup initialised it
void on_timer_tick(void); // the kit's first timer slot: +1 on the TickCounter per refresh
// The kit's sync routine: stores the byte in the SyncCommand; position and row are unused.
void on_music_sync(unsigned parameter, unsigned position, unsigned row);

// Clears the SyncCommand if it still holds `seen`; a byte that arrived since
// stays pending for the next frame.
void sync_compare_clear(uint32_t seen);
