// present.h: writes a 320 x 240 frame into the screen in its pixel format.
#pragma once

#include "video/surface.h"

extern int checkerPhase; // 0 or 1; the doubled path's checkerboard phase, 1 at start

void present_frame(FRAMEBUFFER* source);
