// The motion of a segment's instances in one step: each moves along its path
// (and turns, where its node rotates); at a whole frame each ages by a frame, and
// in a segment whose node spawns nothing the dead leave at once, the survivors
// closing up behind them in spawn order (the dead at its front only move its
// start). Four instances at a time with SSE2; the same arithmetic one at a time
// for the rest.
//
// A damped node's instances follow the continuous motion v' = a - lambda v (see
// DampingOver, features.h) with the step's factors; an aligned node whose
// velocity changes keeps its heading, the last velocity in the x-y plane that was
// not zero.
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

// One instance after a step: what the step changes.
struct Moved {
  float pos[3], vel[3], rot[3], head[2];
  std::int32_t frames;
};

// What a step does to every instance of the segment.
struct StepOf {
  float dt, half;
  bool wholeFrame;
  const internal::Damping* damp;  // null: not damped
};

inline void MoveOne(const Columns& c, std::int32_t i, const StepOf& st, Moved& m) {
  const float dt = st.dt, half = st.half;
  for (int k = 0; k < 3; ++k) {
    // The path through the positions that whole-frame steps reach (see Spawn,
    // stepping.cpp).
    if (st.damp) {
      const internal::Damping& d = *st.damp;
      if (c.acc[k]) {
        m.pos[k] = c.pos[k][i] + (c.vel[k][i] * d.g + c.acc[k][i] * d.h);
        m.vel[k] = c.vel[k][i] * d.decay + c.acc[k][i] * d.g;
      } else {
        m.pos[k] = c.pos[k][i] + c.vel[k][i] * d.g;
        m.vel[k] = c.vel[k][i] * d.decay;
      }
    } else if (c.acc[k]) {
      m.pos[k] = c.pos[k][i] + (c.vel[k][i] * dt + c.acc[k][i] * half);
      m.vel[k] = c.vel[k][i] + c.acc[k][i] * dt;
    } else {
      m.pos[k] = c.pos[k][i] + c.vel[k][i] * dt;
      m.vel[k] = c.vel[k][i];
    }
    m.rot[k] = !c.rot[k] ? 0.0f : c.turn ? c.rot[k][i] + c.spin[k][i] * dt : c.rot[k][i];
  }
  if (c.head[0]) {
    const bool moves = m.vel[0] != 0.0f || m.vel[1] != 0.0f;
    for (int k = 0; k < 2; ++k) m.head[k] = moves ? m.vel[k] : c.head[k][i];
  }
  m.frames = c.frames[i];
  if (st.wholeFrame && m.frames < internal::kFramesMax) ++m.frames;
}

// Writes a moved instance at `to`; from another place, what the step does not
// change comes along.
inline void Put(const Columns& c, std::int32_t from, std::int32_t to, const Moved& m) {
  for (int k = 0; k < 3; ++k) {
    c.pos[k][to] = m.pos[k];
    c.vel[k][to] = m.vel[k];
    if (c.rot[k]) c.rot[k][to] = m.rot[k];
  }
  if (c.head[0])
    for (int k = 0; k < 2; ++k) c.head[k][to] = m.head[k];
  c.frames[to] = m.frames;
  if (from == to) return;
  for (int k = 0; k < 3; ++k) {
    if (c.acc[k]) c.acc[k][to] = c.acc[k][from];
    if (c.spin[k]) c.spin[k][to] = c.spin[k][from];
  }
  if (c.flip) c.flip[to] = c.flip[from];
  if (c.size) {
    c.size[to] = c.size[from];
    c.tint[to] = c.tint[from];
  }
  c.life[to] = c.life[from];
  c.last[to] = c.last[from];
  c.seq[to] = c.seq[from];
}

// The walk of one segment: `write` is where the next survivor goes when the dead
// leave; the dead of its front just move its start.
struct Walk {
  const Columns& c;
  bool removeDead;
  std::uint64_t* dying;
  std::int32_t& dyingCount;
  std::int32_t write;
  std::int32_t first = kNone;  // where the survivors start
  std::int32_t deaths = 0;

