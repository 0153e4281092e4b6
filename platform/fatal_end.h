// fatal_end.h: the show's one fatal end, at the bottom of the show: prints
// the message, flushes the console, runs the one cleanup registered (the
// music layer's closing of the music kit) and ends the program.
#pragma once

typedef void (*FatalCleanup)(void);

// Prints `message` (may be null), flushes, runs the cleanup, ends with
// `status`. A fatal end from inside a fatal end only ends the program.
[[noreturn]] void fatal_end(const char* message, int status);
void fatal_end_reset(void); // a new run of the show: the next fatal end is the first
void fatal_end_cleanup(FatalCleanup cleanup); // one slot, like atexit; null clears it
