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

namespace Effekseer {

using internal::Columns;
using internal::kNone;
using internal::Segment;

namespace {

// A smooth field of three values in [-1, 1]: each lattice point of the seed's
// draws three, blended between the eight corners of the cell with smoothstep
// weights.
inline std::uint32_t Corner(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
  std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u) ^
                    (static_cast<std::uint32_t>(z) * 0xCB1AB31Fu);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

inline float Smooth(float u) { return u * u * (3.0f - 2.0f * u); }

// Keeps a coordinate where a float and its lattice index stay exact.
inline float Wrap(float v) {
  constexpr float kSpan = 4194304.0f;  // 2^22 cells
  if (!(v > -kSpan && v < kSpan)) return 0.0f;
  return v;
}

void Noise(float x, float y, float z, std::uint32_t seed, float out[3]) {
  x = Wrap(x);
  y = Wrap(y);
  z = Wrap(z);
  const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const std::int32_t ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy),
                     iz = static_cast<std::int32_t>(fz);
  const float u[3] = {Smooth(x - fx), Smooth(y - fy), Smooth(z - fz)};
  float sum[3] = {0.0f, 0.0f, 0.0f};
  constexpr float kScale = 2.0f / 1023.0f;
  for (int c = 0; c < 8; ++c) {
    const int dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
    const float w = (dx ? u[0] : 1.0f - u[0]) * (dy ? u[1] : 1.0f - u[1]) * (dz ? u[2] : 1.0f - u[2]);
    const std::uint32_t h = Corner(ix + dx, iy + dy, iz + dz, seed);
    sum[0] += w * (static_cast<float>(h & 0x3FFu) * kScale - 1.0f);
    sum[1] += w * (static_cast<float>((h >> 11) & 0x3FFu) * kScale - 1.0f);
    sum[2] += w * (static_cast<float>((h >> 22) & 0x3FFu) * kScale - 1.0f);
  }
  for (int k = 0; k < 3; ++k) out[k] = std::clamp(sum[k], -1.0f, 1.0f);
}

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
  nf.target[0] = node.attraction.offset.X;
  nf.target[1] = node.attraction.offset.Y;
  nf.target[2] = node.attraction.offset.Z;
  nf.hitsSpawn = SpawnsAtHits(*e.data, node);
  if (node.Has(kFeatureCollision)) {
    // World lines into the effect's space: points by the inverse placement,
    // normals by the placement's transpose (planes stay planes).
    Matrix44 world = PlacementOf(e), inverse;
    Matrix44::Inverse(inverse, world);
    const bool inWorld = node.collision.space == CollisionSpace::World;
    for (int k = 0; k < node.collision.count && k < kMaxCollisionLines; ++k) {
      const CollisionLine& in = node.collision.lines[k];
      Vector3D p = inWorld ? inverse.Transform(in.point) : in.point;
      const float n0[3] = {in.normal.X, in.normal.Y, 0.0f};
      float n[3];
      for (int r = 0; r < 3; ++r)
        n[r] = inWorld ? world.Values[r][0] * n0[0] + world.Values[r][1] * n0[1] + world.Values[r][2] * n0[2] : n0[r];
      const float length = std::sqrt(Dot3(n, n));
      if (!(length > 0.0f)) continue;  // a placement scaled to nothing
      Line& line = nf.lines[nf.lineCount++];
      line.point[0] = p.X;
      line.point[1] = p.Y;
      line.point[2] = p.Z;
      for (int r = 0; r < 3; ++r) line.normal[r] = n[r] / length;
    }
  }
  const Turbulence& tb = node.turbulence;
  const Orbit& ob = node.orbit;
  const Attraction& at = node.attraction;
  const Collision& col = node.collision;
  const bool turbulent = node.Has(kFeatureTurbulence), attracted = node.Has(kFeatureAttraction);
  const bool speedCurve = node.Has(kFeatureSpeedCurve), capped = node.Has(kFeatureGreatestSpeed);
  const float inverseScale = 1.0f / tb.scale;

  std::int32_t deaths = 0;
  for (std::int32_t i = begin; i < end; ++i) {
    const std::int32_t frames = c.frames[i];
    const float t = std::clamp(static_cast<float>(frames) / c.life[i], 0.0f, 1.0f);
    float base[3], v[3], a[3];
    for (int k = 0; k < 3; ++k) {
      base[k] = c.base[k][i];
      v[k] = c.vel[k][i];
      a[k] = c.acc[k] ? c.acc[k][i] : 0.0f;
    }
    bool dies = false;
    // Forces.
    if (turbulent) {
      float n[3];
      Noise(base[0] * inverseScale, base[1] * inverseScale, base[2] * inverseScale + nf.time, nf.seed, n);
      const float strength = tb.strength * TableAt(nf.baked.influence, t);
      for (int k = 0; k < 3; ++k) a[k] += n[k] * strength;
    }
    if (orbit && (ob.radial != 0.0f || ob.tangential != 0.0f)) {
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
    if (attracted) {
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
    // Velocity, then the step it makes.
    const float vOld[3] = {v[0], v[1], v[2]};
    float step[3];
    for (int k = 0; k < 3; ++k) {
      if (nf.damped) {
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
      if (nf.hitsSpawn) hits[hitCount++] = {{hit[0], hit[1], hit[2]}, g.node};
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
    std::int32_t lived = frames < internal::kFramesMax ? frames + 1 : frames;
    if (dies && lived < c.last[i]) {
      // It dies now: its children are due up to this age only.
      c.last[i] = lived;
      c.life[i] = static_cast<float>(lived);
    }
    c.frames[i] = lived;
    if (lived >= c.last[i]) {
      dying[dyingCount++] = c.seq[i];
      ++deaths;
    }
  }
  if (removeDead && deaths > 0) arena.RemoveDead(s);
  return deaths;
}

// The children spawned at the step's hits, in the order of the hits, each hit
// spawning its count of every such child of the node that hit; a spawn that finds
// no room is skipped.
void Manager::Impl::SpawnAtHits(internal::Played& e) {
  for (std::int32_t h = 0; h < hitCount; ++h) {
    const Hit& hit = hits[h];
    for (std::int32_t child : e.data->nodes[hit.node].children) {
      const NodeData& node = e.data->nodes[child];
      if (!node.Has(kFeatureSpawnAtHit) || node.spawnCount <= 0) continue;
      const std::int32_t room = instanceMax - live;
      const std::int32_t made = std::max(0, std::min(room, node.spawnCount));
      e.made += made;
      e.skipped += node.spawnCount - made;
      if (made > 0) Spawn(e, child, hit.at, made);
    }
  }
  hitCount = 0;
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
