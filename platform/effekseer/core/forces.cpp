// The nodes whose motion has no closed form (speed over life, a greatest speed,
// turbulence, orbits, attraction, collision): their instances step in whole
// frames, each frame in a fixed order: the forces (the instance's acceleration,
// turbulence, the orbit's radial and tangential accelerations, attraction), then
// the velocity (damped as a plain node's), then the position (the speed curve and
// the greatest speed, the orbit's turn), then the collisions. What a clock time
// shows depends on the whole frames only: between two, an instance is drawn at
// its last whole frame's position (the base) moved by its velocity and its own
// acceleration over the time since, and turned by the orbit, the same arithmetic
// whatever pieces the time came in.
#include <algorithm>
#include <cmath>

#include "core/features.h"
#include "core/manager_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Effekseer {

using internal::Columns;
using internal::kNone;
using internal::Segment;

namespace {

// A smooth field of three values in [-1, 1]: each lattice point takes three values
// of a fixed table, at a place that a 16-bit hash of the point and the play's seed
// gives, blended between the eight corners of the cell (smoothstep weights, along
// x, then y, then z). The scalar and the four-wide code make the same bits.
constexpr int kNoisePoints = 256;  // a power of two; 4 KB, in the first-level cache
struct NoiseTable {
  alignas(16) float v[kNoisePoints][4] = {};
};
constexpr NoiseTable MakeNoiseTable() {
  NoiseTable table;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int p = 0; p < kNoisePoints; ++p)
    for (int k = 0; k < 3; ++k) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      const std::uint32_t bits = static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 40);  // 24 bits
      table.v[p][k] = static_cast<float>(static_cast<std::int32_t>(bits)) * (2.0f / 16777215.0f) - 1.0f;
    }
  return table;
}
constexpr NoiseTable kNoise = MakeNoiseTable();
constexpr std::uint32_t kHashX = 0x8DA3, kHashY = 0xD817, kHashZ = 0xCB1F, kHashMix = 0x2C1B;

inline std::uint32_t Mix16(std::uint32_t h) {
  h &= 0xFFFFu;
  h ^= h >> 7;
  h = (h * kHashMix) & 0xFFFFu;
  h ^= h >> 8;
  return h & (kNoisePoints - 1);
}

inline float Smooth(float u) { return u * u * (3.0f - 2.0f * u); }

// Keeps a coordinate where a float and its lattice index stay exact.
constexpr float kNoiseSpan = 4194304.0f;  // 2^22 cells
inline float Wrap(float v) { return v > -kNoiseSpan && v < kNoiseSpan ? v : 0.0f; }

inline void Noise(float x, float y, float z, std::uint32_t seed, float out[3]) {
  const float q[3] = {Wrap(x), Wrap(y), Wrap(z)};
  std::int32_t n[3];
  float u[3];
  for (int k = 0; k < 3; ++k) {
    // Rounded down without the library's floor (a call on this target).
    n[k] = static_cast<std::int32_t>(q[k]);
    float whole = static_cast<float>(n[k]);
    if (whole > q[k]) {
      n[k] -= 1;
      whole -= 1.0f;
    }
    u[k] = Smooth(q[k] - whole);
  }
  const std::uint32_t h = static_cast<std::uint32_t>(n[0]) * kHashX + static_cast<std::uint32_t>(n[1]) * kHashY +
                          static_cast<std::uint32_t>(n[2]) * kHashZ + seed;
  float yz[2][2][3];
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy) {
      const std::uint32_t row = h + (dy ? kHashY : 0u) + (dz ? kHashZ : 0u);
      const float* a = kNoise.v[Mix16(row)];
      const float* b = kNoise.v[Mix16(row + kHashX)];
      for (int k = 0; k < 3; ++k) yz[dz][dy][k] = a[k] + (b[k] - a[k]) * u[0];
    }
  for (int k = 0; k < 3; ++k) {
    const float lo = yz[0][0][k] + (yz[0][1][k] - yz[0][0][k]) * u[1];
    const float hi = yz[1][0][k] + (yz[1][1][k] - yz[1][0][k]) * u[1];
    out[k] = lo + (hi - lo) * u[2];
  }
}

#if defined(__SSE2__)
inline __m128 Smooth4(__m128 u) {
  return _mm_mul_ps(_mm_mul_ps(u, u), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), u)));
}