  void One(std::int32_t i, const Moved& m, bool alive) {
    if (!alive) {
      dying[dyingCount++] = c.seq[i];
      ++deaths;
      if (!removeDead)
        Put(c, i, i, m);  // it still spawns this step, from where it moved to
      else if (first == kNone)
        write = i + 1;
      return;
    }
    if (!removeDead) {
      Put(c, i, i, m);
      return;
    }
    if (first == kNone) first = write;
    Put(c, i, write++, m);
  }
};

#if defined(__SSE2__)
// A step's factors as vectors, made once per segment: in the loop the compiler
// would load them again after every store (the columns' floats might be them).
struct StepVectors {
  __m128 dt, half, g, decay, h;
  explicit StepVectors(const StepOf& st)
      : dt(_mm_set1_ps(st.dt)),
        half(_mm_set1_ps(st.half)),
        g(_mm_set1_ps(st.damp ? st.damp->g : 0.0f)),
        decay(_mm_set1_ps(st.damp ? st.damp->decay : 0.0f)),
        h(_mm_set1_ps(st.damp ? st.damp->h : 0.0f)) {}
};

// Four instances at once, i to i+3: moved, aged, and written where they go.
template <bool kDamped>
inline void MoveFour(const Columns& c, std::int32_t i, const StepOf& st, const StepVectors& sv, Walk& walk) {
  const bool wholeFrame = st.wholeFrame;
  const __m128 vdt = sv.dt, vhalf = sv.half;
  __m128 pos[3], vel[3], rot[3], head[2];
#pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) {
    pos[k] = _mm_loadu_ps(c.pos[k] + i);
    vel[k] = _mm_loadu_ps(c.vel[k] + i);
    if (kDamped) {
      const __m128 g = sv.g, decay = sv.decay;
      if (c.acc[k]) {
        const __m128 a = _mm_loadu_ps(c.acc[k] + i);
        pos[k] = _mm_add_ps(pos[k], _mm_add_ps(_mm_mul_ps(vel[k], g), _mm_mul_ps(a, sv.h)));
        vel[k] = _mm_add_ps(_mm_mul_ps(vel[k], decay), _mm_mul_ps(a, g));
      } else {
        pos[k] = _mm_add_ps(pos[k], _mm_mul_ps(vel[k], g));
        vel[k] = _mm_mul_ps(vel[k], decay);
      }
    } else if (c.acc[k]) {
      const __m128 a = _mm_loadu_ps(c.acc[k] + i);
      pos[k] = _mm_add_ps(pos[k], _mm_add_ps(_mm_mul_ps(vel[k], vdt), _mm_mul_ps(a, vhalf)));
      vel[k] = _mm_add_ps(vel[k], _mm_mul_ps(a, vdt));
    } else {
      pos[k] = _mm_add_ps(pos[k], _mm_mul_ps(vel[k], vdt));
    }
    if (!c.rot[k])
      rot[k] = _mm_setzero_ps();
    else if (c.turn)
      rot[k] = _mm_add_ps(_mm_loadu_ps(c.rot[k] + i), _mm_mul_ps(_mm_loadu_ps(c.spin[k] + i), vdt));
    else
      rot[k] = _mm_loadu_ps(c.rot[k] + i);
  }
  if (c.head[0]) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 still = _mm_and_ps(_mm_cmpeq_ps(vel[0], zero), _mm_cmpeq_ps(vel[1], zero));
    for (int k = 0; k < 2; ++k)
      head[k] = _mm_or_ps(_mm_and_ps(still, _mm_loadu_ps(c.head[k] + i)), _mm_andnot_ps(still, vel[k]));
  }
  __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.frames + i));
  int alive = 0xF;
  if (wholeFrame) {
    frames = _mm_sub_epi32(frames, _mm_cmplt_epi32(frames, _mm_set1_epi32(internal::kFramesMax)));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.last + i));
    alive = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(frames, last)));
  }
  const bool shifted = walk.removeDead && walk.first != kNone && walk.write != i;
  if (alive == 0xF && !shifted) {  // the usual case: in place
    if (walk.removeDead && walk.first == kNone) walk.first = i;
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      _mm_storeu_ps(c.pos[k] + i, pos[k]);
      if (kDamped || c.acc[k]) _mm_storeu_ps(c.vel[k] + i, vel[k]);
      if (c.rot[k] && c.turn) _mm_storeu_ps(c.rot[k] + i, rot[k]);
    }
    if (c.head[0])
      for (int k = 0; k < 2; ++k) _mm_storeu_ps(c.head[k] + i, head[k]);
    if (wholeFrame) _mm_storeu_si128(reinterpret_cast<__m128i*>(c.frames + i), frames);
    if (walk.removeDead) walk.write = i + 4;
    return;
  }
  if (alive == 0xF) {  // behind earlier deaths: all four close up
    const std::int32_t to = walk.write;
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      _mm_storeu_ps(c.pos[k] + to, pos[k]);
      _mm_storeu_ps(c.vel[k] + to, vel[k]);
      if (c.acc[k]) _mm_storeu_ps(c.acc[k] + to, _mm_loadu_ps(c.acc[k] + i));
      if (c.rot[k]) {
        _mm_storeu_ps(c.rot[k] + to, rot[k]);
        _mm_storeu_ps(c.spin[k] + to, _mm_loadu_ps(c.spin[k] + i));
      }
    }
    if (c.head[0])
      for (int k = 0; k < 2; ++k) _mm_storeu_ps(c.head[k] + to, head[k]);
    if (c.flip) _mm_storeu_ps(c.flip + to, _mm_loadu_ps(c.flip + i));
    if (c.size) {
      _mm_storeu_ps(c.size + to, _mm_loadu_ps(c.size + i));
      _mm_storeu_ps(c.tint + to, _mm_loadu_ps(c.tint + i));
    }
    _mm_storeu_ps(c.life + to, _mm_loadu_ps(c.life + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.frames + to), frames);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.last + to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.last + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.seq + to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.seq + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.seq + to + 2),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.seq + i + 2)));
    walk.write = to + 4;
    return;
  }
  // Some of the four die: one at a time.
  alignas(16) float p[3][4], v[3][4], r[3][4], h[2][4];
  alignas(16) std::int32_t f[4];
#pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) {
    _mm_store_ps(p[k], pos[k]);
    _mm_store_ps(v[k], vel[k]);
    _mm_store_ps(r[k], rot[k]);
  }
  if (c.head[0])
    for (int k = 0; k < 2; ++k) _mm_store_ps(h[k], head[k]);
  _mm_store_si128(reinterpret_cast<__m128i*>(f), frames);
#pragma GCC unroll 4
  for (int lane = 0; lane < 4; ++lane) {
    Moved m = {};
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      m.pos[k] = p[k][lane];
      m.vel[k] = v[k][lane];
      m.rot[k] = r[k][lane];
    }
    if (c.head[0])
      for (int k = 0; k < 2; ++k) m.head[k] = h[k][lane];
    m.frames = f[lane];
    walk.One(i + lane, m, (alive >> lane) & 1);
  }
}
#endif

}  // namespace

std::int32_t Manager::Impl::MoveSegment(std::int32_t s, float dt, float half, bool wholeFrame, bool removeDead,
                                        bool turn, const internal::Damping* damp) {
  Segment& g = arena[s];
  const Columns c(arena, g.fields, turn);
  const std::int32_t begin = g.start, end = g.start + g.count;
  Walk walk{c, removeDead && wholeFrame, dying.data(), dyingCount, begin};
  const StepOf st{dt, half, wholeFrame, damp};
  std::int32_t i = begin;
#if defined(__SSE2__)
  const StepVectors sv(st);
  if (damp)
    for (; i + 4 <= end; i += 4) MoveFour<true>(c, i, st, sv, walk);
  else
    for (; i + 4 <= end; i += 4) MoveFour<false>(c, i, st, sv, walk);
#endif
  for (; i < end; ++i) {
    Moved m = {};
    MoveOne(c, i, st, m);
    walk.One(i, m, !wholeFrame || m.frames < c.last[i]);
  }
  if (walk.removeDead) {
    if (walk.first == kNone) {
      g.start = g.base;
      g.count = 0;
    } else {
      g.start = walk.first;
      g.count = walk.write - walk.first;
    }
  }
  return walk.deaths;
}

}  // namespace Effekseer
