// The draw walk: each shown effect's nodes in file order, each node's instances in
// spawn order, handed to the node's renderer in batches of up to
// kMaxBatchInstances. A batch is built from the node's segment (contiguous
// arrays) four instances at a time: age and its share of the lifetime, scale and
// colour between birth and death, the rotation (sines and cosines only for the
// axes the node turns about), then the effect's placement.
//
// The arithmetic is that of a plain walk one instance at a time (the scalar code
// below, which also does the last instances of a batch), operation for
// operation, so both give the same bits.
//
// A node with features reads its colour (gradient, alpha curve) and its scale
// curve from the tables baked at load (core/features.h), at the entry nearest its
// share of the lifetime; an aligned node turns about z by its heading's angle too
// (the heading normalised: no angle is computed); a flipbook sprite gets its
// frame. Plain nodes take the code they took before.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/features.h"
#include "core/manager_impl.h"
#include "core/rotation.h"
#include "core/sincos.h"

namespace Effekseer {

using internal::kNone;
using internal::Mix;
using internal::Played;
using internal::Segment;
using internal::SinCos;
#if defined(__SSE2__)
using internal::SinCos4;
#endif
namespace fields = internal;

namespace {

// What every instance of the node shares in a draw.
struct NodeLook {
  float scaleBirth[3], scaleSpan[3];  // span: death - birth
  Color colorBirth, colorDeath;
  bool turns;    // the node rotates: the kept angles count
  bool axis[3];  // an angle kept for that axis
  float world[4][4];
  bool diagonal;  // the placement neither rotates nor shears
  double frac;
  // The colour four at a time: the channels that stay (packed as RGBA bytes),
  // and for each that changes, (death - birth, 128) as two 16-bit numbers.
  std::uint32_t steadyColor;
  int changingChannels;
  int changing[4];
  int channelFactors[4];
  int channelBirth[4];
  // Features: null or false where the node has none.
  const std::uint32_t* colorTable;  // packed RGBA, kTableEntries
  const float* scaleTable;          // multipliers of scaleBirth, kTableEntries
  bool align;                       // turns about z by its heading too
  const Stretch* stretch;           // an aligned sprite's length from its speed, or null
  bool flipbook;                    // a frame per instance
  internal::FlipbookClock clock{Flipbook{}};
};

struct Source {
  const float* pos[3];
  const float* rot[3];     // null: 0
  const float* head[2];    // aligned nodes: the heading (or the velocity), else null
  const float* flipStart;  // null: frame 0
  const float* size;       // a random look's size factor and tint (packed RGBA bits), else null
  const float* tint;
  const float* life;
  const std::int32_t* frames;
};

struct Out {
  float* rows[4][3];
  Color* colors;
  std::uint16_t* frames;
};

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

// One instance, i in the arena, into slot k of the batch.
void BuildOne(const NodeLook& look, const Source& src, std::int32_t i, const Out& out, std::int32_t k) {
  const float age = static_cast<float>(static_cast<double>(src.frames[i]) + look.frac);
  const float life = src.life[i];
  const float t = life > 0.0f ? std::min(age / life, 1.0f) : 1.0f;
  const int t256 = static_cast<int>(t * 256.0f + 0.5f);
  float scale[3];
  for (int r = 0; r < 3; ++r)
    scale[r] =
        look.scaleTable ? look.scaleBirth[r] * look.scaleTable[t256] : look.scaleBirth[r] + look.scaleSpan[r] * t;
  if (src.size)
    for (float& s : scale) s *= src.size[i];
  // local = scale x rotation (x, y, z), then moved to the instance's position.
  float local[3][3];
  if (look.turns) {
    float s[3] = {0.0f, 0.0f, 0.0f}, c[3] = {1.0f, 1.0f, 1.0f};
    for (int a = 0; a < 3; ++a)
      if (look.axis[a]) SinCos(src.rot[a][i], s[a], c[a]);
    if (look.align) TurnByHeading(src.head[0][i], src.head[1][i], s[2], c[2]);
    internal::ComposeRotationXYZ(s[0], c[0], s[1], c[1], s[2], c[2], local);
    if (look.stretch) {
      // The x axis lies along the flight: its length grows with the speed.
      const float hx = src.head[0][i], hy = src.head[1][i];
      const float length = std::sqrt(hx * hx + hy * hy) * look.stretch->factor;
      scale[0] *= std::min(std::max(length, look.stretch->minLength), look.stretch->maxLength);
    }
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) local[r][col] *= scale[r];
  }
  const auto& w = look.world;
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      float v;
      if (!look.turns)
        v = scale[r] * w[r][col];
      else if (look.diagonal)
        v = local[r][col] * w[col][col];
      else
        v = local[r][0] * w[0][col] + local[r][1] * w[1][col] + local[r][2] * w[2][col];
      out.rows[r][col][k] = v;
    }
  }
  const float p[3] = {src.pos[0][i], src.pos[1][i], src.pos[2][i]};
  for (int col = 0; col < 3; ++col) {
    out.rows[3][col][k] = look.diagonal ? p[col] * w[col][col] + w[3][col]
                                        : p[0] * w[0][col] + p[1] * w[1][col] + p[2] * w[2][col] + w[3][col];
  }
  Color& color = out.colors[k];
  if (look.colorTable) {
    std::memcpy(static_cast<void*>(&color), look.colorTable + t256, sizeof color);
  } else {
    color.R = Mix(look.colorBirth.R, look.colorDeath.R, t256);
    color.G = Mix(look.colorBirth.G, look.colorDeath.G, t256);
    color.B = Mix(look.colorBirth.B, look.colorDeath.B, t256);
    color.A = Mix(look.colorBirth.A, look.colorDeath.A, t256);
  }
  if (src.tint) {
    Color tint;
    std::memcpy(static_cast<void*>(&tint), src.tint + i, sizeof tint);
    color = internal::Tinted(color, tint);
  }
  if (look.flipbook) out.frames[k] = look.clock.At(age, t, src.flipStart ? src.flipStart[i] : 0.0f);
}