// Noise at four points at once: the hashes in 16-bit halves (SSE2 multiplies
// those), the table's rows gathered and turned into x, y and z vectors.
inline void Noise4(const __m128 p[3], std::uint32_t seed, __m128 out[3]) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128i n[3];
  __m128 u[3];
  for (int k = 0; k < 3; ++k) {
    const __m128 inside =
        _mm_and_ps(_mm_cmpgt_ps(p[k], _mm_set1_ps(-kNoiseSpan)), _mm_cmplt_ps(p[k], _mm_set1_ps(kNoiseSpan)));
    const __m128 q = _mm_and_ps(inside, p[k]);
    n[k] = _mm_cvttps_epi32(q);
    __m128 whole = _mm_cvtepi32_ps(n[k]);
    const __m128 above = _mm_cmpgt_ps(whole, q);
    n[k] = _mm_add_epi32(n[k], _mm_castps_si128(above));  // -1 where above
    whole = _mm_sub_ps(whole, _mm_and_ps(above, one));
    u[k] = Smooth4(_mm_sub_ps(q, whole));
  }
  const __m128i low = _mm_set1_epi32(0xFFFF);
  auto times = [&](__m128i v, std::uint32_t c) {
    return _mm_mullo_epi16(_mm_and_si128(v, low), _mm_set1_epi32(static_cast<int>(c)));
  };
  const __m128i h = _mm_add_epi16(_mm_add_epi16(times(n[0], kHashX), times(n[1], kHashY)),
                                  _mm_add_epi16(times(n[2], kHashZ), _mm_set1_epi32(static_cast<int>(seed & 0xFFFFu))));
  auto mix = [&](__m128i v) {
    v = _mm_and_si128(v, low);
    v = _mm_xor_si128(v, _mm_srli_epi16(v, 7));
    v = _mm_and_si128(_mm_mullo_epi16(v, _mm_set1_epi32(static_cast<int>(kHashMix))), low);
    v = _mm_xor_si128(v, _mm_srli_epi16(v, 8));
    return _mm_and_si128(v, _mm_set1_epi32(kNoisePoints - 1));
  };
  auto corner = [&](__m128i hash, __m128 c[3]) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), mix(hash));
    __m128 r0 = _mm_load_ps(kNoise.v[at[0]]), r1 = _mm_load_ps(kNoise.v[at[1]]), r2 = _mm_load_ps(kNoise.v[at[2]]),
           r3 = _mm_load_ps(kNoise.v[at[3]]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    c[0] = r0;
    c[1] = r1;
    c[2] = r2;
  };
  __m128 yz[2][2][3];
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy) {
      const __m128i row =
          _mm_add_epi16(h, _mm_set1_epi32(static_cast<int>(((dy ? kHashY : 0u) + (dz ? kHashZ : 0u)) & 0xFFFFu)));
      __m128 a[3], b[3];
      corner(row, a);
      corner(_mm_add_epi16(row, _mm_set1_epi32(static_cast<int>(kHashX))), b);
      for (int k = 0; k < 3; ++k) yz[dz][dy][k] = _mm_add_ps(a[k], _mm_mul_ps(_mm_sub_ps(b[k], a[k]), u[0]));
    }
  for (int k = 0; k < 3; ++k) {
    const __m128 lo = _mm_add_ps(yz[0][0][k], _mm_mul_ps(_mm_sub_ps(yz[0][1][k], yz[0][0][k]), u[1]));
    const __m128 hi = _mm_add_ps(yz[1][0][k], _mm_mul_ps(_mm_sub_ps(yz[1][1][k], yz[1][0][k]), u[1]));
    out[k] = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), u[2]));
  }
}
#endif

inline float TableAt(const std::vector<float>& table, float t) {
  const int j = static_cast<int>(t * internal::kTableSteps + 0.5f);
  return table[static_cast<std::size_t>(std::clamp(j, 0, internal::kTableSteps))];
}

// A collision line as the step uses it: in the effect's space, its normal of
// length 1.
struct Line {
  float point[3], normal[3];
};

// What a whole frame of the node shares.
struct NodeFrame {
  const internal::BakedNode& baked;
  internal::Damping damp{};
  bool damped = false;
  std::uint32_t seed = 0;
  float time = 0.0f;     // the turbulence field's third coordinate's offset
  float turn[2] = {};    // the orbit's turn over the frame: cosine, sine
  float target[3] = {};  // attraction's point
  Line lines[kMaxCollisionLines] = {};
  int lineCount = 0;
  bool hitsSpawn = false;  // a child spawns at hits
  explicit NodeFrame(const internal::BakedNode& b) : baked(b) {}
};

inline float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the node has a child spawned at its hits.
bool SpawnsAtHits(const EffectData& data, const NodeData& node) {
  for (std::int32_t child : node.children)
    if (data.nodes[child].Has(kFeatureSpawnAtHit)) return true;
  return false;
}

