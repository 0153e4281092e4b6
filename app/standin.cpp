// standin.cpp: empty stand-ins for the show sequence not yet written.
#include "app/show.h"
#include "platform/pc.h"

int show_main(void) {
    return 0;
}
void load_phase(void) {}
void fatal_end(const char*, int status) {
    pc_exit(status);
}
