// standin.cpp: empty stand-ins for the music layer not yet written.
#include "audio/music.h"
#include "platform/pc.h"

// Supplies the music layer's globals and functions without any sound: the callbacks leave the
// counter and sync byte alone, volume requests report 1, and music_fail exits with status 1.
std::atomic<int32_t> TickCounter{0};
std::atomic<uint32_t> SyncCommand{0};
char moduleName[32];
KitModule* musicModule;
unsigned playHandle;
void music_startup(const char*) {}
void music_start(void) {}
void music_stop(void) {}
int music_set_volume(int) {
    return 1;
}
void music_fail(void) {
    pc_exit(1);
}
void music_close_if_open(void) {}
void on_timer_tick(void) {}
void on_music_sync(unsigned, unsigned, unsigned) {}
void sync_compare_clear(uint32_t) {}