// The whole frame of a segment's instances; the flags leave out at compile time
// what the node does not use (the general case has them all on).
struct FrameWalk {
  const Columns& c;
  const NodeData& node;
  const NodeFrame& nf;
  internal::Hit* hits;
  std::int32_t& hitCount;
  std::uint64_t* dying;
  std::int32_t& dyingCount;

  // The forces' accelerations at the base, added to a; whether the instance dies
  // (arrived, where it is to die on arrival).
  template <bool kOrbit>
  bool AddForces(std::int32_t i, const float base[3], float t, float a[3], bool turbulence = true) const {
    const Turbulence& tb = node.turbulence;
    const Orbit& ob = node.orbit;
    const Attraction& at = node.attraction;
    bool dies = false;
    if (turbulence && node.Has(kFeatureTurbulence)) {
      const float inverseScale = 1.0f / tb.scale;
      float n[3];
      Noise(base[0] * inverseScale, base[1] * inverseScale, base[2] * inverseScale + nf.time, nf.seed, n);
      const float strength = tb.strength * TableAt(nf.baked.influence, t);
      for (int k = 0; k < 3; ++k) a[k] += n[k] * strength;
    }
    if (kOrbit && node.Has(kFeatureOrbit) && (ob.radial != 0.0f || ob.tangential != 0.0f)) {
      const float rx = base[0] - c.center[0][i], ry = base[1] - c.center[1][i];
      const float r = std::sqrt(rx * rx + ry * ry);
      if (r > 0.0f) {
        const float ux = rx / r, uy = ry / r;
        // Counter-clockwise on screen is clockwise in the effect's x-y plane (its
        // +x is to the screen's left).
        a[0] += ux * ob.radial + uy * ob.tangential;
        a[1] += uy * ob.radial - ux * ob.tangential;
      }
    }
    if (node.Has(kFeatureAttraction)) {
      float d[3];
      for (int k = 0; k < 3; ++k) d[k] = nf.target[k] - base[k];
      const float distance = std::sqrt(Dot3(d, d));
      const bool arrived = distance <= at.radius;
      if (arrived && at.dieOnArrival) dies = true;
      if (distance > 0.0f) {
        const float pull = at.strength * (arrived && at.radius > 0.0f ? distance / at.radius : 1.0f) / distance;
        for (int k = 0; k < 3; ++k) a[k] += d[k] * pull;
      }
    }
    return dies;
  }

