// math3d.cpp: vectors, 3 x 3 matrices, the projection and the camera of the
// second act. Every stored value is a float; each expression is worked out
// in double and rounded to float where it is stored.
#include "act2/math3d.h"

#include <cmath>

const Vector3 WORLD_UP = {0.0f, 1.0f, 0.0f};
Camera ActCamera;

Vector3 make_vector(float x, float y, float z) {
    Vector3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

void matrix_from_columns(Matrix3* out, Vector3 c0, Vector3 c1, Vector3 c2) {
    out->m00 = c0.x;
    out->m10 = c0.y;
    out->m20 = c0.z;
    out->m01 = c1.x;
    out->m11 = c1.y;
    out->m21 = c1.z;
    out->m02 = c2.x;
    out->m12 = c2.y;
    out->m22 = c2.z;
}

void matrix_mul_vector(Matrix3 m, Vector3 v, Vector3* out) {
    const double x = v.x, y = v.y, z = v.z;
    out->x = to_float(m.m00 * x + m.m01 * y + m.m02 * z);
    out->y = to_float(m.m10 * x + m.m11 * y + m.m12 * z);
    out->z = to_float(m.m20 * x + m.m21 * y + m.m22 * z);
}

bool matrix_invert(Matrix3* out, Matrix3 a) {
    const double a00 = a.m00, a01 = a.m01, a02 = a.m02;
    const double a10 = a.m10, a11 = a.m11, a12 = a.m12;
    const double a20 = a.m20, a21 = a.m21, a22 = a.m22;

    const float c00 = to_float(a11 * a22 - a12 * a21);
    const float c01 = to_float(a12 * a20 - a10 * a22);
    const float c02 = to_float(a10 * a21 - a11 * a20);
    out->m00 = c00;
    out->m10 = c01;
    out->m20 = c02;

    const float det = to_float(a00 * c00 + a01 * c01 + a02 * c02);
    // A determinant that is not a number counts as singular too, so no
    // division by it ever takes place.
    if (!(std::fabs(det) >= 0.01f))
        return false;

    const double d = det;
    out->m00 = to_float(c00 / d);
    out->m01 = to_float((a02 * a21 - a01 * a22) / d);
    out->m02 = to_float((a01 * a12 - a02 * a11) / d);
    out->m10 = to_float(c01 / d);
    out->m11 = to_float((a00 * a22 - a02 * a20) / d);
    out->m12 = to_float((a02 * a10 - a00 * a12) / d);
    out->m20 = to_float(c02 / d);
    out->m21 = to_float((a01 * a20 - a00 * a21) / d);
    out->m22 = to_float((a00 * a11 - a01 * a10) / d);
    return true;
}

void vector_normalize(Vector3* v) {
    const double x = v->x, y = v->y, z = v->z;
    const float length = to_float(std::sqrt(x * x + y * y + z * z));
    // A zero vector has no direction: it stays zero rather than becoming
    // three non-numbers.
    if (length == 0.0f)
        return;
    v->x = to_float(x / length);
    v->y = to_float(y / length);
    v->z = to_float(z / length);
}

void vector_cross(Vector3 a, Vector3 b, Vector3* out) {
    const double ax = a.x, ay = a.y, az = a.z;
    const double bx = b.x, by = b.y, bz = b.z;
    out->x = to_float(ay * bz - az * by);
    out->y = to_float(az * bx - ax * bz);
    out->z = to_float(ax * by - ay * bx);
}

bool project_point(float x, float y, float z, float* sx, float* sy) {
    // Written so that a depth that is not a number is refused as well.
    if (!(z >= PROJECT_NEAR))
        return false;
    const float k = to_float(double(PROJECT_FOCAL) / z);
    float px = to_float(product(k, x));
    px = float_add(px, PROJECT_CENTRE_X);
    float py = to_float(product(k, y));
    py = float_add(py, PROJECT_CENTRE_Y);
    *sx = px;
    *sy = py;
    return true;
}

void camera_set(Camera* camera, Vector3 position, Vector3 right, Vector3 up, Vector3 forward) {
    camera->position = position;
    camera->right = right;
    camera->up = up;
    camera->forward = forward;
    matrix_from_columns(&camera->basis, right, up, forward);
}

void camera_look_at(Camera* camera, Vector3 eye, Vector3 target) {
    Vector3 forward = make_vector(float_sub(target.x, eye.x), float_sub(target.y, eye.y),
                                  float_sub(target.z, eye.z));
    vector_normalize(&forward);
    Vector3 right;
    vector_cross(WORLD_UP, forward, &right);
    Vector3 up;
    vector_cross(forward, right, &up);
    camera->right = right;
    camera->up = up;
    camera->forward = forward;
    camera->position = eye;
    matrix_from_columns(&camera->basis, right, up, forward);
}
