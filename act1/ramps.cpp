// ramps.cpp: the black and white colour ramps, the fades through them and
// the saturating addition of a text band onto the frame.
#include "act1/ramps.h"

uint8_t BlackRamp[256 * RAMP_LEVELS];
uint8_t WhiteRamp[256 * RAMP_LEVELS];

void ramps_build(void) {
    for (int v = 0; v < 256; v++) {
        for (int k = 0; k < RAMP_LEVELS; k++) {
            BlackRamp[v * RAMP_LEVELS + k] = uint8_t((k * v) >> 7);
            WhiteRamp[v * RAMP_LEVELS + 127 - k] = uint8_t(255 - ((k * (255 - v)) >> 7));
        }
    }
}

// Maps bytes 0..2 of each of the source's XRES x YRES pixels through ramp at
// level into the destination, in memory order; byte 3 of the destination is
// not written.
static void ramp_apply(const uint8_t* ramp, FRAMEBUFFER* source, int level,
                       FRAMEBUFFER* destination) {
    // The level's column of the ramp, gathered into 256 adjacent bytes.
    uint8_t column[256];
    for (int v = 0; v < 256; v++)
        column[v] = ramp[v * RAMP_LEVELS + level];
    const uint8_t* from = source->data8;
    uint8_t* to = destination->data8;
    int pixels = source->XRES * source->YRES;
    for (int i = 0; i < pixels; i++) {
        to[0] = column[from[0]];
        to[1] = column[from[1]];
        to[2] = column[from[2]];
        from += 4;
        to += 4;
    }
}

void ramp_black_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(BlackRamp, source, level, destination);
}

void ramp_white_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(WhiteRamp, source, level, destination);
}

void layer_add_rows(int first, int end, FRAMEBUFFER* destination, FRAMEBUFFER* layer) {
    int bytes = destination->XRES * 4;
    for (int y = first; y < end; y++) {
        uint8_t* to = destination->rows[y];
        const uint8_t* from = layer->rows[y];
        for (int i = 0; i < bytes; i++) {
            int sum = to[i] + from[i];
            to[i] = uint8_t(sum > 255 ? 255 : sum);
        }
    }
}