  // An instance's end of the frame: aged, and its death noted.
  std::int32_t Age(std::int32_t i, bool dies) {
    const std::int32_t frames = c.frames[i];
    const std::int32_t lived = frames < internal::kFramesMax ? frames + 1 : frames;
    if (dies && lived < c.last[i]) {
      // It dies now: its children are due up to this age only.
      c.last[i] = lived;
      c.life[i] = static_cast<float>(lived);
    }
    c.frames[i] = lived;
    if (lived < c.last[i]) return 0;
    dying[dyingCount++] = c.seq[i];
    return 1;
  }

#if defined(__SSE2__)
  // Four instances at a time, for a node that does not orbit: i to i+3 from `begin`
  // while four are left; returns where it stopped. The same arithmetic as Run, with
  // the forces of each instance (turbulence, attraction) worked out one at a time.
  template <bool kForces, bool kDamped, bool kLife>
  std::int32_t RunFour(std::int32_t begin, std::int32_t end, float dt, std::int32_t& deaths) {
    const Collision& col = node.collision;
    const bool speedCurve = kLife && node.Has(kFeatureSpeedCurve), capped = node.Has(kFeatureGreatestSpeed);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 g = _mm_set1_ps(nf.damp.g), h = _mm_set1_ps(nf.damp.h), decay = _mm_set1_ps(nf.damp.decay);
    const __m128 most = _mm_set1_ps(node.greatestSpeed), vdt = _mm_set1_ps(dt);
    const __m128 keep = _mm_set1_ps(1.0f - col.friction), bounce = _mm_set1_ps(col.bounce);
    const bool damped = kDamped && nf.damped;
    std::int32_t i = begin;
    for (; i + 4 <= end; i += 4) {
      __m128 base[3], v[3], a[3];
      for (int k = 0; k < 3; ++k) {
        base[k] = _mm_loadu_ps(c.base[k] + i);
        v[k] = _mm_loadu_ps(c.vel[k] + i);
        a[k] = c.acc[k] ? _mm_loadu_ps(c.acc[k] + i) : zero;
      }
      alignas(16) float t[4] = {};
      if (kLife)
        _mm_store_ps(t, _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(
                                                             reinterpret_cast<const __m128i*>(c.frames + i))),
                                                         _mm_loadu_ps(c.life + i)),
                                              zero),
                                   one));
      int dies = 0;
      if (kForces && node.Has(kFeatureTurbulence)) {
        const Turbulence& tb = node.turbulence;
        const __m128 inverseScale = _mm_set1_ps(1.0f / tb.scale);
        const __m128 at[3] = {_mm_mul_ps(base[0], inverseScale), _mm_mul_ps(base[1], inverseScale),
                              _mm_add_ps(_mm_mul_ps(base[2], inverseScale), _mm_set1_ps(nf.time))};
        __m128 n[3];
        Noise4(at, nf.seed, n);
        alignas(16) float strength[4];
        for (int lane = 0; lane < 4; ++lane) strength[lane] = tb.strength * TableAt(nf.baked.influence, t[lane]);
        const __m128 vs = _mm_load_ps(strength);
        for (int k = 0; k < 3; ++k) a[k] = _mm_add_ps(a[k], _mm_mul_ps(n[k], vs));
      }
      if (kForces && node.Has(kFeatureAttraction)) {
        alignas(16) float b[3][4], f[3][4];
        for (int k = 0; k < 3; ++k) {
          _mm_store_ps(b[k], base[k]);
          _mm_store_ps(f[k], a[k]);
        }
        for (int lane = 0; lane < 4; ++lane) {
          const float at[3] = {b[0][lane], b[1][lane], b[2][lane]};
          float add[3] = {f[0][lane], f[1][lane], f[2][lane]};
          if (AddForces<false>(i + lane, at, t[lane], add, false)) dies |= 1 << lane;
          for (int k = 0; k < 3; ++k) f[k][lane] = add[k];
        }
        for (int k = 0; k < 3; ++k) a[k] = _mm_load_ps(f[k]);
      }
      const __m128 vOld[3] = {v[0], v[1], v[2]};
      __m128 step[3];
      for (int k = 0; k < 3; ++k) {
        if (damped) {
          step[k] = _mm_add_ps(_mm_mul_ps(v[k], g), _mm_mul_ps(a[k], h));
          v[k] = _mm_add_ps(_mm_mul_ps(v[k], decay), _mm_mul_ps(a[k], g));
        } else {
          step[k] = _mm_add_ps(v[k], _mm_mul_ps(half, a[k]));
          v[k] = _mm_add_ps(v[k], a[k]);
        }
      }
      if (capped) {
        auto cap = [&](__m128 x[3]) {
          const __m128 length = _mm_sqrt_ps(
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], x[0]), _mm_mul_ps(x[1], x[1])), _mm_mul_ps(x[2], x[2])));
          const __m128 over = _mm_cmpgt_ps(length, most);
          const __m128 scale = _mm_or_ps(_mm_and_ps(over, _mm_div_ps(most, length)), _mm_andnot_ps(over, one));
          for (int k = 0; k < 3; ++k) x[k] = _mm_mul_ps(x[k], scale);
        };
        cap(v);
        cap(step);
      }
      if (speedCurve) {
        alignas(16) float m[4];
        for (int lane = 0; lane < 4; ++lane) m[lane] = TableAt(nf.baked.speeds, t[lane]);
        const __m128 vm = _mm_load_ps(m);
        for (int k = 0; k < 3; ++k) step[k] = _mm_mul_ps(step[k], vm);
      }
      __m128 p[3];
      for (int k = 0; k < 3; ++k) p[k] = _mm_add_ps(base[k], step[k]);
      // Collisions: each lane's first line crossed from its front.
      __m128 done = zero;
      for (int l = 0; l < nf.lineCount; ++l) {
        const Line& line = nf.lines[l];
        __m128 n[3], before = zero, after = zero;
        for (int k = 0; k < 3; ++k) {
          n[k] = _mm_set1_ps(line.normal[k]);
          const __m128 q = _mm_set1_ps(line.point[k]);
          before = _mm_add_ps(before, _mm_mul_ps(_mm_sub_ps(base[k], q), n[k]));
          after = _mm_add_ps(after, _mm_mul_ps(_mm_sub_ps(p[k], q), n[k]));
        }
        const __m128 hitMask = _mm_andnot_ps(done, _mm_and_ps(_mm_cmplt_ps(after, zero), _mm_cmpge_ps(before, zero)));
        const int lanes = _mm_movemask_ps(hitMask);
        if (!lanes) continue;
        done = _mm_or_ps(done, hitMask);
        // Lanes without a hit divide by a safe 1; their results are not taken.
        const __m128 gap = _mm_sub_ps(before, after);
        const __m128 share = _mm_div_ps(before, _mm_or_ps(_mm_and_ps(hitMask, gap), _mm_andnot_ps(hitMask, one)));
        __m128 hit[3];
        for (int k = 0; k < 3; ++k) hit[k] = _mm_add_ps(base[k], _mm_mul_ps(_mm_sub_ps(p[k], base[k]), share));
        __m128 np[3], nv[3];
        if (col.response == HitResponse::Bounce) {
          __m128 vh[3], into = zero;
          for (int k = 0; k < 3; ++k) {
            vh[k] = _mm_add_ps(vOld[k], _mm_mul_ps(a[k], share));
            into = _mm_add_ps(into, _mm_mul_ps(vh[k], n[k]));
          }
          const __m128 rest = _mm_sub_ps(one, share);
          const __m128 back = _mm_cmplt_ps(into, zero);
          const __m128 factor = _mm_or_ps(_mm_and_ps(back, bounce), _mm_andnot_ps(back, _mm_set1_ps(-1.0f)));
          __m128 behind = zero;
          for (int k = 0; k < 3; ++k) {
            const __m128 normal = _mm_mul_ps(into, n[k]);
            const __m128 out = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(vh[k], normal), keep), _mm_mul_ps(factor, normal));
            np[k] = _mm_add_ps(_mm_add_ps(hit[k], _mm_mul_ps(out, rest)),
                               _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, a[k]), rest), rest));
            nv[k] = _mm_add_ps(out, _mm_mul_ps(a[k], rest));
            behind = _mm_add_ps(behind, _mm_mul_ps(_mm_sub_ps(np[k], _mm_set1_ps(line.point[k])), n[k]));
          }
          behind = _mm_min_ps(behind, zero);
          for (int k = 0; k < 3; ++k) np[k] = _mm_sub_ps(np[k], _mm_mul_ps(behind, n[k]));
        } else {
          for (int k = 0; k < 3; ++k) {
            np[k] = hit[k];
            nv[k] = col.response == HitResponse::Stop ? zero : v[k];
          }
          if (col.response == HitResponse::Die) dies |= lanes;
        }
        for (int k = 0; k < 3; ++k) {
          p[k] = _mm_or_ps(_mm_and_ps(hitMask, np[k]), _mm_andnot_ps(hitMask, p[k]));
          v[k] = _mm_or_ps(_mm_and_ps(hitMask, nv[k]), _mm_andnot_ps(hitMask, v[k]));
        }
        if (nf.hitsSpawn) {
          alignas(16) float at[3][4], vo[3][4];
          for (int k = 0; k < 3; ++k) {
            _mm_store_ps(at[k], hit[k]);
            _mm_store_ps(vo[k], nv[k]);
          }
          for (int lane = 0; lane < 4; ++lane)
            if (lanes >> lane & 1)
              hits[hitCount++] = {
                  c.seq[i + lane], {at[0][lane], at[1][lane], at[2][lane]}, {vo[0][lane], vo[1][lane], vo[2][lane]}};
        }
      }
      for (int k = 0; k < 3; ++k) {
        _mm_storeu_ps(c.base[k] + i, p[k]);
        _mm_storeu_ps(c.pos[k] + i, p[k]);
        _mm_storeu_ps(c.vel[k] + i, v[k]);
        if (c.rot[k] && c.turn)
          _mm_storeu_ps(c.rot[k] + i,
                        _mm_add_ps(_mm_loadu_ps(c.rot[k] + i), _mm_mul_ps(_mm_loadu_ps(c.spin[k] + i), vdt)));
      }
      if (c.head[0]) {
        const __m128 still = _mm_and_ps(_mm_cmpeq_ps(v[0], zero), _mm_cmpeq_ps(v[1], zero));
        for (int k = 0; k < 2; ++k)
          _mm_storeu_ps(c.head[k] + i,
                        _mm_or_ps(_mm_and_ps(still, _mm_loadu_ps(c.head[k] + i)), _mm_andnot_ps(still, v[k])));
      }
      for (int lane = 0; lane < 4; ++lane) deaths += Age(i + lane, dies >> lane & 1);
    }
    return i;
  }
