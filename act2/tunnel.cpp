// tunnel.cpp: the ray-cast tunnel grid, its texture mapping and the block
// renderer of the second act.
#include "act2/tunnel.h"

#include <cmath>
#include <cstddef>

#include "act2/vectors.h"
#include "platform/numbers.h"
#include "video/simd.h"

TunnelGrid ActTunnel;

// A texture that cannot be read (never loaded, no pixels, smaller than
// 256 x 256) is drawn from this one black row instead.
static const uint32_t BlankTexelRow[TUNNEL_TEXTURE_SIZE] = {};

void tunnel_set(TunnelGrid* grid, FRAMEBUFFER* texture, float radius) {
    grid->texture = texture;
    grid->radius = radius;
}

// The view rays: corner (column, row) looks along (RAY_FIRST_X + column x
// RAY_STEP_X, RAY_FIRST_Y + row x RAY_STEP_Y, RAY_DEPTH) before the camera
// turns it, each step added to the last and stored as a float.
#define RAY_FIRST_X -130.0f
#define RAY_FIRST_Y -100.0f
#define RAY_STEP_X 6.5
#define RAY_STEP_Y 6.6666665f
#define RAY_DEPTH 256.0f

// The texture scales of the mapping: texels per world unit along the axis
// and texels per half turn around it.
#define CYLINDER_DEPTH_SCALE 2.0
#define CYLINDER_ANGLE_SCALE 256.0
#define SPHERE_DEPTH_SCALE 8.0
#define SPHERE_ANGLE_SCALE 1024.0

// The cylinder's fog: half of t, held at 255.0 from t = 512 on.
static fixed_t cylinder_fog(float t) {
    float s = to_float(t / 2.0);
    if (s >= FOG_CYLINDER_HELD)
        s = FOG_LAST;
    return fixed_from_double(s);
}

// The sphere's fog: a quarter of t, or of 255 when t is above 256.
static fixed_t sphere_fog(float t) {
    float s = t;
    if (t > FOG_SPHERE_T)
        s = FOG_LAST;
    s = to_float(s / 4.0);
    return fixed_from_double(s);
}

// One ray, from the eye at p along d (turned by the camera): the corner's
// hit point and fog. `sphere` selects the sphere's quadratic (z counts) over
// the cylinder's, k is |p|^2 - radius^2 over the same coordinates. The larger
// root is taken. A ray with no usable root (A not positive, negative
// discriminant, a root behind the eye or not finite) ends at TUNNEL_FAR_T
// along its direction, or at the eye when that is not finite either, with the
// fog of TUNNEL_FAR_T.
static inline void cast_ray(GridCorner* corner, const Vector3& p, const Vector3& d, float k,
                            bool sphere) {
    const double dz2 = sphere ? product(d.z, d.z) : 0.0;
    const double pdz = sphere ? product(p.z, d.z) : 0.0;
    const float a = to_float(product(d.x, d.x) + product(d.y, d.y) + dz2);
    const float b = to_float(2.0 * (product(p.x, d.x) + product(p.y, d.y) + pdz));
    const double discriminant = product(b, b) - 4.0 * a * k;
    float t = TUNNEL_FAR_T;
    bool hit = false;
    if (a > 0.0f && discriminant >= 0.0) {
        t = to_float((std::sqrt(discriminant) - b) / (2.0 * a));
        hit = t >= 0.0f && std::isfinite(t);
        if (!hit)
            t = TUNNEL_FAR_T;
    }
    corner->hit_x = to_float(p.x + product(t, d.x));
    corner->hit_y = to_float(p.y + product(t, d.y));
    corner->hit_z = to_float(p.z + product(t, d.z));
    if (!hit && !(std::isfinite(corner->hit_x) && std::isfinite(corner->hit_y) &&
                  std::isfinite(corner->hit_z))) {
        corner->hit_x = p.x;
        corner->hit_y = p.y;
        corner->hit_z = p.z;
    }
    corner->fog = sphere ? sphere_fog(t) : cylinder_fog(t);
}

void tunnel_cast_ray(GridCorner* corner, const Vector3& p, const Vector3& d, float k, bool sphere) {
    cast_ray(corner, p, d, k, sphere);
}

// The view ray of corner (column, row), unit length, before the camera turns
// it: the ray tunnel_cast_plain steps to.
Vector3 tunnel_view_ray(int column, int row) {
    float vy = RAY_FIRST_Y;
    for (int r = 0; r < row; r++)
        vy = to_float(vy + RAY_STEP_Y);
    float vx = RAY_FIRST_X;
    for (int c = 0; c < column; c++)
        vx = to_float(vx + RAY_STEP_X);
    Vector3 direction = make_vector(vx, vy, RAY_DEPTH);
    vector_normalize(&direction);
    return direction;
}