#if defined(__SSE2__)
// How a node turns: not at all, about z only (the usual case of effects in the
// screen's plane), or about any axes.
enum class Turn { None, AboutZ, Any };

// Instances first to first+n-1 (four at a time; the rest are left to BuildOne)
// into slots 0 on; returns how many were done. The special cases leave out terms
// that are exactly 0 in the general one (which can only change the sign of a
// zero). What every instance of the node shares is made into vectors once, before
// the loop: the compiler cannot keep it there itself, as the batch's floats might
// be the node's.
template <Turn kTurn, bool kDiagonal, bool kFeatures>
std::int32_t BuildFours(const NodeLook& look, const Source& src, std::int32_t first, std::int32_t n, const Out& out) {
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128d frac = _mm_set1_pd(look.frac);
  __m128 w[4][3];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) w[r][c] = _mm_set1_ps(look.world[r][c]);
  __m128 scaleBirth[3], scaleSpan[3];
  for (int r = 0; r < 3; ++r) {
    scaleBirth[r] = _mm_set1_ps(look.scaleBirth[r]);
    scaleSpan[r] = _mm_set1_ps(look.scaleSpan[r]);
  }
  const float* const scaleTable = kFeatures ? look.scaleTable : nullptr;
  const std::uint32_t* const colorTable = kFeatures ? look.colorTable : nullptr;
  const bool align = kFeatures && look.align;
  const bool aboutZ = !kFeatures || look.axis[2];
  const bool axis[3] = {look.axis[0], look.axis[1], look.axis[2]};
  // The flipbook's clock (FlipbookClock::At).
  const bool flipbook = kFeatures && look.flipbook;
  const internal::FlipbookClock& clock = look.clock;
  const bool byRate = clock.rate > 0.0f, loop = clock.loop;
  const __m128 flipCount = _mm_set1_ps(clock.frames), flipRate = _mm_set1_ps(clock.rate);
  const __m128 flipInverse = _mm_set1_ps(1.0f / clock.frames), flipLast = _mm_sub_ps(flipCount, one);
  const __m128 flipMax = _mm_set1_ps(internal::kFlipbookCountMax);
  // The colour between birth and death.
  const __m128i steadyColor = _mm_set1_epi32(static_cast<int>(look.steadyColor));
  const int changingChannels = look.changingChannels;
  __m128i channelFactors[4], channelBirth[4];
  int channelShift[4];
  for (int m = 0; m < changingChannels; ++m) {
    const int ch = look.changing[m];
    channelFactors[m] = _mm_set1_epi32(look.channelFactors[ch]);
    channelBirth[m] = _mm_set1_epi32(look.channelBirth[ch]);
    channelShift[m] = 8 * ch;
  }

  std::int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const std::int32_t i = first + k;
    const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.frames + i));
    const __m128 ageLow = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(frames), frac));
    const __m128 ageHigh = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(frames, 0x0E)), frac));
    const __m128 age = _mm_movelh_ps(ageLow, ageHigh);
    const __m128 life = _mm_loadu_ps(src.life + i);
    const __m128 positive = _mm_cmpgt_ps(life, zero);
    const __m128 t =
        _mm_or_ps(_mm_and_ps(positive, _mm_min_ps(_mm_div_ps(age, life), one)), _mm_andnot_ps(positive, one));
    // The table entries of the four: t256 as the colour takes it.
    const __m128i t256 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    std::int32_t entry[4] = {};
    __m128 curve = one;
    if (kFeatures && (scaleTable || colorTable)) {
      entry[0] = _mm_cvtsi128_si32(t256);
      entry[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(t256, 0x55));
      entry[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(t256, 0xAA));
      entry[3] = _mm_cvtsi128_si32(_mm_shuffle_epi32(t256, 0xFF));
      if (scaleTable)
        curve = _mm_setr_ps(scaleTable[entry[0]], scaleTable[entry[1]], scaleTable[entry[2]], scaleTable[entry[3]]);
    }
    auto scale = [&](int r) {
      if (kFeatures && scaleTable) return _mm_mul_ps(scaleBirth[r], curve);
      return _mm_add_ps(scaleBirth[r], _mm_mul_ps(scaleSpan[r], t));
    };
    // The heading's angle added to the z rotation, as TurnByHeading does.
    auto turnByHeading = [&](__m128& sz, __m128& cz) {
      const __m128 hx = _mm_loadu_ps(src.head[0] + i), hy = _mm_loadu_ps(src.head[1] + i);
      const __m128 l2 = _mm_add_ps(_mm_mul_ps(hx, hx), _mm_mul_ps(hy, hy));
      const __m128 moved = _mm_cmpgt_ps(l2, zero);
      const __m128 inverse = _mm_div_ps(one, _mm_sqrt_ps(l2));
      const __m128 ch = _mm_mul_ps(hx, inverse), sh = _mm_mul_ps(hy, inverse);
      const __m128 s2 = _mm_add_ps(_mm_mul_ps(sh, cz), _mm_mul_ps(ch, sz));
      const __m128 c2 = _mm_sub_ps(_mm_mul_ps(ch, cz), _mm_mul_ps(sh, sz));
      sz = _mm_or_ps(_mm_and_ps(moved, s2), _mm_andnot_ps(moved, sz));
      cz = _mm_or_ps(_mm_and_ps(moved, c2), _mm_andnot_ps(moved, cz));
    };
    auto put = [&](int r, int c, __m128 v) { _mm_storeu_ps(out.rows[r][c] + k, v); };
    // o[r][c] = sum over j of m[r][j] w[j][c], or m[r][c] w[c][c] for a diagonal placement.
    auto place = [&](int r, __m128 m0, __m128 m1, __m128 m2) {
      if (kDiagonal) {
        put(r, 0, _mm_mul_ps(m0, w[0][0]));
        put(r, 1, _mm_mul_ps(m1, w[1][1]));
        put(r, 2, _mm_mul_ps(m2, w[2][2]));
        return;
      }
#pragma GCC unroll 4
      for (int c = 0; c < 3; ++c)
        put(r, c, _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, w[0][c]), _mm_mul_ps(m1, w[1][c])), _mm_mul_ps(m2, w[2][c])));
    };

    if (kTurn == Turn::None) {
#pragma GCC unroll 4
      for (int r = 0; r < 3; ++r) {
        const __m128 sr = scale(r);
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) put(r, c, _mm_mul_ps(sr, w[r][c]));
      }
    } else if (kTurn == Turn::AboutZ) {
      __m128 sz, cz;
      if (aboutZ) {
        SinCos4(_mm_loadu_ps(src.rot[2] + i), sz, cz);
      } else {
        sz = zero;
        cz = one;
      }
      if (align) turnByHeading(sz, cz);
      const __m128 s0 = scale(0), s1 = scale(1);
      // Rows (cz, sz, 0), (-sz, cz, 0), (0, 0, 1), each times its scale.
      place(0, _mm_mul_ps(cz, s0), _mm_mul_ps(sz, s0), zero);
      place(1, _mm_mul_ps(_mm_sub_ps(zero, sz), s1), _mm_mul_ps(cz, s1), zero);
      place(2, zero, zero, scale(2));
    } else {
      __m128 s[3], c[3];
#pragma GCC unroll 4
      for (int a = 0; a < 3; ++a) {
        if (axis[a]) {
          SinCos4(_mm_loadu_ps(src.rot[a] + i), s[a], c[a]);
        } else {
          s[a] = zero;
          c[a] = one;
        }
      }
      if (align) turnByHeading(s[2], c[2]);
      // internal::ComposeRotationXYZ, four at once, each row times its scale.
      const __m128 sxsy = _mm_mul_ps(s[0], s[1]), cxsy = _mm_mul_ps(c[0], s[1]);
      __m128 sr = scale(0);
      place(0, _mm_mul_ps(_mm_mul_ps(c[1], c[2]), sr), _mm_mul_ps(_mm_mul_ps(c[1], s[2]), sr),
            _mm_mul_ps(_mm_xor_ps(s[1], _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)))), sr));
      sr = scale(1);
      place(1, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(sxsy, c[2]), _mm_mul_ps(c[0], s[2])), sr),
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sxsy, s[2]), _mm_mul_ps(c[0], c[2])), sr),
            _mm_mul_ps(_mm_mul_ps(s[0], c[1]), sr));
      sr = scale(2);
      place(2, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(cxsy, c[2]), _mm_mul_ps(s[0], s[2])), sr),
            _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(cxsy, s[2]), _mm_mul_ps(s[0], c[2])), sr),
            _mm_mul_ps(_mm_mul_ps(c[0], c[1]), sr));
    }
