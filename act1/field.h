// field.h: the jittered displacement field that magnifies the frame about a
// moving centre, built once at load time and applied once per frame.
#pragma once

#include <cstdint>

// One sample point of the field, in field coordinates.
struct FieldEntry {
    uint16_t sourceX; // 0..639
    uint16_t sourceY; // 0..479
};

#define FIELD_WIDTH 640
#define FIELD_HEIGHT 480

// Entry at field column j, row i is element i * FIELD_WIDTH + j.
extern FieldEntry DisplacementField[FIELD_WIDTH * FIELD_HEIGHT];

// Fills the field about (centreX, centreY), drawing one random15 per entry.
void field_build(int centreX, int centreY);
// Averages each backSurface pixel with its field sample about the centre
// (0..320, 0..240), in place, sweeping each quadrant outward.
void field_warp(int centreX, int centreY);
