// tunnel_avx2.cpp: the ray cast, the texture mapping and the block fill of
// tunnel.cpp on AVX2. This file is built for AVX2, so it calls no inline
// function of the show's headers (a copy of one built here could serve the
// plain path too): tunnel_corner is written out as corner_at.
#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "act2/tunnel.h"
#include "act2/vectors.h"

// The corner of column and row, as tunnel_corner gives it.
static GridCorner* corner_at(TunnelGrid* grid, int column, int row) {
    return &grid->corners[column * TUNNEL_COLUMN_SLOTS + row];
}

// The AVX2 path: the view rays do not depend on the camera, so they are
// worked out once; four rays at a time then go through the same double
// arithmetic in the same order (sqrt and division are exact in vectors too),
// each float stored as the plain path stores it. The last column of each
// row goes through cast_ray.
#define RAY_GROUPS (TUNNEL_COLUMNS / 4)

static inline __m256d as_doubles(const float* four) {
    return _mm256_cvtps_pd(_mm_loadu_ps(four));
}

// Rounds each lane to float and back, as to_float does.
static inline __m256d rounded(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

void tunnel_cast_avx2(TunnelGrid* grid, const Camera* camera, bool sphere, float k) {
    const ViewRays* rays = tunnel_view_rays();
    const Vector3 p = camera->position;
    const Matrix3& m = camera->basis;
    const __m256d m00 = _mm256_set1_pd(m.m00), m01 = _mm256_set1_pd(m.m01),
                  m02 = _mm256_set1_pd(m.m02), m10 = _mm256_set1_pd(m.m10),
                  m11 = _mm256_set1_pd(m.m11), m12 = _mm256_set1_pd(m.m12),
                  m20 = _mm256_set1_pd(m.m20), m21 = _mm256_set1_pd(m.m21),
                  m22 = _mm256_set1_pd(m.m22);
    const __m256d px = _mm256_set1_pd(p.x), py = _mm256_set1_pd(p.y), pz = _mm256_set1_pd(p.z);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0);
    const __m256d kk = _mm256_set1_pd(k);
    const __m256d far = _mm256_set1_pd(TUNNEL_FAR_T);
    const __m256d infinity = _mm256_set1_pd(INFINITY);
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d unit = _mm256_set1_pd(65536.0);
    for (int row = 0; row < TUNNEL_ROWS; row++) {
        for (int group = 0; group < RAY_GROUPS; group++) {
            const int column = group * 4;
            const __m256d x = as_doubles(&rays->x[row][column]);
            const __m256d y = as_doubles(&rays->y[row][column]);
            const __m256d z = as_doubles(&rays->z[row][column]);
            auto turn = [&](__m256d a, __m256d b, __m256d c) {
                return rounded(_mm256_add_pd(
                    _mm256_add_pd(_mm256_mul_pd(a, x), _mm256_mul_pd(b, y)), _mm256_mul_pd(c, z)));
            };
            const __m256d dx = turn(m00, m01, m02);
            const __m256d dy = turn(m10, m11, m12);
            const __m256d dz = turn(m20, m21, m22);
            const __m256d dz2 = sphere ? _mm256_mul_pd(dz, dz) : zero;
            const __m256d pdz = sphere ? _mm256_mul_pd(pz, dz) : zero;
            const __m256d a = rounded(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), dz2));
            const __m256d b = rounded(_mm256_mul_pd(
                two,
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, dx), _mm256_mul_pd(py, dy)), pdz)));
            const __m256d discriminant =
                _mm256_sub_pd(_mm256_mul_pd(b, b), _mm256_mul_pd(_mm256_mul_pd(four, a), kk));
            const __m256d solvable = _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GT_OQ),
                                                   _mm256_cmp_pd(discriminant, zero, _CMP_GE_OQ));
            const __m256d root = rounded(_mm256_div_pd(
                _mm256_sub_pd(_mm256_sqrt_pd(discriminant), b), _mm256_mul_pd(two, a)));
            const __m256d finite =
                _mm256_cmp_pd(_mm256_and_pd(root, signless), infinity, _CMP_LT_OQ);
            const __m256d hit = _mm256_and_pd(
                solvable, _mm256_and_pd(_mm256_cmp_pd(root, zero, _CMP_GE_OQ), finite));
            const __m256d t = _mm256_blendv_pd(far, root, hit);
            const __m256d hx = rounded(_mm256_add_pd(px, _mm256_mul_pd(t, dx)));
            const __m256d hy = rounded(_mm256_add_pd(py, _mm256_mul_pd(t, dy)));
            const __m256d hz = rounded(_mm256_add_pd(pz, _mm256_mul_pd(t, dz)));
            auto finite_of = [&](__m256d v) {
                return _mm256_cmp_pd(_mm256_and_pd(v, signless), infinity, _CMP_LT_OQ);
            };
            const __m256d allFinite =
                _mm256_and_pd(finite_of(hx), _mm256_and_pd(finite_of(hy), finite_of(hz)));
            const __m256d atEye = _mm256_andnot_pd(_mm256_or_pd(hit, allFinite),
                                                   _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            alignas(16) float outX[4], outY[4], outZ[4];
            _mm_store_ps(outX, _mm256_cvtpd_ps(_mm256_blendv_pd(hx, px, atEye)));
            _mm_store_ps(outY, _mm256_cvtpd_ps(_mm256_blendv_pd(hy, py, atEye)));
            _mm_store_ps(outZ, _mm256_cvtpd_ps(_mm256_blendv_pd(hz, pz, atEye)));
            // The fog, as cylinder_fog and sphere_fog work it out.
            __m256d s;
            if (sphere) {
                s = _mm256_blendv_pd(t, _mm256_set1_pd(FOG_LAST),
                                     _mm256_cmp_pd(t, _mm256_set1_pd(FOG_SPHERE_T), _CMP_GT_OQ));
                s = rounded(_mm256_div_pd(s, four));
            } else {
                s = rounded(_mm256_div_pd(t, two));
                s = _mm256_blendv_pd(
                    s, _mm256_set1_pd(FOG_LAST),
                    _mm256_cmp_pd(s, _mm256_set1_pd(FOG_CYLINDER_HELD), _CMP_GE_OQ));
            }
            alignas(16) int32_t fog[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(fog),
                            _mm256_cvttpd_epi32(_mm256_mul_pd(s, unit)));
            for (int i = 0; i < 4; i++) {
                GridCorner* corner = corner_at(grid, column + i, row);
                corner->hit_x = outX[i];
                corner->hit_y = outY[i];
                corner->hit_z = outZ[i];
                corner->fog = fog[i];
            }
        }
        for (int column = RAY_GROUPS * 4; column < TUNNEL_COLUMNS; column++) {
            Vector3 d;
            matrix_mul_vector(camera->basis, rays->last[row], &d);
            tunnel_cast_ray(corner_at(grid, column, row), p, d, k, sphere);
        }
    }
}

