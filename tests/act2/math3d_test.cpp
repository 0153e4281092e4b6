// Vectors, matrices, the projection and the camera of the second act.
#include "act2/math3d.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

Matrix3 diag(float a, float b, float c) {
    Matrix3 m{};
    m.m00 = a;
    m.m11 = b;
    m.m22 = c;
    return m;
}

// Gives an output matrix a known value in each element, so a test can tell which ones a call has
// written. The loop relies on the nine floats lying one after another from m00.
Matrix3 filled(float value) {
    Matrix3 m;
    float* f = &m.m00;
    for (int i = 0; i < 9; i++)
        f[i] = value;
    return m;
}

// The elements run row by row, so row r, column c is at 3 * r + c.
const float* elements(const Matrix3& m) {
    return &m.m00;
}

void expect_matrix_eq(const Matrix3& actual, const Matrix3& expected) {
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(elements(actual)[i], elements(expected)[i]) << "element " << i;
}

// Works in double, so that the small tolerances below measure the error of the camera's floats and
// not that of this sum.
double dot(Vector3 a, Vector3 b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

TEST(MatrixInvert, IdentityGivesIdentity) {
    Matrix3 out = filled(9.0f);
    EXPECT_TRUE(matrix_invert(&out, diag(1, 1, 1)));
    expect_matrix_eq(out, diag(1, 1, 1));
}

TEST(MatrixInvert, DiagonalGivesReciprocals) {
    Matrix3 out = filled(9.0f);
    EXPECT_TRUE(matrix_invert(&out, diag(2, 4, 8)));
    expect_matrix_eq(out, diag(0.5f, 0.25f, 0.125f));
}

TEST(MatrixInvert, GeneralMatrixTimesInverseIsIdentity) {
    // det 9: rows (4, 7, 2), (3, 6, 1), (2, 5, 3).
    const Matrix3 a = {4, 7, 2, 3, 6, 1, 2, 5, 3};
    Matrix3 inv;
    ASSERT_TRUE(matrix_invert(&inv, a));
    // Each element is a cofactor over the determinant of 9. This one is 6 x 3 - 1 x 5 = 13, and
    // the next is -(7 x 3 - 2 x 5) = -11.
    EXPECT_FLOAT_EQ(inv.m00, 13.0f / 9.0f);
    EXPECT_FLOAT_EQ(inv.m01, -11.0f / 9.0f);
    EXPECT_FLOAT_EQ(inv.m02, -5.0f / 9.0f);
    EXPECT_FLOAT_EQ(inv.m10, -7.0f / 9.0f);
    EXPECT_FLOAT_EQ(inv.m12, 2.0f / 9.0f);
    EXPECT_FLOAT_EQ(inv.m21, -6.0f / 9.0f);
    const float* A = elements(a);
    const float* B = elements(inv);
    // The product is formed in both indices, so a transposed inverse, which would have the same
    // diagonal, fails here.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double sum = 0;
            for (int k = 0; k < 3; k++)
                sum += double(A[3 * r + k]) * B[3 * k + c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;
        }
}

// The determinant is 0.1 x 0.1 x 0.5 = 0.005, not zero but refused. The first column then holds
// undivided cofactors, 0.1 x 0.5 = 0.05 at the top, so a caller must not use the output after a
// false result.
TEST(MatrixInvert, NearSingularSetsOnlyTheFirstColumn) {
    Matrix3 out = filled(7.0f);
    EXPECT_FALSE(matrix_invert(&out, diag(0.1f, 0.1f, 0.5f)));
    EXPECT_EQ(out.m00, static_cast<float>(double(0.1f) * double(0.5f)));
    EXPECT_EQ(out.m10, 0.0f);
    EXPECT_EQ(out.m20, 0.0f);
    for (float f : {out.m01, out.m02, out.m11, out.m12, out.m21, out.m22})
        EXPECT_EQ(f, 7.0f);
}

TEST(MatrixInvert, ZeroAndNonNumberMatricesAreRefusedWithoutDividing) {
    Matrix3 out = filled(7.0f);
    EXPECT_FALSE(matrix_invert(&out, filled(0.0f)));
    EXPECT_EQ(out.m00, 0.0f);
    EXPECT_EQ(out.m11, 7.0f);

    out = filled(7.0f);
    EXPECT_FALSE(matrix_invert(&out, filled(std::numeric_limits<float>::quiet_NaN())));
    // Comparisons with a non-number are false, so a plain "too small" check would let this matrix
    // through. Only the six elements outside the first column are checked, as a refusal may still
    // write that column.
    for (float f : {out.m01, out.m02, out.m11, out.m12, out.m21, out.m22})
        EXPECT_EQ(f, 7.0f);
}

// The length is 5, from 9 + 0 + 16 = 25, and the sign of each component is kept.
TEST(VectorNormalize, GivesUnitLength) {
    Vector3 v = make_vector(3, 0, -4);
    vector_normalize(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, -0.8f);
}

// The length is 0 here. A division by it would give non-numbers, which would spread into every
// later product.
TEST(VectorNormalize, ZeroVectorStaysZero) {
    Vector3 v = make_vector(0, 0, 0);
    vector_normalize(&v);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(VectorCross, RightHandedAndMayShareStorage) {
    Vector3 a = make_vector(1, 0, 0);
    // The result goes into one of the operands, so each component must be computed from the old
    // values and not from those just stored.
    vector_cross(a, make_vector(0, 1, 0), &a);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 1.0f);
    Vector3 b = make_vector(2, 3, 4);
    vector_cross(make_vector(1, 0, 0), b, &b); // (0, -4, 3)
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.y, -4.0f);
    EXPECT_EQ(b.z, 3.0f);
}

