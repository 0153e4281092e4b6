// glow.h: the in-place softening filter of 32-bit surfaces.
#pragma once

#include "video/surface.h"

void glow_filter(FRAMEBUFFER* surface);                          // rows 1 .. YRES-2
void glow_filter_rows(int first, int end, FRAMEBUFFER* surface); // rows first .. end-1