static void tunnel_cast_plain(TunnelGrid* grid, const Camera* camera, bool sphere, float k) {
    const Vector3 p = camera->position;
    float vy = RAY_FIRST_Y;
    for (int row = 0; row < TUNNEL_ROWS; row++) {
        float vx = RAY_FIRST_X;
        for (int column = 0; column < TUNNEL_COLUMNS; column++) {
            Vector3 direction = make_vector(vx, vy, RAY_DEPTH);
            vector_normalize(&direction);
            Vector3 d;
            matrix_mul_vector(camera->basis, direction, &d);
            cast_ray(tunnel_corner(grid, column, row), p, d, k, sphere);
            vx = to_float(vx + RAY_STEP_X);
        }
        vy = to_float(vy + RAY_STEP_Y);
    }
}

static void tunnel_cast(TunnelGrid* grid, const Camera* camera, bool sphere) {
    const Vector3 p = camera->position;
    const double radius = grid->radius;
    const double pz2 = sphere ? product(p.z, p.z) : 0.0;
    const float k = to_float(product(p.x, p.x) + product(p.y, p.y) + pz2 - radius * radius);
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2) {
            tunnel_cast_avx2(grid, camera, sphere, k);
            return;
        }
    tunnel_cast_plain(grid, camera, sphere, k);
}

void tunnel_cast_cylinder(TunnelGrid* grid, const Camera* camera) {
    tunnel_cast(grid, camera, false);
}

void tunnel_cast_sphere(TunnelGrid* grid, const Camera* camera) {
    tunnel_cast(grid, camera, true);
}

// One corner's mapping: its lower half mirrored onto the upper, then
// depth = hit_z x depthScale and angle = (atan2 / pi + 1) x angleScale, both
// in 16.16 through trunc_to_int.
static inline void map_corner(GridCorner* corner, double depthScale, double angleScale) {
    if (corner->hit_y < 0.0f)
        corner->hit_y = -corner->hit_y;
    const float angle = to_float(std::atan2(double(corner->hit_y), double(corner->hit_x)));
    const float u = to_float(angle / MAP_PI + 1.0);
    corner->depth_coord = fixed_from_double(corner->hit_z * depthScale);
    corner->angle_coord = fixed_from_double(u * angleScale);
}

void tunnel_map_corner(GridCorner* corner, double depthScale, double angleScale) {
    map_corner(corner, depthScale, angleScale);
}

static void tunnel_map_plain(TunnelGrid* grid, double depthScale, double angleScale) {
    for (int row = 0; row < TUNNEL_ROWS; row++)
        for (int column = 0; column < TUNNEL_COLUMNS; column++)
            map_corner(tunnel_corner(grid, column, row), depthScale, angleScale);
}

static void tunnel_map(TunnelGrid* grid, double depthScale, double angleScale) {
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2) {
            tunnel_map_avx2(grid, depthScale, angleScale);
            return;
        }
    tunnel_map_plain(grid, depthScale, angleScale);
}

void tunnel_map_cylinder(TunnelGrid* grid) {
    tunnel_map(grid, CYLINDER_DEPTH_SCALE, CYLINDER_ANGLE_SCALE);
}

void tunnel_map_sphere(TunnelGrid* grid) {
    tunnel_map(grid, SPHERE_DEPTH_SCALE, SPHERE_ANGLE_SCALE);
}

// One-eighth of a 16.16 difference, truncated toward zero.
static fixed_t block_step(fixed_t delta) {
    return fixed_div(delta, TUNNEL_BLOCK * FRACUNIT);
}

// The texel rows of the grid's texture, or the blank row for each when the
// texture cannot be read whole.
static void texture_rows(const FRAMEBUFFER* texture, const uint32_t* rows[TUNNEL_TEXTURE_SIZE]) {
    const bool usable = texture != nullptr && texture->XRES >= TUNNEL_TEXTURE_SIZE &&
                        texture->YRES >= TUNNEL_TEXTURE_SIZE && texture->YRES <= MAX_SURFACE_ROWS;
    for (int i = 0; i < TUNNEL_TEXTURE_SIZE; i++) {
        const uint8_t* row = usable ? texture->rows[i] : nullptr;
        rows[i] = row != nullptr ? reinterpret_cast<const uint32_t*>(row) : BlankTexelRow;
    }
}

// Each colour byte of the texel less f, floored at 0; the top byte is 0.
static inline uint32_t shade(uint32_t texel, uint32_t f) {
    uint32_t r = (texel >> 16) & 255, g = (texel >> 8) & 255, b = texel & 255;
    r = r > f ? r - f : 0;
    g = g > f ? g - f : 0;
    b = b > f ? b - f : 0;
    return (r << 16) | (g << 8) | b;
}

