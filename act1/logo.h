// logo.h: the logo mask and the painters of the opening act.
#pragma once

#include <cstdint>

extern uint8_t LogoMask[320 * 240];

void logo_load(void);
void logo_paint(uint32_t colour);
void speckle_fill(uint32_t colour, int percentage);
void marker_block(int x, int y, uint32_t colour);
void star_marker(int x, int y, uint32_t colour);