#endif

  template <bool kForces, bool kOrbit, bool kDamped, bool kLife>
  std::int32_t Run(std::int32_t begin, std::int32_t end, float dt) {
    const Collision& col = node.collision;
    const bool speedCurve = kLife && node.Has(kFeatureSpeedCurve), capped = node.Has(kFeatureGreatestSpeed);
    const bool orbit = kOrbit && node.Has(kFeatureOrbit);
    std::int32_t deaths = 0;
    for (std::int32_t i = begin; i < end; ++i) {
      const std::int32_t frames = c.frames[i];
      const float t = kLife ? std::clamp(static_cast<float>(frames) / c.life[i], 0.0f, 1.0f) : 0.0f;
      float base[3], v[3], a[3];
      for (int k = 0; k < 3; ++k) {
        base[k] = c.base[k][i];
        v[k] = c.vel[k][i];
        a[k] = c.acc[k] ? c.acc[k][i] : 0.0f;
      }
      bool dies = false;
      // Forces.
      if (kForces && AddForces<kOrbit>(i, base, t, a)) dies = true;
      // Velocity, then the step it makes.
      const float vOld[3] = {v[0], v[1], v[2]};
      float step[3];
      for (int k = 0; k < 3; ++k) {
        if (kDamped && nf.damped) {
          step[k] = v[k] * nf.damp.g + a[k] * nf.damp.h;
          v[k] = v[k] * nf.damp.decay + a[k] * nf.damp.g;
        } else {
          step[k] = v[k] + 0.5f * a[k];
          v[k] += a[k];
        }
      }
      if (capped) {
        const float most = node.greatestSpeed;
        const float speed = std::sqrt(Dot3(v, v)), travel = std::sqrt(Dot3(step, step));
        if (speed > most)
          for (float& x : v) x *= most / speed;
        if (travel > most)
          for (float& x : step) x *= most / travel;
      }
      if (speedCurve) {
        const float m = TableAt(nf.baked.speeds, t);
        for (float& x : step) x *= m;
      }
      // Position.
      float p[3];
      if (orbit) {
        const float rx = base[0] - c.center[0][i], ry = base[1] - c.center[1][i];
        const float cs = nf.turn[0], sn = nf.turn[1];
        p[0] = c.center[0][i] + (rx * cs - ry * sn) + step[0];
        p[1] = c.center[1][i] + (rx * sn + ry * cs) + step[1];
        p[2] = base[2] + step[2];
        const float vx = v[0];
        v[0] = vx * cs - v[1] * sn;
        v[1] = vx * sn + v[1] * cs;
      } else {
        for (int k = 0; k < 3; ++k) p[k] = base[k] + step[k];
      }
      // Collisions: the first line crossed from its front this frame.
      for (int l = 0; l < nf.lineCount; ++l) {
        const Line& line = nf.lines[l];
        float from[3], to[3];
        for (int k = 0; k < 3; ++k) {
          from[k] = base[k] - line.point[k];
          to[k] = p[k] - line.point[k];
        }
        const float before = Dot3(from, line.normal), after = Dot3(to, line.normal);
        if (!(after < 0.0f && before >= 0.0f)) continue;
        const float share = before / (before - after);
        float hit[3];
        for (int k = 0; k < 3; ++k) hit[k] = base[k] + (p[k] - base[k]) * share;
        if (col.response == HitResponse::Bounce) {
          // The velocity at the hit, turned back off the line (its part into the
          // line times the bounce, its part along it less the friction), then the
          // rest of the frame from the hit under the same acceleration.
          float vh[3];
          for (int k = 0; k < 3; ++k) vh[k] = vOld[k] + a[k] * share;
          const float into = Dot3(vh, line.normal);
          const float rest = 1.0f - share;
          for (int k = 0; k < 3; ++k) {
            const float normal = into * line.normal[k];
            const float out = (vh[k] - normal) * (1.0f - col.friction) - (into < 0.0f ? col.bounce : -1.0f) * normal;
            p[k] = hit[k] + out * rest + 0.5f * a[k] * rest * rest;
            v[k] = out + a[k] * rest;
          }
          // Not behind the line, whatever the acceleration does in the rest.
          float to2[3];
          for (int k = 0; k < 3; ++k) to2[k] = p[k] - line.point[k];
          const float behind = Dot3(to2, line.normal);
          if (behind < 0.0f)
            for (int k = 0; k < 3; ++k) p[k] -= behind * line.normal[k];
        } else if (col.response == HitResponse::Stop) {
          for (int k = 0; k < 3; ++k) {
            p[k] = hit[k];
            v[k] = 0.0f;
          }
        } else {
          for (int k = 0; k < 3; ++k) p[k] = hit[k];
          dies = true;
        }
        if (nf.hitsSpawn) hits[hitCount++] = {c.seq[i], {hit[0], hit[1], hit[2]}, {v[0], v[1], v[2]}};
        break;
      }
      for (int k = 0; k < 3; ++k) {
        c.base[k][i] = c.pos[k][i] = p[k];
        c.vel[k][i] = v[k];
        if (c.rot[k] && c.turn) c.rot[k][i] += c.spin[k][i] * dt;
      }
      if (c.head[0] && (v[0] != 0.0f || v[1] != 0.0f)) {
        c.head[0][i] = v[0];
        c.head[1][i] = v[1];
      }
      deaths += Age(i, dies);
    }
    return deaths;
  }
};

