// standin.cpp: empty stand-ins for the second act not yet written.
#include "act2/act_two.h"

void act_two_setup(void) {}
void act_two_run(void) {}
