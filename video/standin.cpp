// standin.cpp: empty stand-ins for the video functions not yet written.
// Each goes as its real one is written.
#include "video/glow.h"
#include "video/present.h"
#include "video/surface.h"

FRAMEBUFFER backSurface;
FRAMEBUFFER screenSurface;
int checkerPhase = 1;
void surface_init(FRAMEBUFFER*, void*, int, int, int, int) {}
int surface_alloc(int, int, FRAMEBUFFER*) {
    return 0;
}
void surface_clear(FRAMEBUFFER*) {}
void raw_image_load(const char*, FRAMEBUFFER*) {}
void present_frame(FRAMEBUFFER*) {}
void glow_filter(FRAMEBUFFER*) {}
void glow_filter_rows(int, int, FRAMEBUFFER*) {}
