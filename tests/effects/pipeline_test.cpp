// The particle pipeline against a plain model of it: the particle arena against
// lists, and the manager against a walk of every instance in spawn order, one at
// a time, as the runtime's semantics describe it (docs/effect-runtime.md).
#include <cmath>
#include <cstring>
#include <vector>

#include "core/manager_impl.h"
#include "core/rotation.h"
#include "core/sincos.h"
#include "effects_support.h"

namespace effects_test {
namespace {

using internal::ParticleArena;

// ---------------------------------------------------------------------------
// The runtime's sine and cosine pair: one angle at a time and four at a time give
// the same bits, within 4e-7 of the true values, through every quarter turn on both
// sides of 0, at their boundaries, and past the reduction's range.
TEST(SinCosPair, OneAndFourAtATimeGiveTheSameBitsAndAreClose) {
  // The second group of four holds 5e5, -5e5, 999999.9 and 1e6, and the third puts -3e7 beside
  // three angles near -9.42, so a large angle in one lane must not disturb its neighbours.
  std::vector<float> angles = {0.0f, -0.0f, 1e-30f, -1e-30f, 5e5f, -5e5f, 999999.9f, 1e6f, -3e7f};
  // The step is pi/4: even k land on multiples of pi/2, odd k halfway between them. At k = 12,
  // about 9.42, floats lie about 9.5e-7 apart, so the nudge of 1e-6 still reaches the next float.
  for (int k = -12; k <= 12; ++k)  // quarter-turn boundaries and the angles either side
    for (float nudge : {-1e-6f, 0.0f, 1e-6f}) angles.push_back(k * 0.78539816f + nudge);
  // That makes 9 + 75 + 80001 = 80085 angles. The padding after this adds 3, so the loads of four
  // below end exactly at the end of the vector.
  for (int i = -40000; i <= 40000; ++i) angles.push_back(i * 0.000731f);  // +-29 rad
  while (angles.size() % 4) angles.push_back(0.5f);
  // Compares representations, since == would take 0 and -0 for the same value. Copying the bytes
  // is the defined way to read them.
  auto bits = [](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (std::size_t i = 0; i < angles.size(); i += 4) {
    // _mm_store_ps needs 16-byte alignment, hence alignas. The load from the vector uses the
    // unaligned form, which takes any address.
    alignas(16) float s4[4], c4[4];
    __m128 sv, cv;
    internal::SinCos4(_mm_loadu_ps(&angles[i]), sv, cv);
    _mm_store_ps(s4, sv);
    _mm_store_ps(c4, cv);
    for (int lane = 0; lane < 4; ++lane) {
      const float a = angles[i + lane];
      float s, c;
      internal::SinCos(a, s, c);
      ASSERT_EQ(bits(s), bits(s4[lane])) << "sine of " << a;
      ASSERT_EQ(bits(c), bits(c4[lane])) << "cosine of " << a;
      // The reference is computed in double, so its own rounding does not eat into the 4e-7.
      ASSERT_NEAR(s, std::sin(static_cast<double>(a)), 4e-7) << a;
      ASSERT_NEAR(c, std::cos(static_cast<double>(a)), 4e-7) << a;
    }
  }
  float s, c;
  internal::SinCos(0.0f, s, c);
  // The sine of 0 has to be +0 to the bit; -0 would fail here though it compares equal to 0.
  EXPECT_EQ(bits(s), 0u);
  EXPECT_EQ(c, 1.0f);
}

// ---------------------------------------------------------------------------
// The arena: segments that grow, lose instances anywhere and go away keep their
// instances in order, however often the arena moves and packs them.

TEST(ParticleArena, SegmentsKeepTheirInstancesInOrderThroughGrowthAndPacking) {
  constexpr std::int32_t kInstances = 200;
  ParticleArena arena;
  arena.Allocate(kInstances);
  internal::Random random;
  random.Seed(7);
  struct Model {
    std::int32_t segment;
    std::vector<std::uint64_t> ids;  // in order
  };
  std::vector<Model> models;
  std::uint64_t nextId = 1;
  std::int32_t live = 0;
  const internal::FieldMask fields = internal::kAlwaysKept | internal::RotationBits(2);
  // A failed ASSERT leaves only this lambda, not the test, which is why the round loop asks
  // HasFatalFailure after its checks.
  auto check = [&](const Model& m) {
    const internal::Segment& g = arena[m.segment];
    ASSERT_EQ(g.count, static_cast<std::int32_t>(m.ids.size()));
    ASSERT_LE(g.start + g.count, g.base + g.capacity);
    for (std::int32_t k = 0; k < g.count; ++k) {
      const std::int32_t i = g.start + k;
      ASSERT_EQ(arena.Seq()[i], m.ids[k]) << "instance " << k;
      // Every kept field travels with the instance.
      ASSERT_EQ(arena.F(internal::kPosY)[i], static_cast<float>(m.ids[k] % 1000));
      // Both values derive from the id but with different moduli, so mixed-up fields or instances
      // show. Id 1234 has 234 in kPosY and -237 in kRotZ.
      ASSERT_EQ(arena.F(internal::kRotZ)[i], -static_cast<float>(m.ids[k] % 997));
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t what = random.Next() % 10;
    if (what < 5 || models.empty()) {  // births into a segment, new or old
      // The model's live count over all segments bounds the births, so the arena is never asked
      // for more than its 200 slots. At 200 live, n is 0 and the round is skipped, nothing having
      // changed.
      const std::int32_t n = std::min<std::int32_t>(1 + random.Next() % 12, kInstances - live);
      if (n <= 0) continue;
      if (models.empty() || random.Next() % 4 == 0) models.push_back({arena.NewSegment(0, fields), {}});
      // Any segment may be picked, so one made just above can stay empty for some rounds. The
      // reference is taken after push_back, which may move the models.
      Model& m = models[random.Next() % models.size()];
      arena.Reserve(m.segment, n);
      // Reserve may pack the arena and move the segment, so g.start is read only after it. The new
      // slots lie past count and join the segment when count is raised below.
      internal::Segment& g = arena[m.segment];
      for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = g.start + g.count + k;
        const std::uint64_t id = nextId++;
        arena.Seq()[i] = id;
        arena.F(internal::kPosY)[i] = static_cast<float>(id % 1000);
        arena.F(internal::kRotZ)[i] = -static_cast<float>(id % 997);
        // Frames 0 against a last frame of 1 means alive. The death branch sets Frames to 1, which
        // reaches the last frame, and RemoveDead then drops the instance.
        arena.Frames()[i] = 0;
        arena.LastFrame()[i] = 1;
        m.ids.push_back(id);
      }
      g.count += n;
      live += n;
    } else if (what < 9) {  // deaths anywhere in a segment
      Model& m = models[random.Next() % models.size()];
      internal::Segment& g = arena[m.segment];
      std::vector<std::uint64_t> kept;
      for (std::int32_t k = 0; k < g.count; ++k) {
        const bool dies = random.Next() % 3 == 0;
        arena.Frames()[g.start + k] = dies ? 1 : 0;
        if (!dies) kept.push_back(m.ids[k]);
      }
      // RemoveDead returns how many it dropped. That number feeds the bound on later births, while
      // check compares what is left with the model.
      live -= arena.RemoveDead(m.segment);
      m.ids = kept;
    } else {  // a segment goes
      const std::size_t at = random.Next() % models.size();
      live -= static_cast<std::int32_t>(models[at].ids.size());
      arena.FreeSegment(models[at].segment);
      models.erase(models.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Every segment is checked, not only the one this round touched, because a pack moves the
    // others too.
    for (const Model& m : models) {
      SCOPED_TRACE("round " + std::to_string(round));
      check(m);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(arena.Packs(), 10);  // the rounds above packed the arena many times
}

// The arena holds one slot per instance: births in a step find the room of the
// deaths its spawn walk has passed, which a pack drops while the walk goes on.
TEST(ParticleArena, APackDropsTheDeadASpawnWalkHasPassed) {
  constexpr std::int32_t kInstances = 100, kWalked = 30;
  ParticleArena arena;
  arena.Allocate(kInstances);
  const internal::FieldMask fields = internal::kAlwaysKept;
  std::uint64_t nextId = 1;
  auto fill = [&](std::int32_t s, std::int32_t n, bool withDead) {
    arena.Reserve(s, n);
    internal::Segment& g = arena[s];
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t i = g.start + g.count + k;
      arena.Seq()[i] = nextId;
      arena.F(internal::kPosX)[i] = static_cast<float>(nextId);
      arena.Frames()[i] = withDead && nextId % 3 == 0 ? 1 : 0;  // every third has died
      arena.LastFrame()[i] = 1;
      ++nextId;
    }
    g.count += n;
  };
  const std::int32_t emitter = arena.NewSegment(0, fields), births = arena.NewSegment(1, fields);
  fill(emitter, 60, true);
  fill(births, 30, false);
  // Walked: ids 1..30, ten of them dead. 90 slots are taken; 11 more births fit only
  // once those ten leave.
  internal::Walk walk{emitter, kWalked, 60};
  // The arena gets the address of the walk and updates it in place. It is detached again right
  // after the births, so the arena does not keep a pointer to a local.
  arena.SetWalks(&walk, 1);
  fill(births, 11, false);
  arena.SetWalks(nullptr, 0);
  ASSERT_EQ(arena.Packs(), 1);
  const internal::Segment& e = arena[emitter];
  const internal::Segment& b = arena[births];
  EXPECT_EQ(walk.next, 20);
  EXPECT_EQ(walk.end, 50);
  ASSERT_EQ(e.count, 50);
  ASSERT_EQ(b.count, 41);
  EXPECT_LE(e.base + e.capacity, kInstances);
  EXPECT_LE(b.base + b.capacity, kInstances);
  // The walked survivors in order, then every instance the walk has not reached, the
  // dead among them too (they spawn yet).
  std::vector<std::uint64_t> want;
  // Of ids 1 to 30 the multiples of 3 are gone, leaving 20; ids 31 to 60 all stay, 33 and 60 among
  // them, which makes the 50 expected above.
  for (std::uint64_t id = 1; id <= 60; ++id)
    if (id > kWalked || id % 3 != 0) want.push_back(id);
  for (std::int32_t k = 0; k < e.count; ++k) {
    const std::int32_t i = e.start + k;
    ASSERT_EQ(arena.Seq()[i], want[static_cast<std::size_t>(k)]) << "instance " << k;
    ASSERT_EQ(arena.F(internal::kPosX)[i], static_cast<float>(want[static_cast<std::size_t>(k)]));
  }
  // Ids 61 to 90 were there before the pack and 91 to 101 came with it, in one unbroken order.
  for (std::int32_t k = 0; k < b.count; ++k) ASSERT_EQ(arena.Seq()[b.start + k], 61u + static_cast<std::uint64_t>(k));
}

// ---------------------------------------------------------------------------
// The manager against a walk of every instance of an effect in spawn order.

struct WalkInstance {
  std::int32_t node;  // -1: the root
  float life = 0;
  // Whole frames lived, and the frame count at which the instance dies.
  std::int64_t frames = 0, lastFrame = 0;
  float pos[3] = {}, vel[3] = {}, acc[3] = {}, rot[3] = {}, spin[3] = {};
  // The dead stay in the list until the step ends, so indices hold during the walk.
  bool dead = false;
};

struct WalkEffect {
  const EffectData* data;
  internal::Random random;
  // The part of the current frame already stepped, from 0 up to but not including 1.
  double frac = 0;
  float speed = 1;
  bool finished = false;
  // Counts the root, so 1 means that nothing else is alive.
  std::int32_t live = 1;
  std::vector<WalkInstance> list;  // spawn order, the root first
};

// How many instances a node has spawned when its parent has the given age. The i-th, from 0, is
// due once age passes delay + i * interval: with delay 2 and interval 0.4, age 3 gives ceil(2.5) =
// 3. An age equal to the delay gives 0, and an interval of 0 gives the whole burst at once.
double WalkSpawnedBy(const NodeData& node, double age) {
  if (!(age > node.spawnDelay)) return 0;
  if (node.spawnInterval <= 0.0f) return node.spawnCount;
  double k = std::ceil((age - node.spawnDelay) / node.spawnInterval);
  if (node.spawnCount != kSpawnInfinite && k > node.spawnCount) return node.spawnCount;
  return std::min(k, 1e15);
}

// The manager's semantics, one instance at a time, for effects played in order.
struct Walk {
  // The limit and the count span all effects, roots included.
  std::int32_t max, live = 0;
  std::vector<WalkEffect> effects;

  void Play(const EffectRef& effect, Handle handle) {
    WalkEffect e;
    e.data = &effect->GetData();
    // Seeding with the manager's handle makes both sides draw the same numbers, as long as Spawn
    // draws them in the same order.
    e.random.Seed(static_cast<std::uint64_t>(handle));
    WalkInstance root;
    root.node = -1;
    e.list.push_back(root);
    ++live;
    effects.push_back(std::move(e));
  }
  void Spawn(WalkEffect& e, std::int32_t child, const float at[3]) {
    const NodeData& node = e.data->nodes[child];
    WalkInstance in;
    in.node = child;
    in.life = node.lifeMin + (node.lifeMax - node.lifeMin) * e.random.Unit();
    // A life of 3.2 ends in frame 4. The cap keeps the conversion to a 64-bit integer in range.
    in.lastFrame = static_cast<std::int64_t>(std::ceil(std::min(static_cast<double>(in.life), 1e18)));
    const RandomVector* drawn[5] = {&node.position, &node.velocity, &node.acceleration, &node.rotation, &node.spin};
    float* out[5] = {in.pos, in.vel, in.acc, in.rot, in.spin};
    for (int q = 0; q < 5; ++q) {
      // Signed is called even where the random part is 0, so each spawn uses the same number of
      // draws whatever the node's ranges are.
      out[q][0] = drawn[q]->value.X + drawn[q]->random.X * e.random.Signed();
      out[q][1] = drawn[q]->value.Y + drawn[q]->random.Y * e.random.Signed();
      out[q][2] = drawn[q]->value.Z + drawn[q]->random.Z * e.random.Signed();
    }
    for (int k = 0; k < 3; ++k) in.pos[k] += at[k];
    // The extra half acceleration makes whole frames behave as if velocity grew before each move.
    // With velocity 1 and acceleration 2 the start is 2, and the moves are 2 + 1 = 3 and 4 + 1 =
    // 5, the same as 1 + 2 and 3 + 2.
    for (int k = 0; k < 3; ++k) in.vel[k] += 0.5f * in.acc[k];
    e.list.push_back(in);
    ++e.live;
    ++live;
  }
  void SpawnChildren(WalkEffect& e, std::size_t i, const std::vector<std::int32_t>& children, double before,
                     double until) {
    for (std::int32_t child : children) {
      const NodeData& node = e.data->nodes[child];
      double due = WalkSpawnedBy(node, until) - WalkSpawnedBy(node, before);
      // The room is read once per child node, before its spawns. What does not fit is lost, since
      // the next frame counts only from its own start.
      for (double k = std::min(due, static_cast<double>(max - live)); k > 0; --k) {
        // Copied, because Spawn appends to e.list and may move its elements. Step uses e.list[i]
        // after spawning for the same reason.
        const float at[3] = {e.list[i].pos[0], e.list[i].pos[1], e.list[i].pos[2]};
        Spawn(e, child, at);
      }
    }
  }
  void Step(WalkEffect& e, float dt, bool wholeFrame) {
    const float half = 0.5f * dt * dt;
    // Instances born in this step lie past stop, so they neither move nor age until the next one.
    const std::size_t stop = e.list.size();
    for (std::size_t i = 0; i < stop; ++i) {
      WalkInstance& in = e.list[i];
      if (in.node >= 0) {
        const NodeData& node = e.data->nodes[in.node];
        for (int k = 0; k < 3; ++k) {
          in.pos[k] += in.vel[k] * dt + in.acc[k] * half;
          in.vel[k] += in.acc[k] * dt;
          if (node.rotates) in.rot[k] += in.spin[k] * dt;
        }
        // A part of a frame only moves instances; ageing, spawning and dying wait for the step
        // that completes the frame.
        if (!wholeFrame) continue;
        const std::int64_t frames = ++in.frames;
        // A dying instance spawns only up to its life, not to the full frame: with life 3.2, frame
        // 4 covers ages 3 to 3.2.
        const bool dies = frames >= in.lastFrame;
        SpawnChildren(e, i, node.children, static_cast<double>(frames - 1),
                      dies ? e.list[i].life : static_cast<double>(frames));
        if (dies) {
          e.list[i].dead = true;
          // The slot is free at once for instances later in the walk, but the dying one's own
          // children were spawned before it.
          --e.live;
          --live;
        }
      } else if (wholeFrame) {
        const std::int64_t frames = ++in.frames;
        SpawnChildren(e, i, e.data->rootChildren, static_cast<double>(frames - 1), static_cast<double>(frames));
      }
    }
    std::vector<WalkInstance> kept;
    for (const WalkInstance& in : e.list)
      if (!in.dead) kept.push_back(in);
    e.list = kept;
    // With only the root alive, just its children can still spawn. Spawns lost to a full manager
    // count as done, because WalkSpawnedBy goes by age alone.
    if (wholeFrame && e.live == 1) {
      bool done = true;
      for (std::int32_t child : e.data->rootChildren) {
        const NodeData& node = e.data->nodes[child];
        if (node.spawnCount == kSpawnInfinite ||
            WalkSpawnedBy(node, static_cast<double>(e.list[0].frames)) < node.spawnCount)
          done = false;
      }
      e.finished = done;
    }
  }
  void Update(float delta) {
    for (WalkEffect& e : effects) {
      double frames = std::min(static_cast<double>(delta) * e.speed, internal::FramesPerUpdate(*e.data));
      while (frames > 0.0 && !e.finished) {
        // Splits the time at frame boundaries. From frac 0.5, an advance of 0.75 reaches 1.25: a
        // step of 0.5 completes the frame, then one of 0.25 leaves frac at 0.25.
        double reach = e.frac + frames;
        if (reach >= 1.0) {
          const float dt = static_cast<float>(1.0 - e.frac);
          frames = reach - 1.0;
          e.frac = 0.0;
          Step(e, dt, true);
        } else {
          Step(e, static_cast<float>(frames), false);
          e.frac = reach;
          frames = 0.0;
        }
      }
    }
    for (std::size_t k = 0; k < effects.size();) {
      if (effects[k].finished) {
        // Finished effects go after all have been stepped, so the slot of a root is not free to
        // other effects within the same update.
        live -= effects[k].live;
        effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
  }
  // Each node's instances, nodes in file order, as Draw hands them over (effects
  // at the origin, unturned, unscaled; every node drawn).
  std::vector<std::pair<std::int32_t, NodeInstance>> Draw() const {
    std::vector<std::pair<std::int32_t, NodeInstance>> out;
    for (const WalkEffect& e : effects) {
      for (std::size_t n = 0; n < e.data->nodes.size(); ++n) {
        const NodeData& node = e.data->nodes[n];
        for (const WalkInstance& in : e.list) {
          if (in.node != static_cast<std::int32_t>(n)) continue;
          const float age = static_cast<float>(static_cast<double>(in.frames) + e.frac);
          const float t = in.life > 0.0f ? std::min(age / in.life, 1.0f) : 1.0f;
          const float scale[3] = {node.scaleBirth.X + (node.scaleDeath.X - node.scaleBirth.X) * t,
                                  node.scaleBirth.Y + (node.scaleDeath.Y - node.scaleBirth.Y) * t,
                                  node.scaleBirth.Z + (node.scaleDeath.Z - node.scaleBirth.Z) * t};
          float local[3][3];
          if (node.rotates) {
            float s[3], c[3];
            // Uses the runtime's own pair, as std::sin could differ in the last bits and the
            // matrices are compared for equality.
            for (int a = 0; a < 3; ++a) internal::SinCos(in.rot[a], s[a], c[a]);
            internal::ComposeRotationXYZ(s[0], c[0], s[1], c[1], s[2], c[2], local);
            for (int r = 0; r < 3; ++r)
              for (int col = 0; col < 3; ++col) local[r][col] *= scale[r];
          } else {
            for (int r = 0; r < 3; ++r)
              for (int col = 0; col < 3; ++col) local[r][col] = r == col ? scale[r] : 0.0f;
          }
          NodeInstance drawn;
          for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) drawn.transform.Values[r][col] = local[r][col];
            drawn.transform.Values[r][3] = 0.0f;
          }
          for (int col = 0; col < 3; ++col) drawn.transform.Values[3][col] = in.pos[col];
          drawn.transform.Values[3][3] = 1.0f;
          // Fixed-point blend with 256 as 1. At t = 0.5 from 255 to 0, t256 is 128 and the result
          // is 255 - 127 = 128; at t = 1 it is exactly b.
          const int t256 = static_cast<int>(t * 256.0f + 0.5f);
          auto mix = [t256](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(a + (((b - a) * t256 + 128) >> 8));
          };
          drawn.color.R = mix(node.colorBirth.R, node.colorDeath.R);
          drawn.color.G = mix(node.colorBirth.G, node.colorDeath.G);
          drawn.color.B = mix(node.colorBirth.B, node.colorDeath.B);
          drawn.color.A = mix(node.colorBirth.A, node.colorDeath.A);
          out.push_back({static_cast<std::int32_t>(n), drawn});
        }
      }
    }
    return out;
  }
};

// A random tree: emitters of emitters, bursts and endless streams, delays,
// lifetimes from ranges, motion, and rotation about some axes.
EffectData RandomTree(internal::Random& r) {
  auto pick = [&r](float lo, float hi) { return lo + (hi - lo) * r.Unit(); };
  auto maybe = [&r, &pick](float range) { return r.Next() % 2 ? pick(-range, range) : 0.0f; };
  EffectData data;
  const int nodes = 1 + static_cast<int>(r.Next() % 6);
  for (int n = 0; n < nodes; ++n) {
    NodeData node;
    // Picks -1 or an earlier node, so parents come before their children and no cycle can form.
    node.parent = n == 0 ? -1 : static_cast<std::int32_t>(r.Next() % (n + 1)) - 1;
    node.kind = static_cast<RenderKind>(1 + r.Next() % 4);  // sprite, ribbon, ring, track
    if (r.Next() % 3 == 0) {
      node.spawnCount = kSpawnInfinite;
      node.spawnInterval = pick(0.2f, 3.0f);
    } else {
      node.spawnCount = 1 + static_cast<std::int32_t>(r.Next() % 8);
      node.spawnInterval = r.Next() % 2 ? 0.0f : pick(0.3f, 4.0f);
    }
    node.spawnDelay = r.Next() % 2 ? 0.0f : pick(0.0f, 5.0f);
    node.lifeMin = pick(1.0f, 15.0f);
    node.lifeMax = node.lifeMin + (r.Next() % 2 ? pick(0.0f, 20.0f) : 0.0f);
    RandomVector* vectors[5] = {&node.position, &node.velocity, &node.acceleration, &node.rotation, &node.spin};
    const float ranges[5] = {2.0f, 0.5f, 0.05f, 3.0f, 0.3f};
    for (int q = 0; q < 5; ++q) {
      // Rotation and spin are tossed for separately, so a node may have either, both or neither.
      if (q >= 3 && r.Next() % 2) continue;  // half the nodes do not turn
      vectors[q]->value = {maybe(ranges[q]), maybe(ranges[q]), maybe(ranges[q])};
      vectors[q]->random = {std::fabs(maybe(ranges[q])), std::fabs(maybe(ranges[q])), std::fabs(maybe(ranges[q]))};
    }
    node.scaleBirth = {pick(0.5f, 2.0f), pick(0.5f, 2.0f), 1.0f};
    node.scaleDeath = {pick(0.0f, 2.0f), pick(0.0f, 2.0f), 1.0f};
    node.colorBirth = {static_cast<std::uint8_t>(r.Next()), static_cast<std::uint8_t>(r.Next()),
                       static_cast<std::uint8_t>(r.Next()), 255};
    node.colorDeath = {static_cast<std::uint8_t>(r.Next()), 0, static_cast<std::uint8_t>(r.Next()), 0};
    data.nodes.push_back(node);
  }
  return data;
}

// A float that is the same number (0 and -0 alike).
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Plays the same random effects in the manager and in the walk, and after each update compares the
// live count, then every drawn matrix and colour, with no tolerance.
TEST(ManagerPipeline, DrawsWhatAWalkOfEveryInstanceInSpawnOrderDraws) {
  struct Run {
    const char* name;
    std::int32_t max;
    int effects;
    float speeds[3];
  };
  // Roomy managers, and small ones in which spawns run out of room while instances
  // die in the same frame (the room counts the deaths of the older ones).
  const Run runs[] = {{"roomy, whole frames", 5000, 3, {1, 1, 2}},
                      {"roomy, fractional speeds", 5000, 3, {0.5f, 0.75f, 1.25f}},
                      {"full", 60, 4, {1, 1, 3}},
                      {"full, fractional speeds", 45, 3, {0.5f, 1.5f, 0.3f}},
                      {"one instance of room", 2, 2, {1, 1, 1}}};
  internal::Random random;
  random.Seed(2024);
  int comparedInstances = 0, limitedFrames = 0;
  for (const Run& run : runs) {
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(std::string(run.name) + ", trial " + std::to_string(trial));
      Scene s(run.max);
      Walk walk{run.max};
      std::vector<EffectRef> effects;
      for (int k = 0; k < run.effects; ++k) {
        effects.push_back(MakeEffect(s.setting, RandomTree(random)));
        ASSERT_TRUE(effects.back());
      }
      for (int frame = 0; frame < 70; ++frame) {
        // New plays now and then, in both.
        if (frame % 17 == 0) {
          for (std::size_t k = 0; k < effects.size(); ++k) {
            const Handle h = s.manager->Play(effects[k], 0, 0, 0);
            // The manager refused the play, so the walk must not start it either: Walk::Play does
            // not check for room itself.
            if (h == kInvalidHandle) continue;
            s.manager->SetSpeed(h, run.speeds[k % 3]);
            walk.Play(effects[k], h);
            walk.effects.back().speed = run.speeds[k % 3];
          }
        }
        s.manager->Update();
        walk.Update(1.0f);
        // Checked before drawing, since a differing count explains differing instances better than
        // a matrix would.
        ASSERT_EQ(s.manager->GetTotalInstanceCount(), walk.live) << "frame " << frame;
        if (walk.live == run.max) ++limitedFrames;
        const std::vector<std::pair<std::int32_t, NodeInstance>> want = walk.Draw();
        const std::vector<NodeInstance> got = s.DrawNow();
        ASSERT_EQ(got.size(), want.size()) << "frame " << frame;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const float(&g)[4][4] = got[i].transform.Values;
          const float(&w)[4][4] = want[i].second.transform.Values;
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
              ASSERT_TRUE(Same(g[r][c], w[r][c]))
                  << "frame " << frame << ", instance " << i << " of node " << want[i].first << ", [" << r << "][" << c
                  << "] " << g[r][c] << " against " << w[r][c];
          ASSERT_EQ(std::memcmp(&got[i].color, &want[i].second.color, sizeof(Color)), 0) << "frame " << frame;
        }
        comparedInstances += static_cast<int>(got.size());
      }
    }
  }
  // The comparisons above saw many instances, and full managers.
  EXPECT_GT(comparedInstances, 50000);
  EXPECT_GT(limitedFrames, 100);
}

}  // namespace
}  // namespace effects_test