#pragma GCC unroll 4
    for (int col = 0; col < 3; ++col) {
      __m128 v;
      if (kDiagonal) {
        v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(src.pos[col] + i), w[col][col]), w[3][col]);
      } else {
        v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(src.pos[0] + i), w[0][col]),
                                             _mm_mul_ps(_mm_loadu_ps(src.pos[1] + i), w[1][col])),
                                  _mm_mul_ps(_mm_loadu_ps(src.pos[2] + i), w[2][col])),
                       w[3][col]);
      }
      put(3, col, v);
    }

    if (flipbook) {
      // FlipbookClock::At four at a time: whole numbers below 2^23 are exact in float.
      __m128 x = byRate ? _mm_mul_ps(age, flipRate) : _mm_mul_ps(t, flipCount);
      x = _mm_min_ps(_mm_max_ps(x, zero), flipMax);  // NaN: 0
      __m128 f = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
      if (src.flipStart) f = _mm_add_ps(f, _mm_loadu_ps(src.flipStart + i));
      if (!loop) {
        f = _mm_min_ps(f, flipLast);
      } else {
        const __m128 q = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(f, flipInverse)));
        f = _mm_sub_ps(f, _mm_mul_ps(q, flipCount));
        f = _mm_add_ps(f, _mm_and_ps(_mm_cmplt_ps(f, zero), flipCount));
        f = _mm_sub_ps(f, _mm_and_ps(_mm_cmpge_ps(f, flipCount), flipCount));
      }
      const __m128i whole = _mm_cvttps_epi32(f);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out.frames + k), _mm_packs_epi32(whole, whole));
    }
    if (kFeatures && colorTable) {
      const __m128i packed =
          _mm_setr_epi32(static_cast<int>(colorTable[entry[0]]), static_cast<int>(colorTable[entry[1]]),
                         static_cast<int>(colorTable[entry[2]]), static_cast<int>(colorTable[entry[3]]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.colors + k), packed);
      continue;
    }
    // Colour: birth + ((death - birth) x t256 + 128) >> 8 per channel that changes,
    // as pairs of 16-bit numbers (t256, 1) x (death - birth, 128).
    const __m128i pairs = _mm_or_si128(t256, _mm_set1_epi32(1 << 16));
    __m128i packed = steadyColor;
    for (int m = 0; m < changingChannels; ++m) {
      const __m128i mixed = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(pairs, channelFactors[m]), 8), channelBirth[m]);
      packed = _mm_or_si128(packed, _mm_sll_epi32(mixed, _mm_cvtsi32_si128(channelShift[m])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.colors + k), packed);
  }
  return k;
}