TEST(MatrixMulVector, RowsTimesVectorIntoSharedStorage) {
    const Matrix3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Vector3 v = make_vector(1, -1, 2);
    matrix_mul_vector(m, v, &v);
    // The first row gives 1 x 1 - 2 x 1 + 3 x 2 = 5. Had that x been used in the second row, it
    // would give 27 and not 11.
    EXPECT_EQ(v.x, 5.0f);
    EXPECT_EQ(v.y, 11.0f);
    EXPECT_EQ(v.z, 17.0f);
}

TEST(MatrixFromColumns, VectorsBecomeColumns) {
    Matrix3 m;
    matrix_from_columns(&m, make_vector(1, 2, 3), make_vector(4, 5, 6), make_vector(7, 8, 9));
    // The initialiser lists rows, so the first vector (1, 2, 3) appears as the first number of
    // each row.
    expect_matrix_eq(m, Matrix3{1, 4, 7, 2, 5, 8, 3, 6, 9});
}

TEST(ProjectPoint, CentreAndOffsets) {
    float sx = -1, sy = -1;
    EXPECT_TRUE(project_point(0, 0, 2, &sx, &sy));
    EXPECT_EQ(sx, 160.0f);
    EXPECT_EQ(sy, 120.0f);
    // At depth 180 an offset of 10 is 10 pixels from the centre (160, 120). Negative y goes to a
    // smaller row, so the projection does not flip the axis.
    EXPECT_TRUE(project_point(10, -10, 180, &sx, &sy));
    EXPECT_EQ(sx, 170.0f);
    EXPECT_EQ(sy, 110.0f);
}

TEST(ProjectPoint, NearBehindAndAtTheEyeAreRefusedUntouched) {
    // Depth 2 is the nearest one accepted, as the test above shows, and the first value here is
    // just below it. The non-number needs a check that fails when the comparison is false.
    const float depths[] = {
        1.9999999f, 1.0f, 0.0f, -0.0f, -5.0f, -1e30f, std::numeric_limits<float>::quiet_NaN()};
    for (float z : depths) {
        // Values that no projection of this point is likely to give, so a write before the refusal
        // would be seen.
        float sx = 12.5f, sy = -3.25f;
        EXPECT_FALSE(project_point(1, 1, z, &sx, &sy)) << z;
        EXPECT_EQ(sx, 12.5f);
        EXPECT_EQ(sy, -3.25f);
    }
}

TEST(CameraSet, BasisHasTheColumns) {
    Camera c;
    camera_set(&c, make_vector(1, 2, 3), make_vector(1, 0, 0), make_vector(0, 1, 0),
               make_vector(0, 0, 1));
    EXPECT_EQ(c.position.z, 3.0f);
    expect_matrix_eq(c.basis, diag(1, 1, 1));
}

TEST(CameraLookAt, StraightAheadGivesIdentity) {
    Camera c{};
    camera_look_at(&c, make_vector(0, 0, 0), make_vector(0, 0, 10));
    expect_matrix_eq(c.basis, diag(1, 1, 1));
    EXPECT_EQ(c.right.x, 1.0f);
    EXPECT_EQ(c.up.y, 1.0f);
    EXPECT_EQ(c.forward.z, 1.0f);
}

