// ramps.h: the fades toward black and white, and the saturating text band.
#pragma once

#include <cstdint>

#include "video/surface.h"

extern uint8_t BlackRamp[256 * 128]; // [v * 128 + level] = (v * level) >> 7
extern uint8_t WhiteRamp[256 * 128]; // [v * 128 + level] = 255 - (((255 - v) * (127 - level)) >> 7)

void ramps_build(void);
void ramp_black_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination);
void ramp_white_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination);
void layer_add_rows(int first, int end, FRAMEBUFFER* destination, FRAMEBUFFER* layer);
