// The runtime's own sine and cosine pair, one angle at a time and four at a time
// (SSE2), lane for lane the same bits: the C library's cost would dominate
// drawing otherwise.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Effekseer::internal {

// sin and cos together, without the C library's cost (which dominates drawing
// otherwise): reduction to a quarter turn, then Taylor terms good to about 3e-7.
// 0 gives exactly (0, 1).
inline void SinCos(float angle, float& sine, float& cosine) {
  if (!(std::fabs(angle) < 1.0e6f)) {
    sine = std::sin(angle);
    cosine = std::cos(angle);
    return;
  }
  const double quarter = std::floor(angle * 0.63661977236758134 + 0.5);
  const float r = static_cast<float>(angle - quarter * 1.5707963267948966);
  const float r2 = r * r;
  const float s = r + r * r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040)));
  const float c = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320))));
  // The quarter turn picks and signs the pair without a branch (a random angle's
  // quarter would be mispredicted three times in four): odd quarters swap s and c,
  // quarters 2 and 3 negate the sine, 1 and 2 the cosine (its sign bit, as - does).
  const std::uint32_t q = static_cast<std::uint32_t>(static_cast<int>(quarter));
  std::uint32_t sb, cb;
  std::memcpy(&sb, &s, sizeof sb);
  std::memcpy(&cb, &c, sizeof cb);
  const std::uint32_t swap = 0u - (q & 1u);
  const std::uint32_t sineBits = ((sb & ~swap) | (cb & swap)) ^ ((q & 2u) << 30);
  const std::uint32_t cosineBits = ((cb & ~swap) | (sb & swap)) ^ (((q + 1u) & 2u) << 30);
  std::memcpy(&sine, &sineBits, sizeof sine);
  std::memcpy(&cosine, &cosineBits, sizeof cosine);
}

#if defined(__SSE2__)
// SinCos of four angles, lane for lane the same bits.
inline void SinCos4(__m128 angle, __m128& sine, __m128& cosine) {
  const __m128 magnitude = _mm_and_ps(angle, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  const int far = _mm_movemask_ps(_mm_cmpnlt_ps(magnitude, _mm_set1_ps(1.0e6f)));  // or not finite
  const __m128d twoOverPi = _mm_set1_pd(0.63661977236758134), halfPi = _mm_set1_pd(1.5707963267948966);
  const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
  __m128 r[2];
  __m128i quarter[2];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m128d a = _mm_cvtps_pd(h == 0 ? angle : _mm_movehl_ps(angle, angle));
    const __m128d x = _mm_add_pd(_mm_mul_pd(a, twoOverPi), half);
    // floor: truncation, one less where that went up (below 0). Far lanes give
    // nonsense here and are replaced below.
    __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    q = _mm_sub_pd(q, _mm_and_pd(_mm_cmpgt_pd(q, x), one));
    quarter[h] = _mm_cvttpd_epi32(q);
    r[h] = _mm_cvtpd_ps(_mm_sub_pd(a, _mm_mul_pd(q, halfPi)));
  }
  const __m128 rr = _mm_movelh_ps(r[0], r[1]);
  const __m128i quadrant = _mm_and_si128(_mm_unpacklo_epi64(quarter[0], quarter[1]), _mm_set1_epi32(3));
  const __m128 r2 = _mm_mul_ps(rr, rr);
  const __m128 s =
      _mm_add_ps(rr, _mm_mul_ps(_mm_mul_ps(rr, r2),
                                _mm_add_ps(_mm_set1_ps(-1.0f / 6),
                                           _mm_mul_ps(r2, _mm_add_ps(_mm_set1_ps(1.0f / 120),
                                                                     _mm_mul_ps(r2, _mm_set1_ps(-1.0f / 5040)))))));
  const __m128 c = _mm_add_ps(
      _mm_set1_ps(1.0f),
      _mm_mul_ps(
          r2, _mm_add_ps(
                  _mm_set1_ps(-0.5f),
                  _mm_mul_ps(r2, _mm_add_ps(_mm_set1_ps(1.0f / 24),
                                            _mm_mul_ps(r2, _mm_add_ps(_mm_set1_ps(-1.0f / 720),
                                                                      _mm_mul_ps(r2, _mm_set1_ps(1.0f / 40320)))))))));
  // Quadrants 1 and 3 swap the two; 2 and 3 negate the sine, 1 and 2 the cosine.
  const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 negateSine = _mm_castsi128_ps(_mm_cmpgt_epi32(quadrant, _mm_set1_epi32(1)));
  const __m128i q1 = _mm_add_epi32(quadrant, _mm_set1_epi32(1));
  const __m128 negateCosine =
      _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q1, _mm_set1_epi32(2)), _mm_set1_epi32(2)));
  const __m128 sw = _mm_or_ps(_mm_and_ps(swap, c), _mm_andnot_ps(swap, s));
  const __m128 cw = _mm_or_ps(_mm_and_ps(swap, s), _mm_andnot_ps(swap, c));
  sine = _mm_xor_ps(sw, _mm_and_ps(negateSine, sign));
  cosine = _mm_xor_ps(cw, _mm_and_ps(negateCosine, sign));
  if (far) {
    alignas(16) float a[4], sv[4], cv[4];
    _mm_store_ps(a, angle);
    _mm_store_ps(sv, sine);
    _mm_store_ps(cv, cosine);
    for (int lane = 0; lane < 4; ++lane)
      if ((far >> lane) & 1) SinCos(a[lane], sv[lane], cv[lane]);
    sine = _mm_load_ps(sv);
    cosine = _mm_load_ps(cv);
  }
}

#endif

}  // namespace Effekseer::internal
