#include "core/features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/manager_impl.h"
#include "core/sincos.h"

namespace Effekseer::internal {
namespace {

constexpr float kTwoPi = 6.28318531f;

// The pair of keys around t and the share u of the way from the first to the
// second (eased when smooth); before the first key and after the last, both
// are that key.
template <class Key>
void Around(const std::vector<Key>& keys, bool smooth, float t, std::size_t& a, std::size_t& b, float& u) {
  a = b = 0;
  u = 0.0f;
  if (keys.empty() || t <= keys.front().at) return;
  if (t >= keys.back().at) {
    a = b = keys.size() - 1;
    return;
  }
  std::size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].at <= t) ++i;
  a = i;
  b = i + 1;
  const float span = keys[b].at - keys[a].at;
  u = span > 0.0f ? (t - keys[a].at) / span : 1.0f;
  if (smooth) u = u * u * (3.0f - 2.0f * u);
}

std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

float CurveAt(const Curve& curve, float t) {
  if (curve.keys.empty()) return 1.0f;
  std::size_t a, b;
  float u;
  Around(curve.keys, curve.smooth, t, a, b, u);
  return curve.keys[a].value + (curve.keys[b].value - curve.keys[a].value) * u;
}

Color GradientAt(const ColorGradient& gradient, float t) {
  if (gradient.keys.empty()) return Color{};
  std::size_t a, b;
  float u;
  Around(gradient.keys, gradient.smooth, t, a, b, u);
  const Color &p = gradient.keys[a].color, &q = gradient.keys[b].color;
  auto channel = [u](std::uint8_t x, std::uint8_t y) {
    return Byte(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * u);
  };
  Color c;
  c.R = channel(p.R, q.R);
  c.G = channel(p.G, q.G);
  c.B = channel(p.B, q.B);
  c.A = channel(p.A, q.A);
  return c;
}

std::vector<BakedNode> BakeNodes(const EffectData& data) {
  std::vector<BakedNode> baked(data.nodes.size());
  for (std::size_t n = 0; n < data.nodes.size(); ++n) {
    const NodeData& node = data.nodes[n];
    BakedNode& out = baked[n];
    const bool gradient = node.Has(kFeatureColorGradient), alpha = node.Has(kFeatureAlphaCurve);
    if (gradient || alpha) {
      out.colors.resize(kTableEntries);
      for (int j = 0; j < kTableEntries; ++j) {
        const float t = static_cast<float>(j) / kTableSteps;
        Color c;
        if (gradient) {
          c = GradientAt(node.colorGradient, t);
        } else {
          c.R = Mix(node.colorBirth.R, node.colorDeath.R, j);
          c.G = Mix(node.colorBirth.G, node.colorDeath.G, j);
          c.B = Mix(node.colorBirth.B, node.colorDeath.B, j);
          c.A = Mix(node.colorBirth.A, node.colorDeath.A, j);
        }
        if (alpha) c.A = Byte(static_cast<float>(c.A) * std::clamp(CurveAt(node.alphaCurve, t), 0.0f, 1.0f));
        std::memcpy(&out.colors[j], &c, sizeof c);
      }
    }
    if (node.Has(kFeatureDirection)) out.direction = FrameOf(node.direction);
    auto table = [](const Curve& curve, std::vector<float>& to) {
      to.resize(kTableEntries);
      for (int j = 0; j < kTableEntries; ++j) to[j] = CurveAt(curve, static_cast<float>(j) / kTableSteps);
    };
    if (node.Has(kFeatureScaleCurve)) table(node.scaleCurve, out.scales);
    if (node.Has(kFeatureSpeedCurve)) table(node.speedCurve, out.speeds);
    if (node.Has(kFeatureTurbulence)) table(node.turbulence.influence, out.influence);
  }
  return baked;
}

bool DrawsAtSpawn(const NodeData& node) {
  return node.Has(kFeatureEmission) || node.Has(kFeatureDirection) ||
         (node.Has(kFeatureFlipbook) && node.flipbook.randomStart) || node.Has(kFeatureRandomLook);
}

// Sines and cosines are the runtime's own (sincos.h): a birth's draws cost a few
// nanoseconds, not the C library's hundreds.
namespace {

// The cube root of u in [0, 1): a first guess from the float's bits, then three
// Newton steps (to the last few bits); the C library's takes ten times as long.
float CubeRoot(float u) {
  if (!(u > 0.0f)) return 0.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &u, sizeof bits);
  bits = bits / 3 + 0x2A51379Au;
  float x;
  std::memcpy(&x, &bits, sizeof x);
  for (int i = 0; i < 3; ++i) x = x - (x * x * x - u) / (3.0f * x * x);
  return x;
}

}  // namespace

void DrawEmission(const Emission& emission, Random& random, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const float radius = emission.radius;
  float s, c;
  switch (emission.shape) {
    case EmissionShape::Point: return;
    case EmissionShape::Sphere: {
      // z uniform in [-1, 1] and the angle about z uniform: uniform on the sphere;
      // the cube root of a uniform number: uniform in the ball.
      const float z = random.Signed(), angle = kTwoPi * random.Unit(), u = random.Unit();
      const float r = emission.surface ? radius : radius * CubeRoot(u);
      const float ring = r * std::sqrt(std::max(0.0f, 1.0f - z * z));
      SinCos(angle, s, c);
      out[0] = ring * c;
      out[1] = ring * s;
      out[2] = r * z;
      return;
    }
    case EmissionShape::Circle:
    case EmissionShape::Ring: {
      // Uniform over the area between the inner and the outer radius.
      const float angle = kTwoPi * random.Unit(), u = random.Unit();
      float r = radius;
      if (emission.shape == EmissionShape::Ring) {
        const float inner = std::max(0.0f, radius - emission.thickness);
        r = std::sqrt(inner * inner + u * (radius * radius - inner * inner));
      } else if (!emission.surface) {
        r = radius * std::sqrt(u);
      }
      SinCos(angle, s, c);
      out[0] = r * c;
      out[1] = r * s;
      return;
    }
    case EmissionShape::Box: {
      const float x = random.Signed(), y = random.Signed(), z = random.Signed();
      out[0] = emission.extents.X * x;
      out[1] = emission.extents.Y * y;
      out[2] = emission.extents.Z * z;
      return;
    }
    case EmissionShape::Line: {
      const float t = random.Signed();
      out[0] = emission.extents.X * t;
      out[1] = emission.extents.Y * t;
      out[2] = emission.extents.Z * t;
      return;
    }
  }
}

