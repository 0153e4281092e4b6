// tunnel.cpp: the ray-cast tunnel grid, its texture mapping and the block
// renderer of the second act.
#include "act2/tunnel.h"

#include <cmath>
#include <cstddef>
#if defined(__SSE2__) && !defined(AFTERGLOW_SCALAR_TUNNEL)
#define TUNNEL_VECTORS 1
#include <immintrin.h>
#endif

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

// The fog, 255.0 at its darkest: the cylinder's is t / 2, held at FOG_LAST
// once it reaches FOG_CYLINDER_HELD; the sphere's is t / 4, with a t above
// FOG_SPHERE_T taken as FOG_LAST.
#define FOG_LAST 255.0f
#define FOG_CYLINDER_HELD 256.0f
#define FOG_SPHERE_T 256.0f

// The texture scales of the mapping: texels per world unit along the axis
// and texels per half turn around it.
#define CYLINDER_DEPTH_SCALE 2.0
#define CYLINDER_ANGLE_SCALE 256.0
#define SPHERE_DEPTH_SCALE 8.0
#define SPHERE_ANGLE_SCALE 1024.0
#define MAP_PI 3.141592653589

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

#if defined(TUNNEL_VECTORS)
// The AVX2 path: the view rays do not depend on the camera, so they are
// worked out once; four rays at a time then go through the same double
// arithmetic in the same order (sqrt and division are exact in vectors too),
// each float stored as the plain path stores it. The last column of each
// row goes through cast_ray.
#define RAY_GROUPS (TUNNEL_COLUMNS / 4)

// The view ray of corner (column, row), unit length, before the camera turns it.
static Vector3 view_ray(int column, int row) {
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

struct ViewRays {
    float x[TUNNEL_ROWS][RAY_GROUPS * 4], y[TUNNEL_ROWS][RAY_GROUPS * 4],
        z[TUNNEL_ROWS][RAY_GROUPS * 4];
    Vector3 last[TUNNEL_ROWS]; // of the last column
};

static const ViewRays* view_rays(void) {
    static const ViewRays* rays = [] {
        static ViewRays table;
        for (int row = 0; row < TUNNEL_ROWS; row++) {
            for (int column = 0; column < RAY_GROUPS * 4; column++) {
                const Vector3 v = view_ray(column, row);
                table.x[row][column] = v.x;
                table.y[row][column] = v.y;
                table.z[row][column] = v.z;
            }
            table.last[row] = view_ray(TUNNEL_COLUMNS - 1, row);
        }
        return &table;
    }();
    return rays;
}

__attribute__((target("avx2"))) static inline __m256d as_doubles(const float* four) {
    return _mm256_cvtps_pd(_mm_loadu_ps(four));
}

// Rounds each lane to float and back, as to_float does.
__attribute__((target("avx2"))) static inline __m256d rounded(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

__attribute__((target("avx2"))) static void tunnel_cast_avx2(TunnelGrid* grid, const Camera* camera,
                                                             bool sphere, float k) {
    const ViewRays* rays = view_rays();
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
            auto turn = [&](__m256d a, __m256d b, __m256d c) __attribute__((target("avx2"))) {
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
            auto finite_of = [&](__m256d v) __attribute__((target("avx2"))) {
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
                GridCorner* corner = tunnel_corner(grid, column + i, row);
                corner->hit_x = outX[i];
                corner->hit_y = outY[i];
                corner->hit_z = outZ[i];
                corner->fog = fog[i];
            }
        }
        for (int column = RAY_GROUPS * 4; column < TUNNEL_COLUMNS; column++) {
            Vector3 d;
            matrix_mul_vector(camera->basis, rays->last[row], &d);
            cast_ray(tunnel_corner(grid, column, row), p, d, k, sphere);
        }
    }
}
#endif

static void tunnel_cast(TunnelGrid* grid, const Camera* camera, bool sphere) {
    const Vector3 p = camera->position;
    const double radius = grid->radius;
    const double pz2 = sphere ? product(p.z, p.z) : 0.0;
    const float k = to_float(product(p.x, p.x) + product(p.y, p.y) + pz2 - radius * radius);
#if defined(TUNNEL_VECTORS)
    if (simd_path() == SIMD_AVX2) {
        tunnel_cast_avx2(grid, camera, sphere, k);
        return;
    }
#endif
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

static void tunnel_map_plain(TunnelGrid* grid, double depthScale, double angleScale) {
    for (int row = 0; row < TUNNEL_ROWS; row++)
        for (int column = 0; column < TUNNEL_COLUMNS; column++)
            map_corner(tunnel_corner(grid, column, row), depthScale, angleScale);
}

#if defined(TUNNEL_VECTORS)
// The AVX2 path: four corners at a time, their arc tangent worked out in
// doubles to within 2^-44 of the true value (a reduction to |w| <= tan(pi/8)
// and 16 terms of the series). The float it rounds to is the library's
// whenever the whole interval of 2^-36 either side of it rounds to that one
// float: the library's atan2 lies well within that interval of the true
// value, and rounding to float is monotonic. A corner where that interval
// straddles a float's boundary, or whose hit point is zero, not finite or
// very far off the diagonal, goes through map_corner instead. A column's
// last group ends at its last row and so takes one row of the group before
// again: mapping a corner a second time gives it the same values.
#define ATAN_TERMS 16
#define ATAN_MARGIN 0x1p-36

__attribute__((target("avx2"))) static void tunnel_map_avx2(TunnelGrid* grid, double depthScale,
                                                            double angleScale) {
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
    auto fixed_of = [&](__m256d v) __attribute__((target("avx2"))) {
        const __m256d inRange =
            _mm256_and_pd(_mm256_cmp_pd(v, low, _CMP_GT_OQ), _mm256_cmp_pd(v, high, _CMP_LT_OQ));
        const __m128i whole = _mm256_cvttpd_epi32(_mm256_blendv_pd(high, v, inRange));
        return whole; // out of range: 0x80000000 from the conversion
    };
    for (int column = 0; column < TUNNEL_COLUMNS; column++) {
        GridCorner* corners = tunnel_corner(grid, column, 0);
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
            auto inside = [&](__m256d v) __attribute__((target("avx2"))) {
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
                    map_corner(&c[i], depthScale, angleScale);
                }
            }
        }
    }
}
#endif

