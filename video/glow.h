// glow.h: the in-place softening filter of 32-bit surfaces.
#pragma once

#include "video/surface.h"

void glow_filter(FRAMEBUFFER* surface);                          // rows 1 .. YRES-2
void glow_filter_rows(int first, int end, FRAMEBUFFER* surface); // rows first .. end-1

// Rows first .. end-1 of the surface are final; called in order, each row once.
typedef void (*GlowRowsDone)(int first, int end, void* context);
// glow_filter twice over, the same bytes, handing each row to `done` (with
// `context`) as soon as neither pass reads it any more, which may then
// rewrite the rows it is given.
void glow_filter_twice(FRAMEBUFFER* surface, GlowRowsDone done, void* context);
