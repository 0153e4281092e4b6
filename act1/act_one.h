// act_one.h: the opening act: its announcement rows, its state and its loop.
#pragma once

#include <cstdint>

#define TEXT_ROWS 8
#define TEXT_LAYER_ROWS 240 // rows of the TextLayer the act keeps track of

// One announcement row: top-left corner and zero-terminated text.
struct TextRow {
    int x;
    int y;
    const char* text;
};

extern const TextRow TextRowTable[TEXT_ROWS];

enum FadeKind { FADE_BLACK, FADE_WHITE };

// The act's state for the length of the act.
struct ActOneState {
    FadeKind fade_kind; // which ramp fades the frame
    int fade_level;     // 0..127
    int fade_step;      // added to fade_level every frame
    int text_row;       // row of the TextRowTable; -1 before the first
    bool text_shown;    // the current row is drawn and laid over the frame
    int text_level;     // 0..127, BlackRamp level of the TextLayer
    int text_step;      // added to text_level every frame while text_shown
    int centre_x;       // centre of the previous frame's warp
    int centre_y;
    float phase; // angle of this frame's warp centre on its ellipse
    // Row of the TextLayer known to be black in bytes 0..2, which the dimming
    // leaves as it is; none at the start.
    bool text_black[TEXT_LAYER_ROWS];
};

// Sets the act's state to its start values.
void act_one_begin(ActOneState* state);
// Runs one frame: 0 when a key is waiting or the music ends the act (nothing
// drawn), 1 when the frame was drawn and presented.
int act_one_frame(ActOneState* state);
// Runs the act; returns on a waiting key (left unread) or the music's command 15.
void act_one_run(void);

// The act's state while act_one_run runs it (read at a frame boundary); null
// before and after.
extern const ActOneState* ActOneInPlay;
