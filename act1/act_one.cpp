// act_one.cpp: the opening act's timeline: the sync commands, the fades,
// the announcement rows and the order of one frame.
#include "act1/act_one.h"

#include <cmath>

#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/logo.h"
#include "act1/ramps.h"
#include "audio/music.h"
#include "platform/numbers.h"
#include "platform/pc.h"
#include "video/glow.h"
#include "video/present.h"
#include "video/surface.h"

// White with the top byte set as well. The star is the one thing of either
// act that writes a non-zero top byte into the backSurface: the warp and the
// glow then carry it along, since they work on all four bytes of a word; the
// ramps leave byte 3 alone, and a 32-bit screen gets the word unchanged.
// Nothing reads it. The second act's tunnel blend halves it away within eight
// frames.
#define STAR_COLOUR 0xFFFFFFFFu
#define LOGO_COLOUR 0x00000040u
#define NOISE_COLOUR 0x00FFFFFFu
#define NOISE_PERCENT 33
#define TEXT_COLOUR 0x00FF0000u
#define TEXT_STEP 8
#define LEVEL_TOP 127 // the ramps' levels run 0..127

// The warp centre rides an ellipse about the frame's middle, its phase
// following the music's clock; the first frame's star is at START_X, START_Y.
#define ORBIT_X 160.0
#define ORBIT_Y 120.0
#define ORBIT_RADIUS_X 100.0
#define ORBIT_RADIUS_Y 60.0
#define PHASE_PER_TICK 0.015
#define START_X 100
#define START_Y 100
#define START_PHASE 2.0f

// The text band of a row at y: glowed over rows y - 2 to y + 29 of the
// TextLayer, laid over the frame's rows y - 3 to y + 31.
#define GLOW_ABOVE 2
#define GLOW_BELOW 30
#define BAND_ABOVE 3
#define BAND_BELOW 32

const TextRow TextRowTable[TEXT_ROWS] = {
    {10, 10, "AFTERGLOW"},           {10, 36, "A REAL-TIME SHOW FOR"},
    {10, 62, "EYES AND EARS, AT"},   {10, 88, "320 X 240 IN"},
    {10, 114, "32-BIT COLOUR,"},     {10, 140, "MUSIC IN SYNC"},
    {10, 166, "FROM FIRST TO LAST"}, {10, 192, "FRAME - LIGHTS DOWN!"},
};

void act_one_begin(ActOneState* state) {
    state->fade_kind = FADE_BLACK;
    state->fade_level = 0;
    state->fade_step = +1;
    state->text_row = -1;
    state->text_shown = false;
    state->text_level = 0;
    state->text_step = +TEXT_STEP;
    state->centre_x = START_X;
    state->centre_y = START_Y;
    state->phase = START_PHASE;
    for (bool& black : state->text_black)
        black = false;
}

// Acts on one sync byte; 1 when it was handled (and the word is to be
// cleared), 0 when the act does not know it and it stays pending.
static int act_one_command(ActOneState* state, uint32_t sync) {
    uint32_t command = sync >> 4;
    int p = int(sync & 15);
    switch (command) {
    case 2: // fade in from black
        state->fade_kind = FADE_BLACK;
        state->fade_step = +p;
        return 1;
    case 3: // fade out to black
        state->fade_kind = FADE_BLACK;
        state->fade_step = -p;
        return 1;
    case 6: // fade to white
        state->fade_kind = FADE_WHITE;
        state->fade_level = 0;
        state->fade_step = +p;
        return 1;
    case 7: // back from white at once
        state->fade_kind = FADE_WHITE;
        state->fade_level = 0;
        state->fade_step = -p;
        return 1;
    case 1: // next row; after the last row there is no next one, and nothing changes
        if (state->text_row < TEXT_ROWS - 1) {
            state->text_row++;
            state->text_shown = true;
            state->text_step = +TEXT_STEP;
        }
        return 1;
    case 5: // fade the current row out; before the first row there is none
        if (state->text_row >= 0) {
            state->text_shown = true;
            state->text_step = -TEXT_STEP;
        }
        return 1;
    default: // 0, 4 and 8 to 14 (15 is handled by the caller)
        return 0;
    }
}

// Whether bytes 0..2 of every pixel of row y of the TextLayer are 0.
static bool text_row_black(int y) {
    const uint32_t* pixel = reinterpret_cast<const uint32_t*>(TextLayer.rows[y]);
    uint32_t any = 0;
    for (int x = 0; x < TextLayer.XRES; x++)
        any |= pixel[x];
    return (any & 0x00FFFFFFu) == 0;
}

