// random15.h: the show's one pseudo-random generator, never reseeded.
#pragma once

#include <cstdint>

extern uint32_t random15State; // 1 when the program starts

int random15(void); // state = state * 1103515245 + 12345; bits 16..30 of it (0..32767)
