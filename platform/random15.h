// random15.h: the show's one pseudo-random generator, never reseeded.
#pragma once

#include <cstdint>

extern uint32_t random15State; // 1 when the program starts

// Advances `state` one step and gives bits 16..30 of the new value (0..32767);
// for loops that keep the state in a local and store it back when done.
inline int random15_step(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return (int)((*state >> 16) & 0x7FFF);
}

int random15(void); // state = state * 1103515245 + 12345; bits 16..30 of it (0..32767)
