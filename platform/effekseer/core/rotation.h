// The one composition of the three rotation angles: about x, then y, then z, for
// row vectors. Callers bring the sines and cosines (the manager has its own, cheaper
// ones than the C library's).
#pragma once

#include <cmath>

namespace Effekseer::internal {

// The heading's angle added to a z rotation (sine s, cosine c): unchanged where
// the heading is zero (the instance never moved in the x-y plane).
inline void TurnByHeading(float hx, float hy, float& s, float& c) {
  const float l2 = hx * hx + hy * hy;
  if (!(l2 > 0.0f)) return;
  const float inverse = 1.0f / std::sqrt(l2);
  const float ch = hx * inverse, sh = hy * inverse;
  const float s2 = sh * c + ch * s, c2 = ch * c - sh * s;
  s = s2;
  c = c2;
}

inline void ComposeRotationXYZ(float sx, float cx, float sy, float cy, float sz, float cz, float m[3][3]) {
  m[0][0] = cy * cz;
  m[0][1] = cy * sz;
  m[0][2] = -sy;
  m[1][0] = sx * sy * cz - cx * sz;
  m[1][1] = sx * sy * sz + cx * cz;
  m[1][2] = sx * cy;
  m[2][0] = cx * sy * cz + sx * sz;
  m[2][1] = cx * sy * sz - sx * cz;
  m[2][2] = cx * cy;
}

}  // namespace Effekseer::internal
