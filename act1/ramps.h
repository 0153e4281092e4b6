// ramps.h: the fades toward black and white, and the saturating text band.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define RAMP_LEVELS 128

extern uint8_t BlackRamp[256 * RAMP_LEVELS]; // [v * 128 + level] = (v * level) >> 7
extern uint8_t
    WhiteRamp[256 * RAMP_LEVELS]; // [v * 128 + level] = 255 - (((255 - v) * (127 - level)) >> 7)

// Fills both ramp tables.
void ramps_build(void);
// Bytes 0..2 of each source pixel through the BlackRamp at level (0..127) into
// the destination; byte 3 of the destination is left alone.
void ramp_black_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination);
// The same through the WhiteRamp.
void ramp_white_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination);
// The same in place over rows first..end-1 of a surface whose rows lie one
// after another in memory.
void ramp_black_apply_rows(int first, int end, FRAMEBUFFER* surface, int level);
void ramp_white_apply_rows(int first, int end, FRAMEBUFFER* surface, int level);
// Adds every byte of the layer's rows first..end-1 onto the destination's,
// saturating at 255, the top byte included.
void layer_add_rows(int first, int end, FRAMEBUFFER* destination, FRAMEBUFFER* layer);