// The AVX2 path: four corners at a time, their arc tangent worked out in
// doubles to within 2^-44 of the true value (a reduction to |w| <= tan(pi/8)
// and 16 terms of the series). The float it rounds to is the library's
// whenever the whole interval of 2^-36 either side of it rounds to that one
// float: the library's atan2 lies well within that interval of the true
// value, and rounding to float is monotonic. A corner where that interval
// straddles a float's boundary, or whose hit point is zero, not finite or
// very far off the diagonal, goes through tunnel_map_corner instead. A column's
// last group ends at its last row and so takes one row of the group before
// again: mapping a corner a second time gives it the same values.
#define ATAN_TERMS 16
#define ATAN_MARGIN 0x1p-36

void tunnel_map_avx2(TunnelGrid* grid, double depthScale, double angleScale) {
    static const double coefficients[ATAN_TERMS] = {
        1.0,      -1.0 / 3,  1.0 / 5,  -1.0 / 7,  1.0 / 9,  -1.0 / 11, 1.0 / 13, -1.0 / 15,
        1.0 / 17, -1.0 / 19, 1.0 / 21, -1.0 / 23, 1.0 / 25, -1.0 / 27, 1.0 / 29, -1.0 / 31};
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d pi = _mm256_set1_pd(3.14159265358979311600),
                  halfPi = _mm256_set1_pd(1.57079632679489655800),
                  quarterPi = _mm256_set1_pd(0.78539816339744827900);
    const __m256d tanEighth = _mm256_set1_pd(0.41421356237309503);
    const __m256d smallest = _mm256_set1_pd(0x1p-60), largest = _mm256_set1_pd(0x1p60);
    const __m256d below = _mm256_set1_pd(1.0 - ATAN_MARGIN),
                  above = _mm256_set1_pd(1.0 + ATAN_MARGIN);
    const __m256d mapPi = _mm256_set1_pd(MAP_PI), depthScales = _mm256_set1_pd(depthScale),
                  angleScales = _mm256_set1_pd(angleScale), unit = _mm256_set1_pd(65536.0);
    // trunc_to_int's range: outside it (or not a number) the conversion
    // gives INT32_MIN, as the vector conversion does.
    const __m256d low = _mm256_set1_pd(-2147483649.0), high = _mm256_set1_pd(2147483648.0);
    auto fixed_of = [&](__m256d v) {
        const __m256d inRange =
            _mm256_and_pd(_mm256_cmp_pd(v, low, _CMP_GT_OQ), _mm256_cmp_pd(v, high, _CMP_LT_OQ));
        const __m128i whole = _mm256_cvttpd_epi32(_mm256_blendv_pd(high, v, inRange));
        return whole; // out of range: 0x80000000 from the conversion
    };
    for (int column = 0; column < TUNNEL_COLUMNS; column++) {
        GridCorner* corners = corner_at(grid, column, 0);
        for (int first = 0; first < TUNNEL_ROWS; first += 4) {
            GridCorner* c = corners + (first + 4 <= TUNNEL_ROWS ? first : TUNNEL_ROWS - 4);
            for (int i = 0; i < 4; i++)
                if (c[i].hit_y < 0.0f)
                    c[i].hit_y = -c[i].hit_y;
            const __m256d x = _mm256_setr_pd(c[0].hit_x, c[1].hit_x, c[2].hit_x, c[3].hit_x);
            const __m256d y = _mm256_setr_pd(c[0].hit_y, c[1].hit_y, c[2].hit_y, c[3].hit_y);
            const __m256d z = _mm256_setr_pd(c[0].hit_z, c[1].hit_z, c[2].hit_z, c[3].hit_z);
            const __m256d ax = _mm256_and_pd(x, signless);
            const __m256d steep = _mm256_cmp_pd(y, ax, _CMP_GT_OQ);
            const __m256d num = _mm256_min_pd(y, ax), den = _mm256_max_pd(y, ax);
            const __m256d q = _mm256_div_pd(num, den);
            // Usable: y and |x| both between 2^-60 and 2^60 (so neither is zero
            // nor not finite), their ratio not tiny.
            auto inside = [&](__m256d v) {
                return _mm256_and_pd(_mm256_cmp_pd(v, smallest, _CMP_GE_OQ),
                                     _mm256_cmp_pd(v, largest, _CMP_LE_OQ));
            };
            const __m256d usable = _mm256_and_pd(_mm256_and_pd(inside(y), inside(ax)),
                                                 _mm256_cmp_pd(q, smallest, _CMP_GE_OQ));
            const __m256d reduce = _mm256_cmp_pd(q, tanEighth, _CMP_GT_OQ);
            const __m256d w = _mm256_blendv_pd(
                q, _mm256_div_pd(_mm256_sub_pd(q, one), _mm256_add_pd(q, one)), reduce);
            const __m256d w2 = _mm256_mul_pd(w, w);
            // The series in w^2, summed pairwise (Estrin's scheme) to keep its
            // chain of dependent steps short.
            __m256d terms[ATAN_TERMS / 2];
#pragma GCC unroll 8
            for (int n = 0; n < ATAN_TERMS / 2; n++)
                terms[n] =
                    _mm256_add_pd(_mm256_set1_pd(coefficients[2 * n]),
                                  _mm256_mul_pd(_mm256_set1_pd(coefficients[2 * n + 1]), w2));
            __m256d power = w2;
#pragma GCC unroll 8
            for (int count = ATAN_TERMS / 2; count > 1; count /= 2) {
                power = _mm256_mul_pd(power, power);
#pragma GCC unroll 8
                for (int n = 0; n < count / 2; n++)
                    terms[n] = _mm256_add_pd(terms[2 * n], _mm256_mul_pd(terms[2 * n + 1], power));
            }
            const __m256d sum = terms[0];
            __m256d r = _mm256_mul_pd(w, sum);
            r = _mm256_add_pd(r, _mm256_and_pd(reduce, quarterPi));
            r = _mm256_blendv_pd(r, _mm256_sub_pd(halfPi, r), steep);
            r = _mm256_blendv_pd(r, _mm256_sub_pd(pi, r),
                                 _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ));
            const __m128 rounded = _mm256_cvtpd_ps(r);
            const __m128 lower = _mm256_cvtpd_ps(_mm256_mul_pd(r, below));
            const __m128 upper = _mm256_cvtpd_ps(_mm256_mul_pd(r, above));
            const __m128 sure =
                _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(lower, rounded), _mm_cmpeq_ps(upper, rounded)),
                           _mm256_cvtpd_ps(usable));
            const int sureLanes = _mm_movemask_ps(sure);
            // As map_corner goes on from the float angle.
            const __m256d angle = _mm256_cvtps_pd(rounded);
            const __m256d u =
                _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_div_pd(angle, mapPi), one)));
            alignas(16) int32_t depth[4], turn[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(depth),
                            fixed_of(_mm256_mul_pd(_mm256_mul_pd(z, depthScales), unit)));
            _mm_store_si128(reinterpret_cast<__m128i*>(turn),
                            fixed_of(_mm256_mul_pd(_mm256_mul_pd(u, angleScales), unit)));
            for (int i = 0; i < 4; i++) {
                if (sureLanes & (1 << i)) {
                    c[i].depth_coord = depth[i];
                    c[i].angle_coord = turn[i];
                } else {
                    tunnel_map_corner(&c[i], depthScale, angleScale);
                }
            }
        }
    }
}

