// display.h: setting the chosen mode with its 3-3-2 palette, and the return
// to the 80 x 25 text mode at the end.
#pragma once

#include <cstdint>

#include "video/vesa.h"

extern uint8_t palette332[256 * 3]; // red, green, blue of each index, 0..63

void enter_display_mode(const VIDMODE* mode); // sets the mode and lays the screenSurface over it
void restore_text_mode(const VIDMODE* mode);  // text mode 3; releases a VESA mode's mapping
void build_palette_332(void);                 // fills palette332
void upload_palette(const uint8_t* table);    // 768 bytes into the DAC from index 0
