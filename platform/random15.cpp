// random15.cpp: the show's one pseudo-random generator.
#include "platform/random15.h"

uint32_t random15State = 1;

int random15(void) {
    return random15_step(&random15State);
}