using BuildFoursFunction = std::int32_t (*)(const NodeLook&, const Source&, std::int32_t, std::int32_t, const Out&);
template <bool kFeatures>
BuildFoursFunction BuildFoursOf(Turn turn, bool diagonal) {
  switch (turn) {
    case Turn::None:
      return diagonal ? BuildFours<Turn::None, true, kFeatures> : BuildFours<Turn::None, false, kFeatures>;
    case Turn::AboutZ:
      return diagonal ? BuildFours<Turn::AboutZ, true, kFeatures> : BuildFours<Turn::AboutZ, false, kFeatures>;
    default: return diagonal ? BuildFours<Turn::Any, true, kFeatures> : BuildFours<Turn::Any, false, kFeatures>;
  }
}
BuildFoursFunction BuildFoursFor(Turn turn, bool diagonal, bool features) {
  return features ? BuildFoursOf<true>(turn, diagonal) : BuildFoursOf<false>(turn, diagonal);
}
#endif

}  // namespace

void Manager::Impl::DrawEffect(const Played& e) {
  const EffectData& data = *e.data;
  // The effect's placement: scale, then rotation (x, y, z), then location. World
  // nodes are drawn through their epochs' placements instead.
  const Matrix44 world = CurrentPlacement(e);
  NodeLook look;
  look.frac = e.frac;

  Out out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) out.rows[r][c] = batchRows.data() + (r * 3 + c) * kMaxBatchInstances;
  out.colors = batchColors.data();
  out.frames = batchFrames.data();
  NodeInstanceBatch batch;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) batch.rows[r][c] = out.rows[r][c];
  batch.colors = out.colors;
  const internal::BakedNode* baked = e.effect->GetBaked();

  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const Segment& g = arena[s];
    const NodeData& node = data.nodes[g.node];
    NodeRenderer* renderer = RendererFor(node.kind);
    if (!renderer || g.count == 0 || (node.kind == RenderKind::Model && !node.model)) continue;
    NodeRenderParameter parameter;
    parameter.kind = node.kind;
    parameter.blend = node.blend;
    parameter.texture = node.texture.Get();
    parameter.model = node.model.Get();
    parameter.ringInnerRatio = node.ringInnerRatio;
    parameter.ringSegments = node.ringSegments;
    parameter.stripWidth = node.stripWidth;
    look.flipbook = node.kind == RenderKind::Sprite && node.Has(kFeatureFlipbook);
    if (look.flipbook) {
      parameter.flipbookColumns = node.flipbook.columns;
      parameter.flipbookRows = node.flipbook.rows;
      look.clock = internal::FlipbookClock(node.flipbook);
    }
    batch.frames = look.flipbook ? out.frames : nullptr;
    const internal::BakedNode& tables = baked[g.node];
    look.colorTable = tables.colors.empty() ? nullptr : tables.colors.data();
    // A spawn at death tinted by its parent's colour at death (its last table entry,
    // or its death colour): the node's colours times it, the table in a copy.
    Color tint{255, 255, 255, 255};
    const bool tinted = node.Has(kFeatureSpawnAtDeath) && node.atDeath.color && node.parent >= 0;
    if (tinted) {
      const std::vector<std::uint32_t>& parentColors = baked[node.parent].colors;
      if (parentColors.empty())
        tint = data.nodes[static_cast<std::size_t>(node.parent)].colorDeath;
      else
        std::memcpy(static_cast<void*>(&tint), &parentColors.back(), sizeof tint);
      if (look.colorTable) {
        for (int j = 0; j < internal::kTableEntries; ++j) {
          Color c;
          std::memcpy(static_cast<void*>(&c), look.colorTable + j, sizeof c);
          c = internal::Tinted(c, tint);
          std::memcpy(&tintedColors[static_cast<std::size_t>(j)], &c, sizeof c);
        }
        look.colorTable = tintedColors.data();
      }
    }
    look.scaleTable = tables.scales.empty() ? nullptr : tables.scales.data();
    look.align = internal::Aligns(node);
    look.stretch = look.align && node.kind == RenderKind::Sprite && node.Has(kFeatureStretch) ? &node.stretch : nullptr;
    parameter.xAxisInSpace = look.align && node.kind == RenderKind::Sprite;
    const bool features = look.colorTable || look.scaleTable || look.align || look.flipbook;

    const Vector3D* sb = &node.scaleBirth;
    look.scaleBirth[0] = sb->X;
    look.scaleBirth[1] = sb->Y;
    look.scaleBirth[2] = sb->Z;
    look.scaleSpan[0] = node.scaleDeath.X - sb->X;
    look.scaleSpan[1] = node.scaleDeath.Y - sb->Y;
    look.scaleSpan[2] = node.scaleDeath.Z - sb->Z;
    look.colorBirth = tinted ? internal::Tinted(node.colorBirth, tint) : node.colorBirth;
    look.colorDeath = tinted ? internal::Tinted(node.colorDeath, tint) : node.colorDeath;
    look.turns = node.rotates;
    Source src;
    for (int a = 0; a < 3; ++a) {
      src.pos[a] = arena.F(fields::kPosX + a);
      look.axis[a] = (g.fields & fields::RotationBits(a)) != 0;
      src.rot[a] = look.axis[a] ? arena.F(fields::kRotX + a) : nullptr;
    }
    for (int a = 0; a < 2; ++a)
      src.head[a] = !look.align                                  ? nullptr
                    : g.fields & fields::Bit(fields::kHeadX + a) ? arena.F(fields::kHeadX + a)
                                                                 : arena.F(fields::kVelX + a);
    src.flipStart = g.fields & fields::Bit(fields::kFlipStart) ? arena.F(fields::kFlipStart) : nullptr;
    src.size = g.fields & fields::Bit(fields::kSizeFactor) ? arena.F(fields::kSizeFactor) : nullptr;
    src.tint = g.fields & fields::Bit(fields::kTint) ? arena.F(fields::kTint) : nullptr;
    src.life = arena.F(fields::kLife);
    src.frames = arena.Frames();
    const std::uint8_t birth[4] = {look.colorBirth.R, look.colorBirth.G, look.colorBirth.B, look.colorBirth.A};
    const std::uint8_t death[4] = {look.colorDeath.R, look.colorDeath.G, look.colorDeath.B, look.colorDeath.A};
    look.steadyColor = 0;
    look.changingChannels = 0;
    for (int ch = 0; ch < 4; ++ch) {
      const int delta = death[ch] - birth[ch];
      look.channelBirth[ch] = birth[ch];
      look.channelFactors[ch] = static_cast<int>((128u << 16) | (static_cast<unsigned>(delta) & 0xFFFFu));
      if (delta == 0)
        look.steadyColor |= static_cast<std::uint32_t>(birth[ch]) << (8 * ch);
      else
        look.changing[look.changingChannels++] = ch;
    }
