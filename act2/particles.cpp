// particles.cpp: the sprite set, the particle field and the scaled additive
// sprite blit of the second act.
#include "act2/particles.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "act2/fixed.h"
#include "act2/vectors.h"
#include "platform/numbers.h"
#include "platform/random15.h"
#include "video/simd.h"

FRAMEBUFFER SpriteSet[SPRITE_COUNT];
Particle ParticleField[PARTICLE_COUNT];

static const char* const SpriteFiles[SPRITE_COUNT] = {"blue.raw", "red.raw", "yellow.raw",
                                                      "green.raw", "white.raw"};

// The seeding of a particle: x and y in PARTICLE_SPREAD / 2 - (0..SPREAD-1),
// PARTICLE_GAP apart along z, a scale of PARTICLE_SCALE_MIN + (0..RANGE-1).
#define PARTICLE_SPREAD 100
#define PARTICLE_GAP 40
#define PARTICLE_SCALE_MIN 50
#define PARTICLE_SCALE_RANGE 50
// A particle's radius is its scale x SPRITE_SIZE over its distance.
#define PARTICLE_RADIUS_FACTOR 64.0

// The inverse of the camera basis, kept from call to call (all zero before
// the first): a failed inversion leaves most of it as the last one left it.
static Matrix3 ParticleInverse;

void particles_seed(void) {
    for (int index = 0; index < SPRITE_COUNT; index++) {
        FRAMEBUFFER* sprite = &SpriteSet[index];
        // A sprite without pixel memory keeps XRES 0 and is never drawn; one
        // whose file is missing or short is black where the file gave nothing.
        if (surface_alloc(SPRITE_SIZE, SPRITE_SIZE, sprite)) {
            surface_clear(sprite);
            raw_image_load(SpriteFiles[index], sprite);
        }
    }
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        Particle* p = &ParticleField[i];
        p->position.x = float(PARTICLE_SPREAD / 2 - random15() % PARTICLE_SPREAD);
        p->position.y = float(PARTICLE_SPREAD / 2 - random15() % PARTICLE_SPREAD);
        p->position.z = float(PARTICLE_GAP * i);
        p->sprite = random15() % SPRITE_COUNT;
        p->visible = 1;
        p->scale = float(PARTICLE_SCALE_MIN + random15() % PARTICLE_SCALE_RANGE);
    }
}

void particles_move(float dz) {
    for (int i = 1; i < PARTICLE_COUNT; i++) {
        Particle* p = &ParticleField[i];
        p->position.z = float_add(p->position.z, dz);
    }
}

void particles_transform(const Camera* camera) {
    matrix_invert(&ParticleInverse, camera->basis); // on failure: as the inverse is left
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        Particle* p = &ParticleField[i];
        const Vector3 offset = make_vector(float_sub(p->position.x, camera->position.x),
                                           float_sub(p->position.y, camera->position.y),
                                           float_sub(p->position.z, camera->position.z));
        matrix_mul_vector(ParticleInverse, offset, &p->view);
    }
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        Particle* p = &ParticleField[i];
        float sx = 0.0f;
        float sy = 0.0f;
        if (project_point(p->view.x, p->view.y, p->view.z, &sx, &sy)) {
            const double x = p->view.x, y = p->view.y, z = p->view.z;
            p->screen_x = sx;
            p->screen_y = sy;
            p->radius =
                to_float(p->scale * PARTICLE_RADIUS_FACTOR / std::sqrt(x * x + y * y + z * z));
            p->visible = 1;
        } else {
            p->visible = 0;
        }
    }
}

void particles_draw(FRAMEBUFFER* destination) {
    for (int i = 1; i < PARTICLE_COUNT; i++) {
        const Particle* p = &ParticleField[i];
        if (!p->visible)
            continue;
        const double x = p->screen_x, y = p->screen_y, r = p->radius;
        const int x0 = trunc_to_int(x - r);
        const int y0 = trunc_to_int(y - r);
        const int x1 = trunc_to_int(x + r);
        const int y1 = trunc_to_int(y + r);
        sprite_blit_add(&SpriteSet[p->sprite], x0, y0, x1, y1, destination);
    }
}