// A line of `space` into the coordinates the node's instances are kept in: points
// by `to`, normals by its inverse's transpose (`back`), so planes stay planes.
void AddLine(NodeFrame& nf, const CollisionLine& in, const Matrix44& to, const Matrix44& back) {
  const Vector3D p = to.Transform(in.point);
  const float n0[3] = {in.normal.X, in.normal.Y, 0.0f};
  float n[3];
  for (int r = 0; r < 3; ++r) n[r] = back.Values[r][0] * n0[0] + back.Values[r][1] * n0[1] + back.Values[r][2] * n0[2];
  const float length = std::sqrt(Dot3(n, n));
  if (!(length > 0.0f) || !std::isfinite(length)) return;  // a placement scaled to nothing
  Line& line = nf.lines[nf.lineCount++];
  line.point[0] = p.X;
  line.point[1] = p.Y;
  line.point[2] = p.Z;
  for (int r = 0; r < 3; ++r) line.normal[r] = n[r] / length;
}

// The collision lines and the attraction point of a whole frame, in the coordinates
// of the instances they act on: the effect's (`epoch` null) or a world epoch's. A
// line in the world's space stays where it is in the world; one in the effect's
// space and the attraction point go where the effect is now (`now`), for a world
// node's instances too, so a floor carried by the effect and coins pulled to it
// follow SetLocation whenever their instances were born.
void Aim(const NodeData& node, const Matrix44& now, const internal::Epoch* epoch, NodeFrame& nf) {
  Matrix44 fromWorld, toWorld, fromEffect, toEffect;  // into the instances' coordinates and back
  bool worldOk = true, effectOk = true;
  if (!epoch) {
    worldOk = internal::Determinant3(now) != 0.0f;
    Matrix44::Inverse(fromWorld, now);
    toWorld = now;
  } else {
    worldOk = epoch->invertible;
    fromWorld = epoch->inverse;
    toWorld = epoch->placement;
    effectOk = epoch->invertible && internal::Determinant3(now) != 0.0f;
    Matrix44::Mul(fromEffect, now, epoch->inverse);
    Matrix44 nowInverse;
    Matrix44::Inverse(nowInverse, now);
    Matrix44::Mul(toEffect, epoch->placement, nowInverse);
  }
  const Vector3D target = fromEffect.Transform(node.attraction.offset);
  nf.target[0] = target.X;
  nf.target[1] = target.Y;
  nf.target[2] = target.Z;
  nf.lineCount = 0;
  if (!node.Has(kFeatureCollision)) return;
  const bool inWorld = node.collision.space == CollisionSpace::World;
  if (inWorld ? !worldOk : !effectOk) return;
  for (int k = 0; k < node.collision.count && k < kMaxCollisionLines; ++k)
    AddLine(nf, node.collision.lines[k], inWorld ? fromWorld : fromEffect, inWorld ? toWorld : toEffect);
}

}  // namespace

