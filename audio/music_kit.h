// music_kit.h: the operations the show's music layer relies on from the
// music kit, in the order it first uses them. Each returns true on success
// unless a handle or a number is named; on failure the kit keeps an error
// code that kit_last_error gives.
#pragma once

#include <cstdint>

struct KitModule; // the kit's loaded module

typedef void (*KitTimerRoutine)(void);
typedef void (*KitSyncRoutine)(unsigned parameter, unsigned position, unsigned row);

bool kit_reset_config(void);  // defaults; before any other kit call
bool kit_detect_device(void); // false only when detection itself fails
bool kit_setup_screen(void);  // the kit's own sound setup; false with last error 0 on Esc
bool kit_init(void);          // the chosen device is running
KitModule* kit_load_module(const char* fileName); // nullptr on failure
uint32_t kit_measure_refresh(void); // display refresh in mHz; 0 if unknown or outside 35000..250000
// The first routine is called once per display refresh when displaySync, else
// at rateMilliHz; the kit never calls the other two (the show passes null).
bool kit_install_timers(uint32_t rateMilliHz, bool displaySync, KitTimerRoutine preVR,
                        KitTimerRoutine immVR, KitTimerRoutine inVR);
unsigned kit_play_module(KitModule* module, bool loop); // play handle 1..16, 0 on failure
bool kit_set_sync_routine(unsigned playHandle, KitSyncRoutine routine); // routine may be null
bool kit_set_music_volume(unsigned playHandle, unsigned volume);        // 0..64, at once
bool kit_stop_module(unsigned playHandle);
bool kit_free_module(KitModule* module);
bool kit_remove_timers(void);
bool kit_close(void);
int kit_last_error(void);                // 0 for none
const char* kit_error_message(int code); // one line, never null