static void draw_spans_plain(const Span* spans, int count, const uint32_t* const* texels) {
    for (int i = 0; i < count; i++) {
        const Span& s = spans[i];
        uint32_t* pixel = s.pixel;
        fixed_t depth = s.depth, angle = s.angle, fog = s.fog;
        for (int k = 0; k < TUNNEL_BLOCK; k++) {
            const uint32_t row = byte_of(angle);
            const uint32_t column = byte_of(depth);
            const uint32_t f = byte_of(fog);
            const uint32_t shaded = shade(texels[row][column], f);
            pixel[k] = ((pixel[k] >> 1) & 0x7F7F7F7F) + ((shaded >> 1) & 0x7F7F7F7F);
            depth = fixed_add(depth, s.stepDepth);
            angle = fixed_add(angle, s.stepAngle);
            fog = fixed_add(fog, s.stepFog);
        }
    }
}

// The pitch in words of texel rows that lie one pitch apart in memory, or 0
// when they do not (a blank or irregular texture goes through the row table).
static int texel_stride(const uint32_t* const* texels) {
    const ptrdiff_t stride = texels[1] - texels[0];
    if (stride < TUNNEL_TEXTURE_SIZE || stride > (1 << 20))
        return 0;
    for (int i = 2; i < TUNNEL_TEXTURE_SIZE; i++)
        if (texels[i] - texels[0] != stride * i)
            return 0;
    return int(stride);
}

void tunnel_draw(TunnelGrid* grid, FRAMEBUFFER* destination) {
    if (destination->data32 == nullptr || destination->XRES < TUNNEL_BLOCK * (TUNNEL_COLUMNS - 1) ||
        destination->YRES < TUNNEL_BLOCK * (TUNNEL_ROWS - 1))
        return;
    const uint32_t* texels[TUNNEL_TEXTURE_SIZE];
    texture_rows(grid->texture, texels);
    const int32_t width = destination->XRES;
    // The vector paths read the texels at one pitch.
    const SimdPath path = simd_path();
    const int stride = path == SIMD_PLAIN ? 0 : texel_stride(texels);
    if constexpr (SIMD_BUILT)
        if (stride != 0 && path == SIMD_AVX2) {
            draw_blocks_avx2(grid, destination, texels[0], stride);
            return;
        }
    // One row of blocks at a time: its spans are set up, then drawn.
    Span spans[(TUNNEL_COLUMNS - 1) * TUNNEL_BLOCK];
    for (int by = 0; by < TUNNEL_ROWS - 1; by++) {
        Span* span = spans;
        for (int bx = 0; bx < TUNNEL_COLUMNS - 1; bx++) {
            const GridCorner* tl = tunnel_corner(grid, bx, by);
            const GridCorner* tr = tunnel_corner(grid, bx + 1, by);
            const GridCorner* bl = tunnel_corner(grid, bx, by + 1);
            const GridCorner* br = tunnel_corner(grid, bx + 1, by + 1);
            const fixed_t leftStepDepth = block_step(fixed_sub(bl->depth_coord, tl->depth_coord));
            const fixed_t leftStepAngle = block_step(fixed_sub(bl->angle_coord, tl->angle_coord));
            const fixed_t leftStepFog = block_step(fixed_sub(bl->fog, tl->fog));
            const fixed_t rightStepDepth = block_step(fixed_sub(br->depth_coord, tr->depth_coord));
            const fixed_t rightStepAngle = block_step(fixed_sub(br->angle_coord, tr->angle_coord));
            const fixed_t rightStepFog = block_step(fixed_sub(br->fog, tr->fog));
            fixed_t leftDepth = tl->depth_coord, leftAngle = tl->angle_coord, leftFog = tl->fog;
            fixed_t rightDepth = tr->depth_coord, rightAngle = tr->angle_coord, rightFog = tr->fog;
            for (int j = 0; j < TUNNEL_BLOCK; j++, span++) {
                span->stepDepth = block_step(fixed_sub(rightDepth, leftDepth));
                span->stepAngle = block_step(fixed_sub(rightAngle, leftAngle));
                span->stepFog = block_step(fixed_sub(rightFog, leftFog));
                span->pixel = destination->data32 + ptrdiff_t(by * TUNNEL_BLOCK + j) * width +
                              bx * TUNNEL_BLOCK;
                span->depth = leftDepth;
                span->angle = leftAngle;
                span->fog = leftFog;
                leftDepth = fixed_add(leftDepth, leftStepDepth);
                leftAngle = fixed_add(leftAngle, leftStepAngle);
                leftFog = fixed_add(leftFog, leftStepFog);
                rightDepth = fixed_add(rightDepth, rightStepDepth);
                rightAngle = fixed_add(rightAngle, rightStepAngle);
                rightFog = fixed_add(rightFog, rightStepFog);
            }
        }
        const int count = int(span - spans);
        if constexpr (SIMD_BUILT)
            if (stride != 0 && path == SIMD_SSE2) {
                draw_spans_sse2(spans, count, texels[0], stride);
                continue;
            }
        draw_spans_plain(spans, count, texels);
    }
}