std::int32_t Manager::Impl::MoveStepped(internal::Played& e, std::int32_t s, float dt, bool wholeFrame,
                                        bool removeDead) {
  Segment& g = arena[s];
  const NodeData& node = e.data->nodes[g.node];
  const Columns c(arena, g.fields, node.rotates);
  const std::int32_t begin = g.start, end = g.start + g.count;
  const bool orbit = node.Has(kFeatureOrbit);

  if (!wholeFrame) {
    // Between whole frames: from the base by the time since the last one.
    const float f = static_cast<float>(e.frac + dt);
    const float half = 0.5f * f * f;
    float cs = 1.0f, sn = 0.0f;
    if (orbit) {  // counter-clockwise on screen: clockwise in the effect's x-y plane
      cs = std::cos(node.orbit.speed * f);
      sn = -std::sin(node.orbit.speed * f);
    }
    for (std::int32_t i = begin; i < end; ++i) {
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = c.base[k][i] + c.vel[k][i] * f + (c.acc[k] ? c.acc[k][i] * half : 0.0f);
      if (orbit) {
        const float rx = c.base[0][i] - c.center[0][i], ry = c.base[1][i] - c.center[1][i];
        p[0] += rx * cs - ry * sn - rx;
        p[1] += rx * sn + ry * cs - ry;
      }
      for (int k = 0; k < 3; ++k) {
        c.pos[k][i] = p[k];
        if (c.rot[k] && c.turn) c.rot[k][i] += c.spin[k][i] * dt;
      }
    }
    return 0;
  }

  NodeFrame nf(e.effect->GetBaked()[g.node]);
  nf.damped = node.Has(kFeatureDamping) && node.damping > 0.0f;
  if (nf.damped) nf.damp = internal::DampingOver(node.damping, 1.0f);
  nf.seed = static_cast<std::uint32_t>(e.handle) * 0x9E3779B9u ^ static_cast<std::uint32_t>(g.node) * 0x85EBCA6Bu;
  nf.time = static_cast<float>(std::fmod(e.rootFrames * node.turbulence.speed, 4194304.0));
  nf.turn[0] = std::cos(node.orbit.speed);
  nf.turn[1] = -std::sin(node.orbit.speed);
  nf.hitsSpawn = SpawnsAtHits(*e.data, node);
  FrameWalk walk{c, node, nf, hits.data(), hitCount, dying.data(), dyingCount};
  const std::int32_t hitsBefore = hitCount;
  const bool forces = node.Has(kFeatureTurbulence) || node.Has(kFeatureAttraction) ||
                      (orbit && (node.orbit.radial != 0.0f || node.orbit.tangential != 0.0f));
  const bool life = node.Has(kFeatureTurbulence) || node.Has(kFeatureSpeedCurve);
  // The instantiations by what a node uses most: no forces, no orbit, no life's share.
  const int kind = (forces ? 1 : 0) | (orbit ? 2 : 0) | (nf.damped ? 4 : 0) | (life ? 8 : 0);
  std::int32_t deaths = 0;
  auto walkRun = [&](std::int32_t from, std::int32_t to) {
#if defined(__SSE2__)
    // Without an orbit, four at a time first.
    if (!orbit) switch (kind) {
        case 0: from = walk.RunFour<false, false, false>(from, to, dt, deaths); break;
        case 1 | 8: from = walk.RunFour<true, false, true>(from, to, dt, deaths); break;
        case 4: from = walk.RunFour<false, true, false>(from, to, dt, deaths); break;
        case 8: from = walk.RunFour<false, false, true>(from, to, dt, deaths); break;
        default: from = walk.RunFour<true, true, true>(from, to, dt, deaths); break;
      }
#endif
    switch (kind) {
      case 0: deaths += walk.Run<false, false, false, false>(from, to, dt); break;
      case 1 | 8: deaths += walk.Run<true, false, false, true>(from, to, dt); break;
      case 4: deaths += walk.Run<false, false, true, false>(from, to, dt); break;
      case 8: deaths += walk.Run<false, false, false, true>(from, to, dt); break;
      default: deaths += walk.Run<true, true, true, true>(from, to, dt); break;
    }
  };
  const bool aims = node.Has(kFeatureCollision) || node.Has(kFeatureAttraction);
  const Matrix44 now = aims ? CurrentPlacement(e) : Matrix44();
  if (!node.InWorld() || e.world == kNone) {
    if (aims) Aim(node, now, nullptr, nf);
    walkRun(begin, end);
  } else {
    // A world node's instances are kept in their epochs' coordinates: each run of
    // them takes the lines and the point into its own.
    EpochRuns(e, begin, end, [&](const internal::Epoch& epoch, std::int32_t from, std::int32_t to) {
      if (aims) Aim(node, now, &epoch, nf);
      walkRun(from, to);
    });
  }
  if (hitCount > hitsBefore) hitRuns[hitRunCount++] = {g.node, hitCount};  // one segment a node
  if (removeDead && deaths > 0) arena.RemoveDead(s);
  return deaths;
}