// The aim (0, 0.6, 0.8) has unit length already. Right is world up crossed with it, (0.8, 0, 0),
// and is left at that length. Up is forward crossed with right, (0, 0.64, -0.48), also 0.8 long.
// The steeper the view, the shorter both become.
TEST(CameraLookAt, TiltedViewShrinksRightAndUpAlike) {
    Camera c{};
    camera_look_at(&c, make_vector(1, 2, 3), make_vector(1, 2.6f, 3.8f));
    EXPECT_EQ(c.position.x, 1.0f);
    EXPECT_EQ(c.position.y, 2.0f);
    EXPECT_NEAR(c.forward.y, 0.6, 1e-6);
    EXPECT_NEAR(c.forward.z, 0.8, 1e-6);
    EXPECT_NEAR(c.right.x, 0.8, 1e-6);
    EXPECT_EQ(c.right.y, 0.0f);
    EXPECT_NEAR(c.right.z, 0.0, 1e-7);
    EXPECT_NEAR(c.up.x, 0.0, 1e-7);
    EXPECT_NEAR(c.up.y, 0.64, 1e-6);
    EXPECT_NEAR(c.up.z, -0.48, 1e-6);
    // Orthogonal axes, forward of unit length, right and up of one length.
    EXPECT_NEAR(dot(c.right, c.up), 0.0, 1e-6);
    EXPECT_NEAR(dot(c.right, c.forward), 0.0, 1e-6);
    EXPECT_NEAR(dot(c.up, c.forward), 0.0, 1e-6);
    EXPECT_NEAR(dot(c.forward, c.forward), 1.0, 1e-6);
    EXPECT_NEAR(dot(c.right, c.right), dot(c.up, c.up), 1e-6);
    Matrix3 expected;
    matrix_from_columns(&expected, c.right, c.up, c.forward);
    expect_matrix_eq(c.basis, expected);
    // The basis inverts with det = s^2 = 0.64.
    Matrix3 inv;
    EXPECT_TRUE(matrix_invert(&inv, c.basis));
    // Right is 0.8 along x, so the inverse stretches x by 1 / 0.8 = 1.25.
    EXPECT_NEAR(inv.m00, 1.25, 1e-5);
}

// With no height difference the aim is at a right angle to world up, so right and up come out at
// full length and the basis does not shrink.
TEST(CameraLookAt, LevelViewIsARotation) {
    Camera c{};
    camera_look_at(&c, make_vector(30, 0, 0), make_vector(10, 0, 25));
    EXPECT_NEAR(dot(c.right, c.right), 1.0, 1e-6);
    EXPECT_NEAR(dot(c.up, c.up), 1.0, 1e-6);
    EXPECT_NEAR(dot(c.right, c.forward), 0.0, 1e-6);
    EXPECT_NEAR(dot(c.up, c.forward), 0.0, 1e-6);
}

TEST(CameraLookAt, DegenerateAimsGiveZeroAxesNotNonNumbers) {
    struct Case {
        // An eye on its target has no direction at all, and an aim straight up or down is parallel
        // to world up. In both cases the cross product for the right axis is zero.
        Vector3 eye, target;
    } cases[] = {{{5, 5, 5}, {5, 5, 5}}, {{0, 0, 0}, {0, 10, 0}}, {{0, 0, 0}, {0, -3, 0}}};
    for (const Case& k : cases) {
        Camera c{};
        camera_look_at(&c, k.eye, k.target);
        for (int i = 0; i < 9; i++)
            EXPECT_FALSE(std::isnan(elements(c.basis)[i]));
        EXPECT_EQ(dot(c.right, c.right), 0.0);
        Matrix3 inv = filled(3.0f);
        // A zero right axis makes the determinant 0, so the failed inversion is how a caller
        // learns that the view cannot be used.
        EXPECT_FALSE(matrix_invert(&inv, c.basis));
    }
}

TEST(WorldUp, IsPlusY) {
    EXPECT_EQ(WORLD_UP.x, 0.0f);
    EXPECT_EQ(WORLD_UP.y, 1.0f);
    EXPECT_EQ(WORLD_UP.z, 0.0f);
}

} // namespace