#if defined(__SSE2__)
    const Turn turn = !look.turns                                                        ? Turn::None
                      : ((look.axis[2] || look.align) && !look.axis[0] && !look.axis[1]) ? Turn::AboutZ
                                                                                         : Turn::Any;
#endif
    // Instances start to end - 1 of the segment through one placement.
    auto drawRun = [&](const Matrix44& placement, std::int32_t start, std::int32_t end) {
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) look.world[r][c] = placement.Values[r][c];
      const auto& w = placement.Values;
      look.diagonal = w[0][1] == 0.0f && w[0][2] == 0.0f && w[1][0] == 0.0f && w[1][2] == 0.0f && w[2][0] == 0.0f &&
                      w[2][1] == 0.0f;
#if defined(__SSE2__)
      const BuildFoursFunction fours = BuildFoursFor(turn, look.diagonal, features);
#endif
      for (std::int32_t first = start; first < end; first += kMaxBatchInstances) {
        const std::int32_t n = std::min(end - first, kMaxBatchInstances);
        std::int32_t k = 0;
#if defined(__SSE2__)
        // A random look's or a stretch's instances one at a time (their size and
        // tint, or their length, are their own).
        if (!src.size && !look.stretch) k = fours(look, src, first, n, out);
#endif
        for (; k < n; ++k) BuildOne(look, src, first + k, out, k);
        batch.count = n;
        renderer->Rendering(parameter, batch);
      }
    };

    renderer->BeginRendering(parameter, g.count);
    if (!node.InWorld() || e.world == kNone) {
      drawRun(world, g.start, g.start + g.count);
    } else {
      // A run of the segment (in spawn order) per epoch.
      EpochRuns(e, g.start, g.start + g.count, [&](const internal::Epoch& epoch, std::int32_t from, std::int32_t to) {
        drawRun(epoch.placement, from, to);
      });
    }
    renderer->EndRendering(parameter);
  }
}

}  // namespace Effekseer