// The children spawned at the step's hits, in the order of the hits, each hit
// spawning its count of every such child of the node that hit; a spawn that finds
// no room is skipped.
void Manager::Impl::SpawnAtHits(internal::Played& e) {
  for (std::int32_t r = 0, h = 0; r < hitRunCount; ++r) {
    const NodeData& hitNode = e.data->nodes[hitRuns[r].node];
    for (; h < hitRuns[r].end; ++h) {
      const internal::Hit& hit = hits[h];
      for (std::int32_t child : hitNode.children) {
        const NodeData& node = e.data->nodes[child];
        if (!node.Has(kFeatureSpawnAtHit) || node.spawnCount <= 0) continue;
        const std::int32_t room = instanceMax - live;
        const std::int32_t made = std::max(0, std::min(room, node.spawnCount));
        e.made += made;
        e.skipped += node.spawnCount - made;
        if (made == 0) continue;
        Parent parent;
        parent.node = &hitNode;
        parent.seq = hit.seq;
        for (int k = 0; k < 3; ++k) {
          parent.at[k] = hit.at[k];
          parent.vel[k] = hit.vel[k];
        }
        Spawn(e, child, parent, made);
      }
    }
  }
  hitCount = 0;
  hitRunCount = 0;
}

namespace internal {

void StartStepped(const Columns& c, const float at[3], std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i)
    for (int k = 0; k < 3; ++k) {
      if (c.base[k]) c.base[k][i] = c.pos[k][i];
      if (c.center[k]) c.center[k][i] = at[k];
    }
}

}  // namespace internal
}  // namespace Effekseer
