// particles.h: the coloured sprites of the second act, the particle field
// that drifts through the cylinder in front of the camera, and the scaled
// additive sprite blit the particles and the dot-matrix letters share.
#pragma once

#include <cstdint>

#include "act2/math3d.h"
#include "video/surface.h"

#define SPRITE_COUNT 5 // blue, red, yellow, green, white
#define SPRITE_SIZE 64 // every sprite is 64 x 64 pixels
#define PARTICLE_COUNT 100

// Blit clipping bounds: the fixed frame size, whatever the destination's size.
#define BLIT_FRAME_WIDTH 320
#define BLIT_FRAME_HEIGHT 240

struct Particle {
    Vector3 position; // world position
    Vector3 view;     // camera-space position, written by particles_transform
    float screen_x;   // projected centre, pixels from the left
    float screen_y;   // projected centre, pixels from the top
    float radius;     // half the side of the drawn square, in pixels
    float scale;      // size factor: radius = 64 x scale / distance from the eye
    int32_t visible;  // 1 when the last projection succeeded, else 0
    int32_t sprite;   // index into SpriteSet, 0 to 4
};

// "blue.raw", "red.raw", "yellow.raw", "green.raw", "white.raw". A sprite
// whose file is missing or short is black where the file gave nothing, so it
// adds nothing; one whose pixels could not be allocated stays empty (XRES 0)
// and draws nothing.
extern FRAMEBUFFER SpriteSet[SPRITE_COUNT];
// Record 0 is seeded and transformed but never moved or drawn.
extern Particle ParticleField[PARTICLE_COUNT];

// Loads the five sprites, then seeds all 100 particles with four random15
// draws each (x, y, sprite, scale, in that order).
void particles_seed(void);
// position.z += dz for records 1 to 99.
void particles_move(float dz);
// Inverts the camera basis into the persistent inverse (kept as it is left on
// failure), then transforms and projects all 100 records.
void particles_transform(const Camera* camera);
// Blits every visible particle of records 1 to 99 onto destination.
void particles_draw(FRAMEBUFFER* destination);
// Adds source, scaled to columns x0..x1-1 and rows y0..y1-1 (corners swapped
// into order first), onto destination with per-byte saturation, clipped to
// the 320 x 240 frame; the top byte of each written pixel is 0.
void sprite_blit_add(const FRAMEBUFFER* source, int x0, int y0, int x1, int y1,
                     FRAMEBUFFER* destination);

// A sprite scaled once to one rectangle's size, for a pass that draws the
// same sprite at the same size many times: the texels the blit picks for
// each column and row, colour bytes only. source nullptr: none kept. The
// sprite's pixels must not change while it is kept.
#define KEPT_SPRITE_SIDE 64 // the most columns and rows kept
struct KeptSprite {
    const FRAMEBUFFER* source;
    int64_t span_x, span_y; // x1 - x0 + 1 and y1 - y0 + 1 of the rectangle
    int32_t columns, rows;  // span_x - 1 and span_y - 1
    uint32_t texels[KEPT_SPRITE_SIDE * KEPT_SPRITE_SIDE];
};
// The same pixels as sprite_blit_add, the texels read from kept, which is
// scaled anew first when it holds another sprite or size. A rectangle of
// more than KEPT_SPRITE_SIDE columns or rows goes through sprite_blit_add.
void sprite_blit_add_kept(const FRAMEBUFFER* source, int x0, int y0, int x1, int y1,
                          FRAMEBUFFER* destination, KeptSprite* kept);
