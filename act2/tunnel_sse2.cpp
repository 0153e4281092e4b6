// tunnel_sse2.cpp: the block fill of tunnel.cpp on SSE2, and the view rays
// the AVX2 cast starts from.
#include <immintrin.h>

#include <cstddef>

#include "act2/fixed.h"
#include "act2/math3d.h"
#include "act2/tunnel.h"
#include "act2/vectors.h"

const ViewRays* tunnel_view_rays(void) {
    static const ViewRays* rays = [] {
        static ViewRays table;
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            for (int column = 0; column < RAY_GROUPS * 4; column++) {
                const Vector3 v = tunnel_view_ray(column, row);
                table.x[row][column] = v.x;
                table.y[row][column] = v.y;
                table.z[row][column] = v.z;
            }
            table.last[row] = tunnel_view_ray(TUNNEL_COLUMNS - 1, row);
        }
        return &table;
    }();
    return rays;
}

// The vector paths work out the eight pixels' values as start + k x step,
// which wraps modulo 2^32 exactly as the repeated sums do, read the texels
// from the texture's rows at one pitch (`stride` words apart), shade each
// with a saturating byte subtraction and blend; the shaded top byte is
// cleared, as shade() does.
void draw_spans_sse2(const Span* spans, int count, const uint32_t* texture, int stride) {
    const __m128i half = _mm_set1_epi32(0x7F7F7F7F);
    const __m128i halfColour = _mm_set1_epi32(0x007F7F7F);
    for (int i = 0; i < count; i++) {
        const Span& s = spans[i];
        // The values are worked in plain registers and moved into vectors
        // whole, never stored and read back as one wider load.
        uint32_t texel[TUNNEL_BLOCK], level[TUNNEL_BLOCK];
        fixed_t depth = s.depth, angle = s.angle, fog = s.fog;
        for (int k = 0; k < TUNNEL_BLOCK; k++) {
            texel[k] = texture[ptrdiff_t(byte_of(angle)) * stride + byte_of(depth)];
            level[k] = byte_of(fog) * 0x00010101u;
            depth = fixed_add(depth, s.stepDepth);
            angle = fixed_add(angle, s.stepAngle);
            fog = fixed_add(fog, s.stepFog);
        }
        for (int k = 0; k < TUNNEL_BLOCK; k += 4) {
            const __m128i shaded =
                _mm_subs_epu8(_mm_setr_epi32(int(texel[k]), int(texel[k + 1]), int(texel[k + 2]),
                                             int(texel[k + 3])),
                              _mm_setr_epi32(int(level[k]), int(level[k + 1]), int(level[k + 2]),
                                             int(level[k + 3])));
            __m128i* target = reinterpret_cast<__m128i*>(s.pixel + k);
            const __m128i old = _mm_loadu_si128(target);
            _mm_storeu_si128(target,
                             _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(old, 1), half),
                                           _mm_and_si128(_mm_srli_epi32(shaded, 1), halfColour)));
        }
    }
}
