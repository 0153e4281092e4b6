// dottext.h: the long message of the second act, scrolling across the lower
// part of the frame in 16 x 16 dot-matrix letters whose every lit dot is a
// small additive sprite on a slanted grid.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define GLYPH_STRIP_WIDTH 928 // 58 glyphs of 16 x 16 dots side by side
#define GLYPH_STRIP_HEIGHT 16
#define GLYPH_COUNT 58
#define GLYPH_SIZE 16
#define GLYPH_BLANK 45             // the space: what a character outside GLYPH_ORDER shows
#define GLYPH_INDEX_CAPACITY 10000 // longest text; characters beyond it are dropped
#define DOT_COLUMNS 80             // dot columns of the TextBitmap
#define DOT_ROWS 16                // dot rows of the TextBitmap
#define DOT_CELLS (DOT_COLUMNS * DOT_ROWS)
#define ACT_MESSAGE_LENGTH 1622

struct DotCell {
    int32_t x;      // screen x of the dot's centre
    int32_t y;      // screen y of the dot's centre
    int32_t sprite; // index into SpriteSet
    int32_t half;   // half the side of the dot's square, in pixels
};

// Glyph g shows character g of this string; no capital letters.
extern const char GLYPH_ORDER[GLYPH_COUNT + 1];
// "courier.raw": row r of the strip is bytes 928 r .. 928 r + 927; not 0 = lit.
extern uint8_t GlyphStrip[GLYPH_STRIP_WIDTH * GLYPH_STRIP_HEIGHT];
// Entry i: glyph index of character i of the current text.
extern uint8_t GlyphIndexTable[GLYPH_INDEX_CAPACITY];

// The writer state.
extern int text_length;  // characters of the current text, 0 to 10,000
extern int current_char; // character being fed, 0 to text_length - 1
extern int glyph_column; // next column of the current glyph to feed, 0 to 15
extern uint8_t GlyphBuffer[GLYPH_SIZE * GLYPH_SIZE]; // current glyph, row r at 16 r
extern uint8_t TextBitmap[DOT_CELLS];                // dot (r, col) at 80 r + col

// Cell 80 r + col belongs to dot (r, col).
extern DotCell DotGrid[DOT_CELLS];

// The second act's message: one line of 1,622 characters.
extern const char ActMessage[ACT_MESSAGE_LENGTH + 1];

// Reads up to 14,848 bytes of "courier.raw" into the GlyphStrip; a missing
// file leaves the strip as it was.
void font_load_strip(void);
// Fills the DotGrid between top-left p0, top-right p1, bottom-right p2 and
// bottom-left p3 (the right and bottom corners one column and row beyond).
void dot_grid_build(float p0x, float p0y, float p1x, float p1y, float p2x, float p2y, float p3x,
                    float p3y);
// Empties the TextBitmap and makes text current from its first character.
void text_start(const char* text);
// Scrolls the TextBitmap one dot column left and feeds one new column.
void text_scroll_step(void);
// Draws every lit dot but dot 0 whose cell centre lies on the frame.
void text_draw_dots(FRAMEBUFFER* destination);
// Maps text into the GlyphIndexTable (at most 10,000 characters; one outside
// GLYPH_ORDER maps to the blank glyph) and restarts the writer at character 0.
void text_map_glyphs(const char* text);
// Copies the current character's glyph from the GlyphStrip to the GlyphBuffer.
void text_load_glyph(void);