// The whole TextLayer through the BlackRamp at level, in place. A row black
// in bytes 0..2 stays so (the ramp maps 0 to 0, and byte 3 is left alone),
// so the rows known to be black are passed over.
static void text_layer_dim(ActOneState* state, int level) {
    const int rows = TextLayer.YRES;
    if (rows > TEXT_LAYER_ROWS) {
        ramp_black_apply(&TextLayer, level, &TextLayer);
        return;
    }
    for (int y = 0; y < rows;) {
        if (state->text_black[y]) {
            y++;
            continue;
        }
        int end = y;
        while (end < rows && !state->text_black[end])
            end++;
        ramp_black_apply_rows(y, end, &TextLayer, level);
        for (; y < end; y++)
            state->text_black[y] = text_row_black(y);
    }
}

// What the rows of a frame get once the glow is done with them.
struct FrameFinish {
    FadeKind fade_kind;
    int fade_level;
    const TextRow* band; // the row whose band is laid over the frame, or none
};

// Fades rows first .. end-1 of the frame through the current ramp, then lays
// the text band's rows among them over it.
static void finish_rows(int first, int end, void* context) {
    const FrameFinish* finish = static_cast<const FrameFinish*>(context);
    if (finish->fade_kind == FADE_BLACK)
        ramp_black_apply_rows(first, end, &backSurface, finish->fade_level);
    else
        ramp_white_apply_rows(first, end, &backSurface, finish->fade_level);
    if (finish->band != nullptr) {
        const int bandFirst = finish->band->y - BAND_ABOVE;
        const int bandEnd = finish->band->y + BAND_BELOW;
        layer_add_rows(first > bandFirst ? first : bandFirst, end < bandEnd ? end : bandEnd,
                       &backSurface, &TextLayer);
    }
}

int act_one_frame(ActOneState* state) {
    // A waiting key ends the act; it is left for the second act.
    if (pc_kbhit())
        return 0;

    // This frame's sync command: 15 ends the act, a known one is cleared.
    uint32_t sync = SyncCommand.load();
    if ((sync >> 4) == 15) {
        sync_compare_clear(sync);
        return 0;
    }
    if (act_one_command(state, sync))
        sync_compare_clear(sync);

    // The fade level moves by its step, held to 0..127.
    state->fade_level += state->fade_step;
    if (state->fade_level < 0)
        state->fade_level = 0;
    if (state->fade_level > LEVEL_TOP)
        state->fade_level = LEVEL_TOP;

    // Fresh material: the star at the previous centre, the logo, the noise.
    star_marker(state->centre_x, state->centre_y, STAR_COLOUR);
    logo_speckle_fill(LOGO_COLOUR, NOISE_COLOUR, NOISE_PERCENT);

    // This frame's centre, and the phase of the next from the music's clock.
    double phase = state->phase;
    state->centre_x = trunc_to_int(cos(phase) * ORBIT_RADIUS_X + ORBIT_X);
    state->centre_y = trunc_to_int(sin(phase) * ORBIT_RADIUS_Y + ORBIT_Y);
    state->phase = float(TickCounter.load() * PHASE_PER_TICK);

    // The current row into the TextLayer, glowed and dimmed; its level moves.
    // The TextLayer is a surface of its own, so this may come before the
    // frame's own steps.
    const TextRow* row = nullptr;
    if (state->text_shown) {
        row = &TextRowTable[state->text_row];
        prop_text_draw(row->x, row->y, row->text, &TextLayer, TEXT_COLOUR);
        glow_filter_rows(row->y - GLOW_ABOVE, row->y + GLOW_BELOW, &TextLayer);
        // The drawing and the glow write only the glowed rows.
        for (int y = row->y - GLOW_ABOVE; y < row->y + GLOW_BELOW; y++)
            if (y >= 0 && y < TEXT_LAYER_ROWS)
                state->text_black[y] = false;
        text_layer_dim(state, state->text_level);
        state->text_level += state->text_step;
        if (state->text_level > LEVEL_TOP)
            state->text_level = LEVEL_TOP;
        if (state->text_level < 0) {
            state->text_level = 0;
            state->text_shown = false;
        }
    }

    // Warp about the new centre, then soften twice; each row the glow is
    // done with is faded through the current ramp and gets its part of the
    // text band.
    field_warp(state->centre_x, state->centre_y);
    FrameFinish finish = {state->fade_kind, state->fade_level, state->text_shown ? row : nullptr};
    glow_filter_twice(&backSurface, finish_rows, &finish);

    // Onto the screen.
    present_frame(&backSurface);
    return 1;
}

const ActOneState* ActOneInPlay;

void act_one_run(void) {
    ActOneState state;
    act_one_begin(&state);
    ActOneInPlay = &state;
    while (act_one_frame(&state)) {
    }
    ActOneInPlay = nullptr;
}
