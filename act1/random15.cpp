// random15.cpp: the show's one pseudo-random generator.
#include "act1/random15.h"

uint32_t random15State = 1;

int random15(void) {
    random15State = random15State * 1103515245u + 12345u;
    return (int)((random15State >> 16) & 0x7FFF);
}
