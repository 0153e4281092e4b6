// field.h: the jittered displacement field that magnifies the frame.
#pragma once

#include <cstdint>

struct FieldEntry {
    uint16_t sourceX;
    uint16_t sourceY;
};

#define FIELD_WIDTH 640
#define FIELD_HEIGHT 480

extern FieldEntry DisplacementField[FIELD_WIDTH * FIELD_HEIGHT];

void field_build(int centreX, int centreY);
void field_warp(int centreX, int centreY); // rewrites the backSurface in place