// Blue, green and red added byte by byte with saturation at 255, all three
// at once; the top byte of the result is 0.
static inline uint32_t add_saturated(uint32_t a, uint32_t b) {
    a &= 0x00FFFFFF;
    b &= 0x00FFFFFF;
    const uint32_t low = (a & 0x7F7F7F7F) + (b & 0x7F7F7F7F); // seven-bit sums, no cross-byte carry
    const uint32_t sum = low ^ ((a ^ b) & 0x80808080);        // each byte's sum modulo 256
    const uint32_t carry = ((a & b) | ((a | b) & ~sum)) & 0x80808080; // bytes that passed 255
    return sum | ((carry >> 7) * 0xFF);
}

// Four pixels at a time in the compiler's generic vectors, the same sums;
// byte 3 of each little-endian pixel word is its top byte.
typedef uint8_t Pixels4 __attribute__((vector_size(16)));

static inline Pixels4 add_saturated4(Pixels4 a, Pixels4 b) {
    const Pixels4 colour = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    a &= colour;
    b &= colour;
    Pixels4 sum = a + b;
    sum |= reinterpret_cast<Pixels4>(sum < a); // a byte that wrapped becomes 255
    return sum;
}

// Where a blit lands: columns first_x..end_x-1 and rows first_y..end_y-1 of
// the frame, from the ordered corner (x0, y0), each step one pixel's advance
// through the source in 16.16.
struct BlitArea {
    int x0, y0;
    int first_x, end_x, first_y, end_y;
    int64_t span_x, span_y;
    fixed_t step_u, step_v;
};

// The area of a blit of source onto the corners given, or 0 when it draws
// nothing (off the frame, no columns, or a sprite without pixels).
static int blit_area(const FRAMEBUFFER* source, int x0, int y0, int x1, int y1, BlitArea* area) {
    if (x1 < x0) {
        const int t = x0;
        x0 = x1;
        x1 = t;
    }
    if (y1 < y0) {
        const int t = y0;
        y0 = y1;
        y1 = t;
    }
    if (x1 < 0 || y1 < 0 || x0 > BLIT_FRAME_WIDTH - 1 || y0 > BLIT_FRAME_HEIGHT - 1)
        return 0;
    const int width = source->XRES;
    const int height = source->YRES;
    if (width <= 0 || height <= 0)
        return 0; // a sprite without pixels
    area->x0 = x0;
    area->y0 = y0;
    // The spans are taken in 64 bits: corners far off the frame must not
    // overflow them.
    area->span_x = int64_t(x1) - x0 + 1;
    area->span_y = int64_t(y1) - y0 + 1;
    area->step_u = fixed_div(width, area->span_x);
    area->step_v = fixed_div(height, area->span_y);
    area->first_y = y0 < 0 ? 0 : y0;
    area->end_y = y1 > BLIT_FRAME_HEIGHT ? BLIT_FRAME_HEIGHT : y1;
    area->first_x = x0 < 0 ? 0 : x0;
    area->end_x = x1 > BLIT_FRAME_WIDTH ? BLIT_FRAME_WIDTH : x1;
    return area->first_x < area->end_x ? 1 : 0;
}

// The blit picking each texel as it goes. Only the rows and columns on the
// frame are visited. The source position of a clipped edge is what the steps
// would have reached by running over the skipped rows and columns: (offset
// from the corner) x step, which stays below width (height) x 65,536.
static void blit_stepping(const FRAMEBUFFER* source, const BlitArea& area,
                          FRAMEBUFFER* destination) {
    const int64_t u_start = (int64_t(area.first_x) - area.x0) * area.step_u;
    const bool avx2 = simd_path() == SIMD_AVX2;
    const int end_x = area.end_x;
    const int64_t step = area.step_u;
    int64_t v = (int64_t(area.first_y) - area.y0) * area.step_v;
    for (int y = area.first_y; y < area.end_y; y++, v += area.step_v) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(source->rows[v >> FRACBITS]);
        uint32_t* dst = reinterpret_cast<uint32_t*>(destination->rows[y]);
        int64_t u = u_start;
        int x = area.first_x;
        if constexpr (SIMD_BUILT)
            if (avx2) {
                const int reached = blit_row_avx2(src, dst, x, end_x, u, step);
                u += int64_t(reached - x) * step;
                x = reached;
            }
        for (; x + 4 <= end_x; x += 4, u += 4 * step) {
            const uint32_t picked[4] = {src[u >> FRACBITS], src[(u + step) >> FRACBITS],
                                        src[(u + 2 * step) >> FRACBITS],
                                        src[(u + 3 * step) >> FRACBITS]};
            Pixels4 a, b;
            std::memcpy(&a, dst + x, 16);
            std::memcpy(&b, picked, 16);
            const Pixels4 sum = add_saturated4(a, b);
            std::memcpy(dst + x, &sum, 16);
        }
        for (; x < end_x; x++, u += step)
            dst[x] = add_saturated(src[u >> FRACBITS], dst[x]);
    }
}

