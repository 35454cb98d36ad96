#include "core/features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/manager_impl.h"

namespace Effekseer::internal {
namespace {

constexpr double kTwoPi = 6.283185307179586;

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

// As the draw walk's plain colour: a to b by t256 / 256, rounded.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int t256) {
  return static_cast<std::uint8_t>(a + (((b - a) * t256 + 128) >> 8));
}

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
    if (node.Has(kFeatureScaleCurve)) {
      out.scales.resize(kTableEntries);
      for (int j = 0; j < kTableEntries; ++j)
        out.scales[j] = CurveAt(node.scaleCurve, static_cast<float>(j) / kTableSteps);
    }
  }
  return baked;
}

bool DrawsAtSpawn(const NodeData& node) {
  return node.Has(kFeatureEmission) || node.Has(kFeatureDirection) ||
         (node.Has(kFeatureFlipbook) && node.flipbook.randomStart);
}

void DrawEmission(const Emission& emission, Random& random, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const double radius = emission.radius;
  switch (emission.shape) {
    case EmissionShape::Point: return;
    case EmissionShape::Sphere: {
      // z uniform in [-1, 1] and the angle about z uniform: uniform on the sphere;
      // the cube root of a uniform number: uniform in the ball.
      const double z = random.Signed(), angle = kTwoPi * random.Unit(), u = random.Unit();
      const double r = emission.surface ? radius : radius * std::cbrt(u);
      const double ring = std::sqrt(std::max(0.0, 1.0 - z * z));
      out[0] = static_cast<float>(r * ring * std::cos(angle));
      out[1] = static_cast<float>(r * ring * std::sin(angle));
      out[2] = static_cast<float>(r * z);
      return;
    }
    case EmissionShape::Circle:
    case EmissionShape::Ring: {
      // Uniform over the area between the inner and the outer radius.
      const double angle = kTwoPi * random.Unit(), u = random.Unit();
      double inner = 0.0;
      if (emission.shape == EmissionShape::Ring) inner = std::max(0.0, radius - emission.thickness);
      double r = radius;
      if (emission.shape == EmissionShape::Ring || !emission.surface)
        r = std::sqrt(inner * inner + u * (radius * radius - inner * inner));
      out[0] = static_cast<float>(r * std::cos(angle));
      out[1] = static_cast<float>(r * std::sin(angle));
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
      const float s = random.Signed();
      out[0] = emission.extents.X * s;
      out[1] = emission.extents.Y * s;
      out[2] = emission.extents.Z * s;
      return;
    }
  }
}

void DrawDirection(const Direction& direction, Random& random, float out[3]) {
  const double vx = direction.vector.X, vy = direction.vector.Y, vz = direction.vector.Z;
  double d[3];
  if (direction.flat) {
    // In the x-y plane, at an angle uniform in [-spread, spread] from the vector's.
    const double angle = std::atan2(vy, vx) + direction.spread * static_cast<double>(random.Signed());
    d[0] = std::cos(angle);
    d[1] = std::sin(angle);
    d[2] = 0.0;
  } else {
    // Uniform over the cone's cap: cos(theta) uniform in [cos(spread), 1].
    const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
    const double w[3] = {vx / length, vy / length, vz / length};
    const double cosine = 1.0 - random.Unit() * (1.0 - std::cos(static_cast<double>(direction.spread)));
    const double sine = std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
    const double angle = kTwoPi * random.Unit();
    // Two unit vectors across w: w x (the axis it is farthest from), then w x that.
    double p[3];
    if (std::fabs(w[0]) < 0.9)
      p[0] = 0.0, p[1] = w[2], p[2] = -w[1];  // w x (1, 0, 0)
    else
      p[0] = -w[2], p[1] = 0.0, p[2] = w[0];  // w x (0, 1, 0)
    const double pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (double& x : p) x /= pl;
    const double q[3] = {w[1] * p[2] - w[2] * p[1], w[2] * p[0] - w[0] * p[2], w[0] * p[1] - w[1] * p[0]};
    const double a = sine * std::cos(angle), b = sine * std::sin(angle);
    for (int k = 0; k < 3; ++k) d[k] = w[k] * cosine + p[k] * a + q[k] * b;
  }
  const double speed = direction.speedMin + (direction.speedMax - direction.speedMin) * random.Unit();
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(d[k] * speed);
}

float DrawFlipbookStart(const Flipbook& flipbook, Random& random) {
  const float frames = flipbook.frames;
  return std::min(std::floor(random.Unit() * frames), frames - 1.0f);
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