// One-eighth of each lane, truncated toward zero, as block_step.
static inline __m256i block_step_avx2(__m256i delta) {
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(delta, 31), _mm256_set1_epi32(7));
    return _mm256_srai_epi32(_mm256_add_epi32(delta, bias), 3);
}

// The whole fill on AVX2: the eight rows of a block are set up at once, lane
// j holding row j's start values and span steps (start + j x step wraps as
// the repeated sums do). The block is then worked a column at a time, each
// lane's texel read from its row, shaded with a saturating byte subtraction
// (the top byte cleared, as shade() does) and halved; an 8 x 8 transpose
// turns the columns into rows, each blended over the destination's.
void draw_blocks_avx2(TunnelGrid* grid, FRAMEBUFFER* destination, const uint32_t* texture,
                      int stride) {
    const int32_t width = destination->XRES;
    const __m256i ks = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i half = _mm256_set1_epi32(0x7F7F7F7F);
    const __m256i halfColour = _mm256_set1_epi32(0x007F7F7F);
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i pitch = _mm256_set1_epi32(stride);
    // The fog level, byte 2 of each lane, into its bytes 0 to 2; byte 3 cleared.
    const __m256i fogBytes =
        _mm256_setr_epi8(2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1, 2, 2, 2, -1, 6,
                         6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1);
    // Lane j: row j's value from `from` to `to` down the block's side, the
    // step as block_step gives it (an eighth of the wrapped difference,
    // truncated toward zero).
    auto along = [&](fixed_t from, fixed_t to) {
        const fixed_t step =
            static_cast<fixed_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from)) /
            TUNNEL_BLOCK;
        return _mm256_add_epi32(_mm256_set1_epi32(from),
                                _mm256_mullo_epi32(ks, _mm256_set1_epi32(step)));
    };
    for (int by = 0; by < TUNNEL_ROWS - 1; by++) {
        for (int bx = 0; bx < TUNNEL_COLUMNS - 1; bx++) {
            const GridCorner* tl = corner_at(grid, bx, by);
            const GridCorner* tr = corner_at(grid, bx + 1, by);
            const GridCorner* bl = corner_at(grid, bx, by + 1);
            const GridCorner* br = corner_at(grid, bx + 1, by + 1);
            const __m256i leftDepth = along(tl->depth_coord, bl->depth_coord);
            const __m256i leftAngle = along(tl->angle_coord, bl->angle_coord);
            const __m256i leftFog = along(tl->fog, bl->fog);
            const __m256i rightDepth = along(tr->depth_coord, br->depth_coord);
            const __m256i rightAngle = along(tr->angle_coord, br->angle_coord);
            const __m256i rightFog = along(tr->fog, br->fog);
            // Column k of the block, lane j holding row j's pixel: its values
            // are the row's start + k x its step, reached by adding the step.
            const __m256i stepDepth = block_step_avx2(_mm256_sub_epi32(rightDepth, leftDepth));
            const __m256i stepAngle = block_step_avx2(_mm256_sub_epi32(rightAngle, leftAngle));
            const __m256i stepFog = block_step_avx2(_mm256_sub_epi32(rightFog, leftFog));
            __m256i depth = leftDepth, angle = leftAngle, fog = leftFog;
            __m256i shaded[TUNNEL_BLOCK];
#pragma GCC unroll 8
            for (int k = 0; k < TUNNEL_BLOCK; k++) {
                const __m256i column = _mm256_and_si256(_mm256_srli_epi32(depth, 16), byteMask);
                const __m256i row = _mm256_and_si256(_mm256_srli_epi32(angle, 16), byteMask);
                const __m256i level = _mm256_shuffle_epi8(fog, fogBytes);
                const __m256i index =
                    _mm256_add_epi32(stride == TUNNEL_TEXTURE_SIZE ? _mm256_slli_epi32(row, 8)
                                                                   : _mm256_mullo_epi32(row, pitch),
                                     column);
                alignas(32) uint32_t at[TUNNEL_BLOCK];
                _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
                // The indices are read back from memory: taken out of the
                // vector one by one they would queue on the shuffle port
                // that the texels' blends need as well.
                asm("" : "+m"(at));
                auto fetch = [&](int k) { return _mm256_set1_epi32(int(texture[at[k]])); };
                // Each texel broadcast from memory (a load, no shuffle) and
                // blended into its lane.
                const __m256i texel = _mm256_blend_epi32(
                    _mm256_blend_epi32(_mm256_blend_epi32(fetch(0), fetch(1), 0x02),
                                       _mm256_blend_epi32(fetch(2), fetch(3), 0x08), 0x0C),
                    _mm256_blend_epi32(_mm256_blend_epi32(fetch(4), fetch(5), 0x20),
                                       _mm256_blend_epi32(fetch(6), fetch(7), 0x80), 0xC0),
                    0xF0);
                shaded[k] = _mm256_and_si256(_mm256_srli_epi32(_mm256_subs_epu8(texel, level), 1),
                                             halfColour);
                depth = _mm256_add_epi32(depth, stepDepth);
                angle = _mm256_add_epi32(angle, stepAngle);
                fog = _mm256_add_epi32(fog, stepFog);
            }
            // Columns to rows: an 8 x 8 transpose of the words.
            __m256i t[TUNNEL_BLOCK], u[TUNNEL_BLOCK];
            for (int k = 0; k < TUNNEL_BLOCK; k += 2) {
                t[k] = _mm256_unpacklo_epi32(shaded[k], shaded[k + 1]);
                t[k + 1] = _mm256_unpackhi_epi32(shaded[k], shaded[k + 1]);
            }
            for (int k = 0; k < TUNNEL_BLOCK; k += 4) {
                u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
                u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
                u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
                u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
            }
            // u[0..3] hold rows 0, 1, 2, 3 (low half) and 4, 5, 6, 7 (high
            // half) of columns 0 to 3, u[4..7] the same of columns 4 to 7.
            uint32_t* origin =
                destination->data32 + ptrdiff_t(by * TUNNEL_BLOCK) * width + bx * TUNNEL_BLOCK;
            for (int j = 0; j < 4; j++) {
                const __m256i rows[2] = {_mm256_permute2x128_si256(u[j], u[j + 4], 0x20),
                                         _mm256_permute2x128_si256(u[j], u[j + 4], 0x31)};
                for (int h = 0; h < 2; h++) {
                    __m256i* target =
                        reinterpret_cast<__m256i*>(origin + ptrdiff_t(j + 4 * h) * width);
                    const __m256i old = _mm256_loadu_si256(target);
                    _mm256_storeu_si256(
                        target, _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(old, 1), half),
                                                 rows[h]));
                }
            }
        }
    }
}
