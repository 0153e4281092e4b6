// tunnel.cpp: the ray-cast tunnel grid, its texture mapping and the block
// renderer of the second act.
#include "act2/tunnel.h"

#include <cmath>
#if defined(__SSE2__) && !defined(AFTERGLOW_SCALAR_TUNNEL)
#include <emmintrin.h>
#endif

#include "platform/numbers.h"

TunnelGrid ActTunnel;

// A texture that cannot be read (never loaded, no pixels, smaller than
// 256 x 256) is drawn from this one black row instead.
static const uint32_t BlankTexelRow[TUNNEL_TEXTURE_SIZE] = {};

void tunnel_set(TunnelGrid* grid, FRAMEBUFFER* texture, float radius) {
    grid->texture = texture;
    grid->radius = radius;
}

// The cylinder's fog: half of t, held at 255.0 from t = 512 on.
static fixed_t cylinder_fog(float t) {
    float s = static_cast<float>(t / 2.0);
    if (s >= 256.0f)
        s = 255.0f;
    return trunc_to_int(static_cast<double>(s) * 65536.0);
}

// The sphere's fog: a quarter of t, or of 255 when t is above 256.
static fixed_t sphere_fog(float t) {
    float s = t;
    if (t > 256.0f)
        s = 255.0f;
    s = static_cast<float>(s / 4.0);
    return trunc_to_int(static_cast<double>(s) * 65536.0);
}

// Casts all 41 x 31 rays; `sphere` selects the sphere's quadratic (z counts)
// over the cylinder's. The larger root is taken. A ray with no usable root
// (A not positive, negative discriminant, a root behind the eye or not
// finite) ends at TUNNEL_FAR_T along its direction, or at the eye when that
// is not finite either, with the fog of TUNNEL_FAR_T.
static void tunnel_cast(TunnelGrid* grid, const Camera* camera, bool sphere) {
    const Vector3 p = camera->position;
    const double radius = grid->radius;
    const double pz2 = sphere ? static_cast<double>(p.z) * p.z : 0.0;
    const float k = static_cast<float>(static_cast<double>(p.x) * p.x +
                                       static_cast<double>(p.y) * p.y + pz2 - radius * radius);
    float vy = -100.0f;
    for (int row = 0; row < TUNNEL_ROWS; row++) {
        float vx = -130.0f;
        for (int column = 0; column < TUNNEL_COLUMNS; column++) {
            Vector3 direction = make_vector(vx, vy, 256.0f);
            vector_normalize(&direction);
            Vector3 d;
            matrix_mul_vector(camera->basis, direction, &d);
            const double dz2 = sphere ? static_cast<double>(d.z) * d.z : 0.0;
            const double pdz = sphere ? static_cast<double>(p.z) * d.z : 0.0;
            const float a = static_cast<float>(static_cast<double>(d.x) * d.x +
                                               static_cast<double>(d.y) * d.y + dz2);
            const float b = static_cast<float>(
                2.0 * (static_cast<double>(p.x) * d.x + static_cast<double>(p.y) * d.y + pdz));
            const double discriminant = static_cast<double>(b) * b - 4.0 * a * k;
            float t = TUNNEL_FAR_T;
            bool hit = false;
            if (a > 0.0f && discriminant >= 0.0) {
                t = static_cast<float>((std::sqrt(discriminant) - b) / (2.0 * a));
                hit = t >= 0.0f && std::isfinite(t);
                if (!hit)
                    t = TUNNEL_FAR_T;
            }
            GridCorner* corner = tunnel_corner(grid, column, row);
            corner->hit_x = static_cast<float>(p.x + static_cast<double>(t) * d.x);
            corner->hit_y = static_cast<float>(p.y + static_cast<double>(t) * d.y);
            corner->hit_z = static_cast<float>(p.z + static_cast<double>(t) * d.z);
            if (!hit && !(std::isfinite(corner->hit_x) && std::isfinite(corner->hit_y) &&
                          std::isfinite(corner->hit_z))) {
                corner->hit_x = p.x;
                corner->hit_y = p.y;
                corner->hit_z = p.z;
            }
            corner->fog = sphere ? sphere_fog(t) : cylinder_fog(t);
            vx = static_cast<float>(vx + 6.5);
        }
        vy = static_cast<float>(vy + 6.6666665f);
    }
}

void tunnel_cast_cylinder(TunnelGrid* grid, const Camera* camera) {
    tunnel_cast(grid, camera, false);
}

void tunnel_cast_sphere(TunnelGrid* grid, const Camera* camera) {
    tunnel_cast(grid, camera, true);
}

// Mirrors the lower half onto the upper, then depth = hit_z x depthScale and
// angle = (atan2 / pi + 1) x angleScale, both in 16.16 through trunc_to_int.
static void tunnel_map(TunnelGrid* grid, double depthScale, double angleScale) {
    for (int row = 0; row < TUNNEL_ROWS; row++) {
        for (int column = 0; column < TUNNEL_COLUMNS; column++) {
            GridCorner* corner = tunnel_corner(grid, column, row);
            if (corner->hit_y < 0.0f)
                corner->hit_y = -corner->hit_y;
            const float angle = static_cast<float>(
                std::atan2(static_cast<double>(corner->hit_y), static_cast<double>(corner->hit_x)));
            const float u = static_cast<float>(angle / 3.141592653589 + 1.0);
            corner->depth_coord =
                trunc_to_int(static_cast<double>(corner->hit_z) * depthScale * 65536.0);
            corner->angle_coord = trunc_to_int(static_cast<double>(u) * angleScale * 65536.0);
        }
    }
}

