// vectors.h: the vector paths of the second act, in the *_sse2.cpp and
// *_avx2.cpp files beside the plain ones, and what they share with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "act2/fixed.h"
#include "act2/math3d.h"
#include "act2/pages.h"
#include "act2/tunnel.h"
#include "video/simd.h"
#include "video/surface.h"

// pages_avx2.cpp: layer_add over count bytes, 32 at a time; gives the bytes
// done.
size_t layer_add_avx2(uint8_t* d, const uint8_t* s, size_t count);
// pages_avx2.cpp: panel_layer_add in one pass, when both surfaces are the
// same size and the panel lies inside them; false (nothing done) otherwise.
bool panel_layer_add_avx2(int x0, int y0, int x1, int y1, FRAMEBUFFER* destination, uint32_t colour,
                          const FRAMEBUFFER* source, const LitBounds* lit);

// particles_avx2.cpp: one row of the stepping blit from column x (source
// position u) toward end_x, eight pixels at a time; gives the column reached.
int blit_row_avx2(const uint32_t* src, uint32_t* dst, int x, int end_x, int64_t u, int64_t step);
// particles_sse2.cpp, particles_avx2.cpp: the blit from the kept texels
// (`texels` the first row's, rows `columns` apart) onto rows first_y ..
// end_y-1 of the destination, `count` pixels from column first_x.
void blit_kept_sse2(const uint32_t* texels, int columns, FRAMEBUFFER* destination, int first_y,
                    int end_y, int first_x, int count);
void blit_kept_avx2(const uint32_t* texels, int columns, FRAMEBUFFER* destination, int first_y,
                    int end_y, int first_x, int count);

// The tunnel's fog, 255.0 at its darkest: the cylinder's is t / 2, held at
// FOG_LAST once it reaches FOG_CYLINDER_HELD; the sphere's is t / 4, with a t
// above FOG_SPHERE_T taken as FOG_LAST.
#define FOG_LAST 255.0f
#define FOG_CYLINDER_HELD 256.0f
#define FOG_SPHERE_T 256.0f
// The pi of the tunnel's mapping.
#define MAP_PI 3.141592653589

// tunnel.cpp, the plain path's pieces: one corner's ray cast from the eye at
// p along d (turned, cast_ray), one corner's mapping (map_corner), and the
// view ray of a corner.
void tunnel_cast_ray(GridCorner* corner, const Vector3& p, const Vector3& d, float k, bool sphere);
void tunnel_map_corner(GridCorner* corner, double depthScale, double angleScale);
Vector3 tunnel_view_ray(int column, int row);

// The view rays the AVX2 cast turns four at a time, and the last column's.
#define RAY_GROUPS (TUNNEL_COLUMNS / 4)
struct ViewRays {
    float x[TUNNEL_ROWS][RAY_GROUPS * 4], y[TUNNEL_ROWS][RAY_GROUPS * 4],
        z[TUNNEL_ROWS][RAY_GROUPS * 4];
    Vector3 last[TUNNEL_ROWS]; // of the last column
};
// tunnel_sse2.cpp: the table, worked out at the first call.
const ViewRays* tunnel_view_rays(void);
// tunnel_avx2.cpp: the cast and the mapping of every corner.
void tunnel_cast_avx2(TunnelGrid* grid, const Camera* camera, bool sphere, float k);
void tunnel_map_avx2(TunnelGrid* grid, double depthScale, double angleScale);

// The integer part of a 16.16 value modulo 256: a texel row or column, or a
// fog level.
inline uint32_t byte_of(fixed_t value) {
    return static_cast<uint32_t>(fixed_to_int(value)) & 255;
}

// One row of a block: eight pixels from the start values on, each advanced
// by its step after every pixel.
struct Span {
    uint32_t* pixel;
    fixed_t depth, angle, fog;
    fixed_t stepDepth, stepAngle, stepFog;
};

// tunnel_sse2.cpp: rows of blocks as spans, the texels at one pitch
// (`stride` words apart).
void draw_spans_sse2(const Span* spans, int count, const uint32_t* texture, int stride);
// tunnel_avx2.cpp: the whole block fill, the texels at one pitch.
void draw_blocks_avx2(TunnelGrid* grid, FRAMEBUFFER* destination, const uint32_t* texture,
                      int stride);
