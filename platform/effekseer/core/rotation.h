// The one composition of the three rotation angles: about x, then y, then z, for
// row vectors. Callers bring the sines and cosines (the manager has its own, cheaper
// ones than the C library's).
#pragma once

namespace Effekseer::internal {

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
