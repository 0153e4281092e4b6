// dottext.cpp: the sprite-dot text writer of the second act: the glyph
// strip, the 80 x 16 bitmap of dots on show, the slanted grid the dots sit
// on, and the act's message.
#include "act2/dottext.h"

#include <cstdio>
#include <cstring>

#include "act2/particles.h"
#include "platform/numbers.h"
#include "platform/pc.h"

const char GLYPH_ORDER[GLYPH_COUNT + 1] =
    "abcdefghijklmnopqrstuvwxyz0123456789(){}[]!@# %^&*:+=-,.<>";
uint8_t GlyphStrip[GLYPH_STRIP_WIDTH * GLYPH_STRIP_HEIGHT];
uint8_t GlyphIndexTable[GLYPH_INDEX_CAPACITY];
int text_length;
int current_char;
int glyph_column;
uint8_t GlyphBuffer[GLYPH_SIZE * GLYPH_SIZE];
uint8_t TextBitmap[DOT_CELLS];
DotCell DotGrid[DOT_CELLS];

// Twelve of its characters (apostrophes, question marks and slashes) have no
// glyph and show as blank cells.
const char ActMessage[ACT_MESSAGE_LENGTH + 1] =
    "welcome to the second half of afterglow, the little show that runs on a machine that "
    "never was. sit back and let the tunnel carry you, there is no hurry, the music loops "
    "for as long as you care to watch. the arrow keys move the page in the dark panel up and "
    "down, one line at a time, read it at your own pace while these blue dots crawl along "
    "below. every dot is a tiny sprite added onto the picture, and every frame is blended "
    "over the last, which is why the letters leave soft trails like chalk on a wet board. "
    "when the drums hit, the screen flashes white and fades back - the music talking to the "
    "picture. and now the greetings [in no order] ... hello to the lantern collective, "
    "dave's basement, nine volt orchestra, copper moth, polar static, velvet raster & the "
    "midnight abacus crew, kilobyte koi, quiet harbour, the tape loop society, hollow sun, "
    "paper comet and glass turtle! thanks to all who still write tracker tunes at 3 in the "
    "morning, to pixel pushers everywhere and to you for watching. a few thoughts on the "
    "show. it was made for a 486 with a vesa card, 320 by 240 in 32 bits. the tunnel is cast "
    "with only 1271 rays and the rest is filled in between, the camera circles a sphere when "
    "the music says so, and the particles are 99 little suns. isn't it strange how a few "
    "numbers and a loop can feel like a place? maybe that's the trick. liked it? tell a "
    "friend. didn't? tell us why - we'll do better next time. no capitals were harmed in the "
    "making of this scroller, they simply don't exist here. that's all, the text starts "
    "again in a moment ... afterglow 1/2 out, w/ love, see you at the next party!         ";

void font_load_strip(void) {
    FILE* file = pc_fopen("courier.raw", "rb");
    if (!file)
        return;
    // A short file leaves the rest of the strip unlit; a longer one is read
    // only as far as the strip goes.
    const size_t got = fread(GlyphStrip, 1, sizeof GlyphStrip, file);
    (void)got;
    fclose(file);
}

// A dot's square reaches this far each way from its cell's centre.
#define DOT_HALF 5

void dot_grid_build(float p0x, float p0y, float p1x, float p1y, float p2x, float p2y, float p3x,
                    float p3y) {
    float left_x = p0x, left_y = p0y;
    float right_x = p1x, right_y = p1y;
    // The edges are split into DOT_ROWS steps, each row into DOT_COLUMNS.
    const float left_dx = to_float((double(p3x) - p0x) / DOT_ROWS);
    const float left_dy = to_float((double(p3y) - p0y) / DOT_ROWS);
    const float right_dx = to_float((double(p2x) - p1x) / DOT_ROWS);
    const float right_dy = to_float((double(p2y) - p1y) / DOT_ROWS);
    for (int r = 0; r < DOT_ROWS; r++) {
        const float step_x = to_float((double(right_x) - left_x) / DOT_COLUMNS);
        const float step_y = to_float((double(right_y) - left_y) / DOT_COLUMNS);
        float px = left_x, py = left_y;
        for (int col = 0; col < DOT_COLUMNS; col++) {
            DotCell* cell = &DotGrid[DOT_COLUMNS * r + col];
            cell->x = trunc_to_int(px);
            cell->y = trunc_to_int(py);
            cell->sprite = 0;
            cell->half = DOT_HALF;
            px = float_add(px, step_x);
            py = float_add(py, step_y);
        }
        left_x = float_add(left_x, left_dx);
        left_y = float_add(left_y, left_dy);
        right_x = float_add(right_x, right_dx);
        right_y = float_add(right_y, right_dy);
    }
}

void text_map_glyphs(const char* text) {
    text_length = 0;
    current_char = 0;
    // The table holds 10,000 characters: a longer text is cut there.
    for (int i = 0; text[i] != '\0' && i < GLYPH_INDEX_CAPACITY; i++) {
        const char* found = std::strchr(GLYPH_ORDER, text[i]);
        // A character without a glyph shows as a blank cell, never as another
        // character's glyph.
        GlyphIndexTable[i] = found ? uint8_t(found - GLYPH_ORDER) : GLYPH_BLANK;
        text_length++;
    }
    // An empty text feeds blank columns.
    if (text_length == 0)
        GlyphIndexTable[0] = GLYPH_BLANK;
}

void text_load_glyph(void) {
    const int g = GlyphIndexTable[current_char];
    for (int r = 0; r < GLYPH_SIZE; r++)
        std::memcpy(&GlyphBuffer[GLYPH_SIZE * r],
                    &GlyphStrip[GLYPH_STRIP_WIDTH * r + GLYPH_SIZE * g], GLYPH_SIZE);
}

void text_start(const char* text) {
    std::memset(TextBitmap, 0, sizeof TextBitmap);
    text_map_glyphs(text);
    glyph_column = 0;
    text_load_glyph();
}

void text_scroll_step(void) {
    for (int r = 0; r < DOT_ROWS; r++) {
        uint8_t* row = &TextBitmap[DOT_COLUMNS * r];
        std::memmove(row, row + 1, DOT_COLUMNS - 1);
        row[DOT_COLUMNS - 1] = GlyphBuffer[GLYPH_SIZE * r + glyph_column];
    }
    glyph_column++;
    if (glyph_column < GLYPH_SIZE)
        return;
    current_char++;
    // An empty text stays on its blank entry 0 instead of running on past
    // the end of the table.
    if (current_char >= text_length)
        current_char = 0;
    glyph_column = 0;
    text_load_glyph();
}

// The dots' sprite scaled to their size, kept for one pass over the cells.
static KeptSprite DotSprite;

void text_draw_dots(FRAMEBUFFER* destination) {
    DotSprite.source = nullptr; // the sprites may have changed since the last pass
    for (int k = 1; k < DOT_CELLS; k++) {
        if (!TextBitmap[k])
            continue;
        const DotCell* cell = &DotGrid[k];
        if (cell->x < 0 || cell->x > BLIT_FRAME_WIDTH - 1 || cell->y < 0 ||
            cell->y > BLIT_FRAME_HEIGHT - 1)
            continue;
        sprite_blit_add_kept(&SpriteSet[cell->sprite], cell->x - cell->half, cell->y - cell->half,
                             cell->x + cell->half, cell->y + cell->half, destination, &DotSprite);
    }
}
