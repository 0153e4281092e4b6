// tunnel.h: the second act's tunnel: a 41 x 31 grid of view rays cast from
// the act's camera against a cylinder or a sphere, turned into texture
// coordinates and filled in 8 x 8 blocks by 16.16 interpolation.
#pragma once

#include <cstdint>

#include "act2/fixed.h"
#include "act2/math3d.h"
#include "video/surface.h"

#define TUNNEL_COLUMNS 41      // corner columns 0..40, screen x = 8 x column
#define TUNNEL_ROWS 31         // corner rows 0..30, screen y = 8 x row
#define TUNNEL_COLUMN_SLOTS 32 // room per column; rows 0..30 are written
#define TUNNEL_BLOCK 8         // block side in pixels
#define TUNNEL_TEXTURE_SIZE 256
#define TUNNEL_FAR_T 512.0f // ray parameter a corner gets when its ray cannot be intersected

struct GridCorner {
    float hit_x;         // world x of the point the ray hits
    float hit_y;         // world y of the hit; made non-negative by the mapping
    float hit_z;         // world z of the hit
    fixed_t depth_coord; // texture column coordinate, along the z axis
    fixed_t angle_coord; // texture row coordinate, around the axis
    fixed_t fog;         // darkening, 0 to just under 256.0
};

struct TunnelGrid {
    FRAMEBUFFER* texture; // 256 x 256 texture the blocks are drawn from
    float radius;         // of the cylinder or the sphere, world units
    GridCorner corners[TUNNEL_COLUMNS * TUNNEL_COLUMN_SLOTS]; // [column * 32 + row]
};

extern TunnelGrid ActTunnel; // the second act's one tunnel

// The corner of column (0..40) and row (0..30), stored column by column.
inline GridCorner* tunnel_corner(TunnelGrid* grid, int column, int row) {
    return &grid->corners[column * TUNNEL_COLUMN_SLOTS + row];
}

// Stores texture and radius; nothing else changes.
void tunnel_set(TunnelGrid* grid, FRAMEBUFFER* texture, float radius);
// Hit points and fog of all corners for the cylinder x^2 + y^2 = radius^2;
// a ray that cannot be intersected ends TUNNEL_FAR_T along its direction.
void tunnel_cast_cylinder(TunnelGrid* grid, const Camera* camera);
// The same for the sphere x^2 + y^2 + z^2 = radius^2.
void tunnel_cast_sphere(TunnelGrid* grid, const Camera* camera);
// Texture coordinates of all corners at the cylinder scales; hit_y made non-negative.
void tunnel_map_cylinder(TunnelGrid* grid);
// The same at the sphere scales.
void tunnel_map_sphere(TunnelGrid* grid);
// Paints the 40 x 30 blocks half-and-half over the destination's top-left
// 320 x 240; draws nothing on a smaller destination, texels of a missing or
// smaller texture read as black.
void tunnel_draw(TunnelGrid* grid, FRAMEBUFFER* destination);
