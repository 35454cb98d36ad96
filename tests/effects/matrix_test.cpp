// Matrices: row vectors, translation in row 3, Mul(out, a, b) = a then b.
#include "effects_support.h"

namespace effects_test {
namespace {

// Checks the matrix maths element by element or through points it transforms, then the reference
// counting of handles. Expected values are worked out by hand, or come from a second route such as
// a product with the inverse. Several tests pass one matrix as both input and output, so they also
// hold the functions to finishing their reads before they overwrite.
void ExpectMatrix(const Matrix44& m, const float (&expected)[4][4], float tolerance = 1e-6f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.Values[r][c], expected[r][c], tolerance) << "[" << r << "][" << c << "]";
}

void ExpectPoint(const Vector3D& p, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(p.X, x, tolerance);
  EXPECT_NEAR(p.Y, y, tolerance);
  EXPECT_NEAR(p.Z, z, tolerance);
}

TEST(Matrix, OrthographicRHForA640By480Frame) {
  Matrix44 m;
  m.OrthographicRH(640.0f / 20.0f, 480.0f / 20.0f, 0.0f, 5000.0f);
  // The width is 640 / 20 = 32, so x scales by 2 / 32 = 40 / 640; depth scales by 1 / (0 - 5000) =
  // -0.0002.
  const float expected[4][4] = {{40.0f / 640, 0, 0, 0}, {0, 40.0f / 480, 0, 0}, {0, 0, -0.0002f, 0}, {0, 0, 0, 1}};
  ExpectMatrix(m, expected);
}

TEST(Matrix, LookAtRHFromMinusOneZ) {
  Matrix44 m;
  m.LookAtRH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  // The z axis points from target to eye, (0,0,-1), which turns x to -1. Row 3 holds minus the
  // eye's dot product with each axis, here -1 in z.
  const float expected[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, -1, 1}};
  ExpectMatrix(m, expected);
}

TEST(Matrix, LookAtRHMovesTheEyeToTheOrigin) {
  Matrix44 m;
  Vector3D eye(3, 4, 5);
  m.LookAtRH(eye, {1, -2, 0.5f}, {0, 1, 0});
  ExpectPoint(m.Transform(eye), 0, 0, 0);
}

TEST(Matrix, TranslationSitsInRowThree) {
  Matrix44 m;
  m.Translation(1, 2, 3);
  const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  ExpectMatrix(m, expected);
  ExpectPoint(m.Transform({10, 20, 30}), 11, 22, 33);
}

TEST(Matrix, MulAppliesTheLeftMatrixFirstAndMayWriteIntoEitherInput) {
  Matrix44 scale, move, expected;
  scale.Scaling(2, 2, 2);
  move.Translation(1, 0, 0);
  Matrix44::Mul(expected, scale, move);
  ExpectPoint(expected.Transform({1, 1, 1}), 3, 2, 2);  // scaled, then moved

  Matrix44 a = scale;
  Matrix44::Mul(a, a, move);
  ExpectMatrix(a, expected.Values);
  Matrix44 b = move;
  Matrix44::Mul(b, scale, b);
  ExpectMatrix(b, expected.Values);
}

TEST(Matrix, InverseInPlaceUndoesTheMatrix) {
  Matrix44 m, r;
  m.RotationXYZ(0.3f, -1.1f, 2.0f);
  Matrix44::Mul(m, m, r.Translation(4, -5, 6));
  // Scaling goes on the left, so m scales, rotates, then translates. r can be reused because the
  // previous product is already stored in m.
  Matrix44::Mul(m, r.Scaling(2, 3, 0.5f), m);
  Matrix44 inverse = m;
  Matrix44::Inverse(inverse, inverse);
  Matrix44 product;
  Matrix44::Mul(product, m, inverse);
  // A default-constructed matrix is the identity; the tolerance is wider for the rounding of two
  // products and an inverse.
  ExpectMatrix(product, Matrix44().Values, 1e-5f);
}

TEST(Matrix, ScreenToWorldThroughTheInverses) {
  // The camera model's mapping of a 640 x 480 frame: pixel (100, 50) is (-11, 9.5).
  Matrix44 projection, viewport, t, m;
  projection.OrthographicRH(32, 24, 0, 5000);
  Matrix44::Inverse(projection, projection);
  // The remaining elements keep their identity values. The negative y scale flips the axis, as
  // pixel rows count downwards.
  viewport.Values[0][0] = 320;
  viewport.Values[1][1] = -240;
  viewport.Values[3][0] = 320;
  viewport.Values[3][1] = 240;
  Matrix44::Inverse(viewport, viewport);
  Matrix44::Mul(t, viewport, projection);
  m.Translation(100, 50, 0);
  Matrix44::Mul(m, m, t);
  // x: (100 - 320) / 320 = -0.6875, times half the width 16, is -11. y: (50 - 240) / -240 =
  // 0.7917, times 12, is 9.5.
  EXPECT_NEAR(m.Values[3][0], -11.0f, 1e-4f);
  EXPECT_NEAR(m.Values[3][1], 9.5f, 1e-4f);
}

TEST(Matrix, RotationXYZTurnsAboutXThenYThenZ) {
  const float quarter = 1.57079633f;
  Matrix44 m;
  ExpectPoint(m.RotationXYZ(quarter, 0, 0).Transform({0, 1, 0}), 0, 0, 1);
  ExpectPoint(m.RotationXYZ(0, quarter, 0).Transform({1, 0, 0}), 0, 0, -1);
  ExpectPoint(m.RotationXYZ(0, 0, quarter).Transform({1, 0, 0}), 0, 1, 0);
  // x first takes (0,1,0) to (0,0,1), then y takes that to (1,0,0); y first would leave (0,0,1).
  ExpectPoint(m.RotationXYZ(quarter, quarter, 0).Transform({0, 1, 0}), 1, 0, 0);
}

TEST(Matrix, SingularInverseGivesTheIdentity) {
  Matrix44 m;
  // A zero x scale makes the determinant 0, so no inverse exists.
  m.Scaling(0, 1, 1);
  Matrix44::Inverse(m, m);
  ExpectMatrix(m, Matrix44().Values);
}

TEST(CountedReference, StoreTakesOverCopyAddsResetReleases) {
  SettingRef a = Setting::Create();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetRef(), 1);
  {
    SettingRef b = a;
    EXPECT_EQ(a->GetRef(), 2);
    // The move hands b's count to c, so the total stays 2 and b ends up empty.
    SettingRef c = std::move(b);
    EXPECT_EQ(a->GetRef(), 2);
    EXPECT_FALSE(b);
  }
  EXPECT_EQ(a->GetRef(), 1);
  // Detach gives up the pointer without releasing, so raw now carries the one count and must be
  // handed back.
  Setting* raw = a.Detach();
  EXPECT_FALSE(a);
  EXPECT_EQ(raw->GetRef(), 1);
  SettingRef again(raw);  // takes the count back
  EXPECT_EQ(again->GetRef(), 1);
  again.Reset();
  EXPECT_FALSE(again);
}

}  // namespace
}  // namespace effects_test
