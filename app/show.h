// show.h: the show's entry and its fatal end.
#pragma once

int show_main(void); // the whole show; returns the status of a normal end
void load_phase(void);
[[noreturn]] void fatal_end(const char* message, int status); // message may be null
