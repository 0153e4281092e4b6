// fatal_end.cpp: the show's one fatal end.
#include "platform/fatal_end.h"

#include "platform/pc.h"

static int fatalEnding;           // set once a fatal end has begun
static FatalCleanup fatalCleanup; // run before the program ends

void fatal_end(const char* message, int status) {
    if (fatalEnding)
        pc_exit(status); // a fatal end from inside a fatal end: just end
    fatalEnding = 1;
    if (message != nullptr)
        pc_printf("%s", message);
    pc_flush();
    if (fatalCleanup != nullptr)
        fatalCleanup();
    pc_exit(status);
}

void fatal_end_reset(void) {
    fatalEnding = 0;
}

void fatal_end_cleanup(FatalCleanup cleanup) {
    fatalCleanup = cleanup;
}
