// show.h: the show's entry; its fatal end is platform/fatal_end.h.
//
// Exit statuses: 0 for a normal end, for a missing font file and for a mode
// table that overflows; 1 for the music kit's errors, for no video mode
// chosen (the setup screen has printed why), and for a back buffer or a
// TextLayer that the heap cannot supply ("\nNot enough memory for the back
// buffer", "\nNot enough memory for the text layer").
#pragma once

int show_main(void);   // the whole show; returns the status of a normal end
void load_phase(void); // music, field, logo, fonts and TextLayer, second act, ramps, in order

// What the show tells of itself, for a host's inspector: the act in play and
// its state as the act holds it, read at a frame boundary.
struct ShowReport {
    int act; // 0: loading (or over), 1: the first act, 2: the second
    // the first act
    bool fade_white;
    int fade_level, fade_step, text_row;
    // the second act
    int tunnel_mode, flash_level, page_position;
    double camera_angle;
    bool ending;
};
void show_report(ShowReport* report);