DirectionFrame FrameOf(const Direction& direction) {
  DirectionFrame f;
  float w[3];
  UnitDirection(direction.vector, direction.flat, w);  // the reader refused a vector without one
  if (direction.flat) {
    f.w[0] = w[0], f.w[1] = w[1], f.w[2] = 0.0f;
    return f;
  }
  float spreadSine;
  SinCos(direction.spread, spreadSine, f.spreadCosine);
  // Two unit vectors across w: w x (the axis it is farthest from), then w x that.
  float p[3];
  if (std::fabs(w[0]) < 0.9f) {
    p[0] = 0.0f, p[1] = w[2], p[2] = -w[1];  // w x (1, 0, 0)
  } else {
    p[0] = -w[2], p[1] = 0.0f, p[2] = w[0];  // w x (0, 1, 0)
  }
  const float pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (float& x : p) x /= pl;
  const float q[3] = {w[1] * p[2] - w[2] * p[1], w[2] * p[0] - w[0] * p[2], w[0] * p[1] - w[1] * p[0]};
  for (int k = 0; k < 3; ++k) f.w[k] = w[k], f.p[k] = p[k], f.q[k] = q[k];
  return f;
}

void DrawDirection(const Direction& direction, const DirectionFrame& f, Random& random, float out[3]) {
  float d[3];
  float s, c;
  if (direction.flat) {
    // In the x-y plane: the vector's x-y direction turned by an angle uniform in
    // [-spread, spread].
    SinCos(direction.spread * random.Signed(), s, c);
    d[0] = f.w[0] * c - f.w[1] * s;
    d[1] = f.w[0] * s + f.w[1] * c;
    d[2] = 0.0f;
  } else {
    // Uniform over the cone's cap: cos(theta) uniform in [cos(spread), 1].
    const float cosine = 1.0f - random.Unit() * (1.0f - f.spreadCosine);
    const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    SinCos(kTwoPi * random.Unit(), s, c);
    const float a = sine * c, b = sine * s;
    for (int k = 0; k < 3; ++k) d[k] = f.w[k] * cosine + f.p[k] * a + f.q[k] * b;
  }
  const float speed = direction.speedMin + (direction.speedMax - direction.speedMin) * random.Unit();
  for (int k = 0; k < 3; ++k) out[k] = d[k] * speed;
}

float DrawFlipbookStart(const Flipbook& flipbook, Random& random) {
  const float frames = flipbook.frames;
  return std::min(std::floor(random.Unit() * frames), frames - 1.0f);
}

void DrawLook(const RandomLook& look, Random& random, float& size, std::uint32_t& color) {
  size = look.sizeMin + (look.sizeMax - look.sizeMin) * random.Unit();
  const float u = random.Unit();
  const float angle = look.hue * random.Signed();
  const Color& a = look.colorA;
  const Color& b = look.colorB;
  float rgb[3] = {a.R + (b.R - a.R) * u, a.G + (b.G - a.G) * u, a.B + (b.B - a.B) * u};
  const float alpha = a.A + (b.A - a.A) * u;
  if (look.hue > 0.0f) {
    // A turn of the hue about the grey axis, luminance kept (the usual hue-rotate).
    float s, c;
    SinCos(angle, s, c);
    const float m[3][3] = {
        {0.213f + 0.787f * c - 0.213f * s, 0.715f - 0.715f * c - 0.715f * s, 0.072f - 0.072f * c + 0.928f * s},
        {0.213f - 0.213f * c + 0.143f * s, 0.715f + 0.285f * c + 0.140f * s, 0.072f - 0.072f * c - 0.283f * s},
        {0.213f - 0.213f * c - 0.787f * s, 0.715f - 0.715f * c + 0.715f * s, 0.072f + 0.928f * c + 0.072f * s}};
    const float in[3] = {rgb[0], rgb[1], rgb[2]};
    for (int r = 0; r < 3; ++r) rgb[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
  }
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)) + 0.5f); };
  const Color drawn{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), byte(alpha)};
  std::memcpy(&color, &drawn, sizeof color);
}

Damping DampingOver(float damping, float dt) {
  const double lambda = -std::log1p(-static_cast<double>(damping));
  const double t = dt, x = lambda * t;
  double g, h;
  if (x < 1e-4) {  // the series: the closed forms lose their digits there
    g = t * (1.0 - x / 2.0 + x * x / 6.0 - x * x * x / 24.0);
    h = t * t * (0.5 - x / 6.0 + x * x / 24.0 - x * x * x / 120.0);
  } else {
    g = -std::expm1(-x) / lambda;
    h = (t - g) / lambda;
  }
  return {static_cast<float>(std::exp(-x)), static_cast<float>(g), static_cast<float>(h)};
}

}  // namespace Effekseer::internal