void sprite_blit_add(const FRAMEBUFFER* source, int x0, int y0, int x1, int y1,
                     FRAMEBUFFER* destination) {
    BlitArea area;
    if (blit_area(source, x0, y0, x1, y1, &area))
        blit_stepping(source, area, destination);
}

// The kept texels for row y of the area, from its first column on.
static inline const uint32_t* kept_texels(const KeptSprite* kept, const BlitArea& area, int y) {
    return kept->texels + ptrdiff_t(y - area.y0) * kept->columns + (area.first_x - area.x0);
}

// Scales source to the area's size into kept: the texel the stepping blit
// picks for each column and row of the whole rectangle, colour bytes only.
static void kept_scale(const FRAMEBUFFER* source, const BlitArea& area, KeptSprite* kept) {
    kept->source = source;
    kept->span_x = area.span_x;
    kept->span_y = area.span_y;
    kept->columns = int(area.span_x - 1);
    kept->rows = int(area.span_y - 1);
    uint32_t* texel = kept->texels;
    int64_t v = 0;
    for (int r = 0; r < kept->rows; r++, v += area.step_v) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(source->rows[v >> FRACBITS]);
        int64_t u = 0;
        for (int c = 0; c < kept->columns; c++, u += area.step_u)
            *texel++ = src[u >> FRACBITS] & 0x00FFFFFF;
    }
}

// The blit from the kept texels: each row of the area is a run of them.
static void blit_kept(const KeptSprite* kept, const BlitArea& area, FRAMEBUFFER* destination) {
    const SimdPath path = simd_path();
    const int count = area.end_x - area.first_x;
    if constexpr (SIMD_BUILT)
        if (path != SIMD_PLAIN) {
            (path == SIMD_AVX2 ? blit_kept_avx2 : blit_kept_sse2)(
                kept_texels(kept, area, area.first_y), kept->columns, destination, area.first_y,
                area.end_y, area.first_x, count);
            return;
        }
    for (int y = area.first_y; y < area.end_y; y++) {
        const uint32_t* texels = kept_texels(kept, area, y);
        uint32_t* dst = reinterpret_cast<uint32_t*>(destination->rows[y]) + area.first_x;
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            Pixels4 a, b;
            std::memcpy(&a, dst + i, 16);
            std::memcpy(&b, texels + i, 16);
            const Pixels4 sum = add_saturated4(a, b);
            std::memcpy(dst + i, &sum, 16);
        }
        for (; i < count; i++)
            dst[i] = add_saturated(texels[i], dst[i]);
    }
}

void sprite_blit_add_kept(const FRAMEBUFFER* source, int x0, int y0, int x1, int y1,
                          FRAMEBUFFER* destination, KeptSprite* kept) {
    BlitArea area;
    if (!blit_area(source, x0, y0, x1, y1, &area))
        return;
    // A rectangle too large to keep, or a blit onto its own sprite (whose
    // texels change as it draws), picks its texels as it goes.
    if (area.span_x - 1 > KEPT_SPRITE_SIDE || area.span_y - 1 > KEPT_SPRITE_SIDE ||
        source == destination) {
        blit_stepping(source, area, destination);
        return;
    }
    if (kept->source != source || kept->span_x != area.span_x || kept->span_y != area.span_y)
        kept_scale(source, area, kept);
    blit_kept(kept, area, destination);
}
