/*
 * Builds and combines 4x4 matrices for row vectors: a point is multiplied from the left, and
 * translation sits in row 3. The builders overwrite the whole matrix and return it, so nothing of
 * an earlier value survives a call. Inverse and Mul work in a local matrix and write the result
 * last. Transform applies the finished matrix to a point.
 */
#include <cmath>
#include <cstring>

#include "Effekseer.h"
#include "core/rotation.h"

namespace Effekseer {
namespace {

Vector3D Sub(const Vector3D& a, const Vector3D& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
float Dot(const Vector3D& a, const Vector3D& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
Vector3D Cross(const Vector3D& a, const Vector3D& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
Vector3D Normalize(const Vector3D& v) {
  float length = std::sqrt(Dot(v, v));
  // A zero vector comes back unchanged instead of turning into NaNs.
  if (length == 0.0f) return v;
  return {v.X / length, v.Y / length, v.Z / length};
}

}  // namespace

Matrix44::Matrix44() { Indentity(); }

Matrix44& Matrix44::Indentity() {
  std::memset(Values, 0, sizeof Values);
  Values[0][0] = Values[1][1] = Values[2][2] = Values[3][3] = 1.0f;
  return *this;
}

// Maps view space, looking down -z, to depth 0 at zn and 1 at zf. With zn = 1 and zf = 11, both z
// terms are -0.1: z = -1 gives 0.1 - 0.1 = 0, and z = -11 gives 1.1 - 0.1 = 1. Width and height
// must not be zero, and zn must differ from zf.
Matrix44& Matrix44::OrthographicRH(float width, float height, float zn, float zf) {
  std::memset(Values, 0, sizeof Values);
  Values[0][0] = 2.0f / width;
  Values[1][1] = 2.0f / height;
  Values[2][2] = 1.0f / (zn - zf);
  Values[3][2] = zn / (zn - zf);
  Values[3][3] = 1.0f;
  return *this;
}

Matrix44& Matrix44::LookAtRH(const Vector3D& eye, const Vector3D& at, const Vector3D& up) {
  // Points from the target back to the eye, so what is looked at lies at negative z. If eye equals
  // at, or up is parallel to this axis, the cross product is zero and x and y stay zero vectors.
  Vector3D z = Normalize(Sub(eye, at));
  Vector3D x = Normalize(Cross(up, z));
  // Already of unit length, since z and x are perpendicular unit vectors.
  Vector3D y = Cross(z, x);
  Values[0][0] = x.X;
  Values[0][1] = y.X;
  Values[0][2] = z.X;
  Values[0][3] = 0.0f;
  Values[1][0] = x.Y;
  Values[1][1] = y.Y;
  Values[1][2] = z.Y;
  Values[1][3] = 0.0f;
  Values[2][0] = x.Z;
  Values[2][1] = y.Z;
  Values[2][2] = z.Z;
  Values[2][3] = 0.0f;
  // Moves the eye to the origin, measured along the new axes. For an eye at (0, 0, 5) looking at
  // the origin with up = +y, this row is (0, 0, -5), and the origin lands at z = -5.
  Values[3][0] = -Dot(x, eye);
  Values[3][1] = -Dot(y, eye);
  Values[3][2] = -Dot(z, eye);
  Values[3][3] = 1.0f;
  return *this;
}

Matrix44& Matrix44::Translation(float x, float y, float z) {
  Indentity();
  Values[3][0] = x;
  Values[3][1] = y;
  Values[3][2] = z;
  return *this;
}

Matrix44& Matrix44::Scaling(float x, float y, float z) {
  Indentity();
  Values[0][0] = x;
  Values[1][1] = y;
  Values[2][2] = z;
  return *this;
}

// Angles are in radians. Only the upper 3x3 comes from the composed rotation; the identity
// supplies the rest.
Matrix44& Matrix44::RotationXYZ(float x, float y, float z) {
  float r[3][3];
  internal::ComposeRotationXYZ(std::sin(x), std::cos(x), std::sin(y), std::cos(y), std::sin(z), std::cos(z), r);
  Indentity();
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) Values[row][column] = r[row][column];
  return *this;
}

Matrix44& Matrix44::Inverse(Matrix44& out, const Matrix44& in) {
  const float(&m)[4][4] = in.Values;
  // The 2x2 minors of rows 0 and 1 (a) and of rows 2 and 3 (b), shared by the determinant and the
  // cofactors below. For Scaling(2, 4, 5), a0 = 8 and b5 = 5, so det = 40 and the first entry is 4
  // x 5 / 40 = 0.5.
  float a0 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  float a1 = m[0][0] * m[1][2] - m[0][2] * m[1][0];
  float a2 = m[0][0] * m[1][3] - m[0][3] * m[1][0];
  float a3 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  float a4 = m[0][1] * m[1][3] - m[0][3] * m[1][1];
  float a5 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
  float b0 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
  float b1 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
  float b2 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
  float b3 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
  float b4 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
  float b5 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
  float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
  // Starts as the identity, which the singular case returns. It also lets out be the same matrix
  // as in, whose values m still reads below.
  Matrix44 r;
  if (det == 0.0f) {  // singular: nothing sensible to return but the identity
    out = r;
    return out;
  }
  float inv = 1.0f / det;
  r.Values[0][0] = (m[1][1] * b5 - m[1][2] * b4 + m[1][3] * b3) * inv;
  r.Values[0][1] = (-m[0][1] * b5 + m[0][2] * b4 - m[0][3] * b3) * inv;
  r.Values[0][2] = (m[3][1] * a5 - m[3][2] * a4 + m[3][3] * a3) * inv;
  r.Values[0][3] = (-m[2][1] * a5 + m[2][2] * a4 - m[2][3] * a3) * inv;
  r.Values[1][0] = (-m[1][0] * b5 + m[1][2] * b2 - m[1][3] * b1) * inv;
  r.Values[1][1] = (m[0][0] * b5 - m[0][2] * b2 + m[0][3] * b1) * inv;
  r.Values[1][2] = (-m[3][0] * a5 + m[3][2] * a2 - m[3][3] * a1) * inv;
  r.Values[1][3] = (m[2][0] * a5 - m[2][2] * a2 + m[2][3] * a1) * inv;
  r.Values[2][0] = (m[1][0] * b4 - m[1][1] * b2 + m[1][3] * b0) * inv;
  r.Values[2][1] = (-m[0][0] * b4 + m[0][1] * b2 - m[0][3] * b0) * inv;
  r.Values[2][2] = (m[3][0] * a4 - m[3][1] * a2 + m[3][3] * a0) * inv;
  r.Values[2][3] = (-m[2][0] * a4 + m[2][1] * a2 - m[2][3] * a0) * inv;
  r.Values[3][0] = (-m[1][0] * b3 + m[1][1] * b1 - m[1][2] * b0) * inv;
  r.Values[3][1] = (m[0][0] * b3 - m[0][1] * b1 + m[0][2] * b0) * inv;
  r.Values[3][2] = (-m[3][0] * a3 + m[3][1] * a1 - m[3][2] * a0) * inv;
  r.Values[3][3] = (m[2][0] * a3 - m[2][1] * a1 + m[2][2] * a0) * inv;
  out = r;
  return out;
}

// The product applies a first, then b. With a = Scaling(2, 2, 2) and b = Translation(1, 0, 0), the
// point (3, 0, 0) goes to x = 7; with the two swapped it goes to 8.
Matrix44& Matrix44::Mul(Matrix44& out, const Matrix44& a, const Matrix44& b) {
  Matrix44 r;  // out may be a or b
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.Values[i][j] = a.Values[i][0] * b.Values[0][j] + a.Values[i][1] * b.Values[1][j] +
                       a.Values[i][2] * b.Values[2][j] + a.Values[i][3] * b.Values[3][j];
  out = r;
  return out;
}

// Takes the point with w = 1 and ignores the fourth column: there is no divide by w, so a
// perspective matrix would need one afterwards.
Vector3D Matrix44::Transform(const Vector3D& p) const {
  return {p.X * Values[0][0] + p.Y * Values[1][0] + p.Z * Values[2][0] + Values[3][0],
          p.X * Values[0][1] + p.Y * Values[1][1] + p.Z * Values[2][1] + Values[3][1],
          p.X * Values[0][2] + p.Y * Values[1][2] + p.Z * Values[2][2] + Values[3][2]};
}

}  // namespace Effekseer