void tunnel_map_cylinder(TunnelGrid* grid) {
    tunnel_map(grid, 2.0, 256.0);
}

void tunnel_map_sphere(TunnelGrid* grid) {
    tunnel_map(grid, 8.0, 256.0 * 4.0);
}

// One-eighth of a 16.16 difference, truncated toward zero.
static fixed_t block_step(fixed_t delta) {
    return fixed_div(delta, 8 * FRACUNIT);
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
[[maybe_unused]] static inline uint32_t shade(uint32_t texel, uint32_t f) {
    uint32_t r = (texel >> 16) & 255, g = (texel >> 8) & 255, b = texel & 255;
    r = r > f ? r - f : 0;
    g = g > f ? g - f : 0;
    b = b > f ? b - f : 0;
    return (r << 16) | (g << 8) | b;
}

// One row of a block: eight pixels from the current values on, each
// advanced by its span step after every pixel.
static inline void draw_span(uint32_t* pixel, const uint32_t* const* texels, fixed_t depth,
                             fixed_t angle, fixed_t fog, fixed_t spanDepth, fixed_t spanAngle,
                             fixed_t spanFog) {
#if defined(__SSE2__) && !defined(AFTERGLOW_SCALAR_TUNNEL)
    // The same bytes four pixels at a time: the texels and their fog levels
    // are gathered first, then shaded with a saturating byte subtraction and
    // blended. The shaded top byte is cleared, as shade() does.
    alignas(16) uint32_t texel[TUNNEL_BLOCK];
    alignas(16) uint32_t level[TUNNEL_BLOCK];
    for (int k = 0; k < TUNNEL_BLOCK; k++) {
        const uint32_t row = static_cast<uint32_t>(angle >> 16) & 255;
        const uint32_t column = static_cast<uint32_t>(depth >> 16) & 255;
        texel[k] = texels[row][column];
        level[k] = (static_cast<uint32_t>(fog >> 16) & 255) * 0x00010101u;
        depth = fixed_add(depth, spanDepth);
        angle = fixed_add(angle, spanAngle);
        fog = fixed_add(fog, spanFog);
    }
    const __m128i half = _mm_set1_epi32(0x7F7F7F7F);
    const __m128i halfColour = _mm_set1_epi32(0x007F7F7F);
    for (int k = 0; k < TUNNEL_BLOCK; k += 4) {
        const __m128i shaded =
            _mm_subs_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(texel + k)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(level + k)));
        __m128i* target = reinterpret_cast<__m128i*>(pixel + k);
        const __m128i old = _mm_loadu_si128(target);
        _mm_storeu_si128(target,
                         _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(old, 1), half),
                                       _mm_and_si128(_mm_srli_epi32(shaded, 1), halfColour)));
    }
#else
    for (int k = 0; k < TUNNEL_BLOCK; k++) {
        const uint32_t row = static_cast<uint32_t>(angle >> 16) & 255;
        const uint32_t column = static_cast<uint32_t>(depth >> 16) & 255;
        const uint32_t f = static_cast<uint32_t>(fog >> 16) & 255;
        const uint32_t shaded = shade(texels[row][column], f);
        pixel[k] = ((pixel[k] >> 1) & 0x7F7F7F7F) + ((shaded >> 1) & 0x7F7F7F7F);
        depth = fixed_add(depth, spanDepth);
        angle = fixed_add(angle, spanAngle);
        fog = fixed_add(fog, spanFog);
    }
#endif
}

void tunnel_draw(TunnelGrid* grid, FRAMEBUFFER* destination) {
    if (destination->data32 == nullptr || destination->XRES < 320 || destination->YRES < 240)
        return;
    const uint32_t* texels[TUNNEL_TEXTURE_SIZE];
    texture_rows(grid->texture, texels);
    const int32_t width = destination->XRES;
    for (int by = 0; by < TUNNEL_ROWS - 1; by++) {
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
            for (int j = 0; j < TUNNEL_BLOCK; j++) {
                const fixed_t spanDepth = block_step(fixed_sub(rightDepth, leftDepth));
                const fixed_t spanAngle = block_step(fixed_sub(rightAngle, leftAngle));
                const fixed_t spanFog = block_step(fixed_sub(rightFog, leftFog));
                uint32_t* pixel = destination->data32 +
                                  static_cast<int64_t>(by * TUNNEL_BLOCK + j) * width +
                                  bx * TUNNEL_BLOCK;
                draw_span(pixel, texels, leftDepth, leftAngle, leftFog, spanDepth, spanAngle,
                          spanFog);
                leftDepth = fixed_add(leftDepth, leftStepDepth);
                leftAngle = fixed_add(leftAngle, leftStepAngle);
                leftFog = fixed_add(leftFog, leftStepFog);
                rightDepth = fixed_add(rightDepth, rightStepDepth);
                rightAngle = fixed_add(rightAngle, rightStepAngle);
                rightFog = fixed_add(rightFog, rightStepFog);
            }
        }
    }
}
