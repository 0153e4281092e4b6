// math3d.h: the second act's single-precision vectors and 3 x 3 matrices,
// the perspective projection onto the 320 x 240 frame, and the act's one
// camera. Values are stored as floats and worked out in double.
#pragma once

// The float nearest a value worked out in double: how every stored value is made.
inline float to_float(double value) {
    return static_cast<float>(value);
}
// a x b of two floats, worked out in double.
inline double product(float a, float b) {
    return static_cast<double>(a) * b;
}
// a - b of two floats, worked out in double and stored as a float.
inline float float_sub(float a, float b) {
    return static_cast<float>(static_cast<double>(a) - b);
}
// a + b, worked out in double and stored as a float.
inline float float_add(float a, double b) {
    return static_cast<float>(a + b);
}

struct Vector3 {
    float x; // camera space: to the right on screen
    float y; // camera space: down the screen
    float z; // camera space: depth away from the eye
};

// Nine floats in row-major order; mRC is row R, column C.
struct Matrix3 {
    float m00, m01, m02;
    float m10, m11, m12;
    float m20, m21, m22;
};

struct Camera {
    Vector3 position; // eye point in world space
    Vector3 right;    // camera x axis in world space, not necessarily unit length
    Vector3 up;       // camera y axis in world space, not necessarily unit length
    Vector3 forward;  // camera z axis in world space, unit length after camera_look_at
    Matrix3 basis;    // columns right, up, forward: world = basis x camera
};

#define PROJECT_NEAR 2.0f    // nearest camera depth project_point accepts
#define PROJECT_FOCAL 180.0f // focal factor in pixels
#define PROJECT_CENTRE_X 160.0f
#define PROJECT_CENTRE_Y 120.0f

extern const Vector3 WORLD_UP; // (0, 1, 0), used only by camera_look_at
extern Camera ActCamera;       // the second act's one camera

Vector3 make_vector(float x, float y, float z); // (x, y, z) by value
// out gets c0, c1, c2 as its columns 0, 1, 2.
void matrix_from_columns(Matrix3* out, Vector3 c0, Vector3 c1, Vector3 c2);
// out = m x v; out may be the storage v came from.
void matrix_mul_vector(Matrix3 m, Vector3 v, Vector3* out);
// true with the inverse of a in out; false when |det| < 0.01 (or det is not a
// number), with only out's first column set, to a's first-row cofactors.
bool matrix_invert(Matrix3* out, Matrix3 a);
// Divides each component by the vector's length; a zero vector stays zero.
void vector_normalize(Vector3* v);
// out = a x b; out may be the storage a or b came from.
void vector_cross(Vector3 a, Vector3 b, Vector3* out);
// true with the screen position of camera-space (x, y, z); false with sx, sy
// untouched when z < 2.0 (or z is not a number).
bool project_point(float x, float y, float z, float* sx, float* sy);
// Stores the four vectors; basis = columns right, up, forward.
void camera_set(Camera* camera, Vector3 position, Vector3 right, Vector3 up, Vector3 forward);
// Aims the camera from eye at target: unit forward, right = WORLD_UP x
// forward and up = forward x right (both unnormalised), position = eye.
void camera_look_at(Camera* camera, Vector3 eye, Vector3 target);