static void tunnel_map(TunnelGrid* grid, double depthScale, double angleScale) {
#if defined(TUNNEL_VECTORS)
    if (simd_path() == SIMD_AVX2) {
        tunnel_map_avx2(grid, depthScale, angleScale);
        return;
    }
#endif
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

// The integer part of a 16.16 value modulo 256: a texel row or column, or a
// fog level.
static inline uint32_t byte_of(fixed_t value) {
    return static_cast<uint32_t>(fixed_to_int(value)) & 255;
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

// One row of a block: eight pixels from the start values on, each advanced
// by its step after every pixel.
struct Span {
    uint32_t* pixel;
    fixed_t depth, angle, fog;
    fixed_t stepDepth, stepAngle, stepFog;
};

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

// The vector paths work out the eight pixels' values as start + k x step,
// which wraps modulo 2^32 exactly as the repeated sums do, read the texels
// from the texture's rows at one pitch (`stride` words apart), shade each
// with a saturating byte subtraction and blend; the shaded top byte is
// cleared, as shade() does.
#if defined(TUNNEL_VECTORS)
static void draw_spans_sse2(const Span* spans, int count, const uint32_t* texture, int stride) {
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

// One-eighth of each lane, truncated toward zero, as block_step.
__attribute__((target("avx2"))) static inline __m256i block_step_avx2(__m256i delta) {
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(delta, 31), _mm256_set1_epi32(7));
    return _mm256_srai_epi32(_mm256_add_epi32(delta, bias), 3);
}

// The whole fill on AVX2: the eight rows of a block are set up at once, lane
// j holding row j's start values and span steps (start + j x step wraps as
// the repeated sums do). The block is then worked a column at a time, each
// lane's texel read from its row, shaded with a saturating byte subtraction
// (the top byte cleared, as shade() does) and halved; an 8 x 8 transpose
// turns the columns into rows, each blended over the destination's.
__attribute__((target("avx2"))) static void
draw_blocks_avx2(TunnelGrid* grid, FRAMEBUFFER* destination, const uint32_t* texture, int stride) {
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
    auto along = [&](fixed_t start, fixed_t step) __attribute__((target("avx2"))) {
        return _mm256_add_epi32(_mm256_set1_epi32(start),
                                _mm256_mullo_epi32(ks, _mm256_set1_epi32(step)));
    };
    for (int by = 0; by < TUNNEL_ROWS - 1; by++) {
        for (int bx = 0; bx < TUNNEL_COLUMNS - 1; bx++) {
            const GridCorner* tl = tunnel_corner(grid, bx, by);
            const GridCorner* tr = tunnel_corner(grid, bx + 1, by);
            const GridCorner* bl = tunnel_corner(grid, bx, by + 1);
            const GridCorner* br = tunnel_corner(grid, bx + 1, by + 1);
            const __m256i leftDepth =
                along(tl->depth_coord, block_step(fixed_sub(bl->depth_coord, tl->depth_coord)));
            const __m256i leftAngle =
                along(tl->angle_coord, block_step(fixed_sub(bl->angle_coord, tl->angle_coord)));
            const __m256i leftFog = along(tl->fog, block_step(fixed_sub(bl->fog, tl->fog)));
            const __m256i rightDepth =
                along(tr->depth_coord, block_step(fixed_sub(br->depth_coord, tr->depth_coord)));
            const __m256i rightAngle =
                along(tr->angle_coord, block_step(fixed_sub(br->angle_coord, tr->angle_coord)));
            const __m256i rightFog = along(tr->fog, block_step(fixed_sub(br->fog, tr->fog)));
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
                auto fetch = [&](int k) __attribute__((target("avx2"))) {
                    return _mm256_set1_epi32(int(texture[at[k]]));
                };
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

#endif

void tunnel_draw(TunnelGrid* grid, FRAMEBUFFER* destination) {
    if (destination->data32 == nullptr || destination->XRES < TUNNEL_BLOCK * (TUNNEL_COLUMNS - 1) ||
        destination->YRES < TUNNEL_BLOCK * (TUNNEL_ROWS - 1))
        return;
    const uint32_t* texels[TUNNEL_TEXTURE_SIZE];
    texture_rows(grid->texture, texels);
    const int32_t width = destination->XRES;
#if defined(TUNNEL_VECTORS)
    const SimdPath path = simd_path();
    const int stride = path == SIMD_PLAIN ? 0 : texel_stride(texels);
#endif
#if defined(TUNNEL_VECTORS)
    if (stride != 0 && path == SIMD_AVX2) {
        draw_blocks_avx2(grid, destination, texels[0], stride);
        return;
    }
#endif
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
#if defined(TUNNEL_VECTORS)
        if (stride != 0 && path == SIMD_SSE2) {
            draw_spans_sse2(spans, count, texels[0], stride);
            continue;
        }
#endif
        draw_spans_plain(spans, count, texels);
    }
}
