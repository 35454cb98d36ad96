// The manager's inside, shared by its stages: the played-effect table
// (manager.cpp), the stepping of the particles (stepping.cpp) and the batching
// draw walk (draw_walk.cpp). Semantics: docs/effect-runtime.md.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Effekseer.h"
#include "effect_format.h"
#include "core/particles.h"

namespace Effekseer {
namespace internal {

// xorshift64* seeded through splitmix64: cheap, and the same on every platform.
struct Damping;

struct Random {
  std::uint64_t state = 1;
  void Seed(std::uint64_t seed) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state = (z ^ (z >> 31)) | 1;
  }
  std::uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // [0, 1) and [-1, 1); the 24 bits go through a signed integer, which converts
  // in one instruction.
  float Unit() { return static_cast<float>(static_cast<std::int32_t>(Next() >> 8)) * (1.0f / 16777216.0f); }
  float Signed() { return Unit() * 2.0f - 1.0f; }
};

// Frames advanced by one Update at most: speeds come from float bit patterns of
// any size, and a huge one must not hold the host in one Update.
constexpr double kMaxFramesPerUpdate = 1000.0;
// A whole frame costs each instance one step plus one spawn check per child of its
// node (up to 255 of them), so an effect with wide nodes gets fewer frames: one
// Update does at most this many of those per instance.
constexpr double kMaxChecksPerUpdate = 4000.0;

// The determinant of a placement's 3 x 3 part: 0 where it is scaled to nothing.
inline float Determinant3(const Matrix44& m) {
  const auto& v = m.Values;
  return v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
         v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
}

// The world's space (docs/effect-runtime.md): a world instance is kept in the
// coordinates of the effect's placement at its birth, an epoch, and drawn through
// that placement ever after. Births share an epoch while the effect's turn and size
// stay the same (a move alone is folded into their positions), so a run of a
// segment's instances, in spawn order, is drawn through one placement.
struct Epoch {
  Matrix44 placement;  // the effect's transform when the epoch began
  Matrix44 inverse;    // its inverse, when `invertible`
  bool invertible = false;
  std::uint64_t firstSeq = 0;  // its first birth; it lasts until the next epoch's first
  std::int32_t next = kNone;   // the effect's next epoch, or the next free one
};
// What an effect with world nodes keeps beyond Played: where it stood at the last
// Update's end (births inside an Update take the transform between that and now)
// and its epochs, oldest first.
struct WorldPlay {
  Vector3D location, rotation, scale{1.0f, 1.0f, 1.0f};
  // Spawning by distance: where the effect stood at its last whole frame, and the
  // distance it has moved since its Play (jumps left out).
  Vector3D framePoint;
  double moved = 0.0;
  std::int32_t firstEpoch = kNone, lastEpoch = kNone;
  std::int32_t nextFree = kNone;
};
// An object holds at most this many effects with world nodes, and this many
// epochs, at once (fewer when its Max Sprite Number is smaller).
constexpr std::int32_t kMaxWorldPlays = 1024;
constexpr std::int32_t kMaxEpochs = 1024;

struct Played {
  Handle handle = kInvalidHandle;
  EffectRef effect;
  const EffectData* data = nullptr;
  Vector3D location, rotation, scale{1.0f, 1.0f, 1.0f};
  float speed = 1.0f;
  // FramesPerUpdate of its tree: a whole number up to 1,000, exact in a float.
  float framesPerUpdate = static_cast<float>(kMaxFramesPerUpdate);
  double frac = 0.0;          // the effect's clock past its last whole frame, in [0, 1)
  double rootFrames = 0.0;    // whole frames of its clock so far (the root's age)
  std::uint64_t nextSeq = 1;  // spawn order of the next birth; the root is 0
  Random random;
  // Spawns made, and spawns skipped for want of room: journaled when it leaves, so a
  // host can tell an effect that its Max Sprite Number cut short. Doubles, as the
  // spawn counts are: no 64-bit integer conversions in the stepping.
  double made = 0.0, skipped = 0.0;
  std::int32_t live = 0;          // instances, the root included
  std::int32_t segments = kNone;  // its first segment; the rest follow by node
  std::int32_t nextFree = kNone;
  std::int32_t world = kNone;  // its WorldPlay, when a node lives in the world
  std::uint16_t prewarm = 0;   // frames of its prewarm still to advance
  bool paused = false, shown = true, finished = false;
};
// One is kept per unit of Max Sprite Number: its fields are ordered so that no
// padding comes between them.
static_assert(sizeof(void*) != 4 || sizeof(Played) <= 128, "a played effect's entry grew");

// Where an instance hit a collision line in a step (forces.cpp). One is kept per
// unit of Max Sprite Number: the node that hit is in the step's HitRuns.
struct Hit {
  std::uint64_t seq;  // the instance that hit, in the spawn order
  float at[3];
  float vel[3];  // its velocity after the hit
};
// A step's hits come segment by segment: hits from the last run's end to `end`
// are those of `node`.
struct HitRun {
  std::int32_t node, end;
};

// Frames one Update may advance an effect of this tree (see kMaxChecksPerUpdate).
double FramesPerUpdate(const EffectData& data);
// A whole-frame-stepped node's newborns n from..to-1: their base is where they
// are born, the point they orbit their parent's position `at` (forces.cpp).
void StartStepped(const Columns& c, const float at[3], std::int32_t from, std::int32_t to);

}  // namespace internal

struct Manager::Impl {
  bool created = false;  // journaled as created: a failed Create leaves no Destroy line
  std::int32_t instanceMax = 0;
  std::int32_t live = 0;  // instances of every played effect, roots included
  std::vector<internal::Played> played;
  std::int32_t freePlayed = internal::kNone;
  std::vector<std::int32_t> active;  // played slots in handle order (handles only grow)
  Handle nextHandle = 0;
  CoordinateSystem coordinateSystem = CoordinateSystem::RH;
  SpriteRendererRef sprite;
  RibbonRendererRef ribbon;
  RingRendererRef ring;
  TrackRendererRef track;
  ModelRendererRef model;
  internal::ParticleArena arena;
  std::vector<internal::WorldPlay> worldPlays;
  std::int32_t freeWorldPlay = internal::kNone;
  std::vector<internal::Epoch> epochs;
  std::int32_t freeEpoch = internal::kNone;
  // The Update in progress of one effect: frames it advances in all and so far, so
  // that a birth knows where between the last Update's placement and now it is.
  double advanceTotal = 0.0, advanceDone = 0.0;
  // A birth's own placement, where it is not the Update's point (spawns by distance).
  const Matrix44* birthPlacement = nullptr;
  // The root's move in the frame being stepped: from `moveFrom` to `moveTo`, the
  // effect's distance moved before and after it.
  Vector3D moveFrom, moveTo;
  double movedBefore = 0.0, movedAfter = 0.0;

  // The stepping's scratch, sized at Create (stepping.cpp).
  std::int32_t nodeSegment[kMaxNodes];  // the stepped effect's segment of each node, or kNone
  std::vector<std::uint64_t> dying;     // spawn order of the step's deaths
  std::int32_t dyingCount = 0;
  std::int32_t dyingCursor = 0;    // the deaths older than the instance spawning
  using Emitter = internal::Walk;  // instances next..end-1 of the segment still to spawn
  Emitter emitters[kMaxNodes];
  std::int32_t emitterCount = 0;
  struct MergeEntry {
    std::uint64_t order;   // spawn order of the emitter's next instance
    std::int32_t emitter;  // index into emitters
  };
  MergeEntry merge[kMaxNodes];  // a heap, the oldest first
  // Where the step's instances hit collision lines, for the children spawned at
  // hits (forces.cpp): one hit an instance a frame at most.
  std::vector<internal::Hit> hits;
  std::int32_t hitCount = 0;
  internal::HitRun hitRuns[kMaxNodes];  // a run for each segment that hit
  std::int32_t hitRunCount = 0;
  // The draw walk's batch (draw_walk.cpp): rows[r][c] of kMaxBatchInstances each, then colours
  // and flipbook frames.
  std::vector<float> batchRows;
  std::vector<Color> batchColors;
  std::vector<std::uint16_t> batchFrames;
  std::vector<std::uint32_t> tintedColors;  // a tinted node's colour table, for its draw

  internal::Played* Find(Handle handle);
  std::int32_t FindActive(Handle handle) const;
  void Remove(const void* manager, std::int32_t slot);
  // "Manager::Capped" for an effect that leaves having skipped spawns.
  void JournalCapped(const void* manager, const internal::Played& e) const;
  NodeRenderer* RendererFor(RenderKind kind) const;

  // stepping.cpp
  void Advance(internal::Played& e, double frames);
  void Step(internal::Played& e, float dt, bool wholeFrame);
  std::int32_t MoveSegment(std::int32_t s, float dt, float half, bool wholeFrame, bool removeDead, bool turn,
                           const internal::Damping* damp);
  void SpawnAll(internal::Played& e, bool creditDeaths);
  // The instance that spawns: its node (null for the effect's root), spawn order,
  // position and velocity (in its own coordinates), and whether it dies this frame.
  struct Parent {
    const NodeData* node = nullptr;
    std::uint64_t seq = 0;
    float at[3] = {0.0f, 0.0f, 0.0f};
    float vel[3] = {0.0f, 0.0f, 0.0f};
    bool dies = false;
  };
  void SpawnChildren(internal::Played& e, const Parent& parent, const std::vector<std::int32_t>& children,
                     double before, double until, bool creditDeaths);
  struct Birthplace;
  Birthplace PlaceBirths(internal::Played& e, const NodeData& node, const Parent& parent);
  void Spawn(internal::Played& e, std::int32_t node, const Parent& parent, std::int32_t n);
  void SpawnAlong(internal::Played& e, const Parent& parent, std::int32_t child, double before, double until,
                  bool creditDeaths);
  std::int32_t SegmentFor(internal::Played& e, std::int32_t node);
  void UnlinkSegment(internal::Played& e, std::int32_t s);
  bool RootDone(const internal::Played& e) const;

  // world.cpp
  bool TakeWorld(internal::Played& e);
  void FreeWorld(internal::Played& e);
  void EndWorldUpdate(internal::Played& e);
  void PruneEpochs(internal::Played& e);
  // The root's move in the whole frame being stepped (for spawns by distance).
  void MeasureMove(internal::Played& e);
  // The effect's placement at this point of the Update (between the last Update's
  // and now), and the epoch world births take there.
  Matrix44 PlacementNow(const internal::Played& e) const;
  std::int32_t EpochFor(internal::Played& e, const Matrix44& placement);
  // The epoch an instance of that spawn order belongs to.
  std::int32_t EpochOf(const internal::Played& e, std::uint64_t seq) const;
  // A world segment's instances first..end-1 (in spawn order) cut into one run per
  // epoch: run(epoch, from, to) for each run that is not empty, oldest first.
  template <typename Run>
  void EpochRuns(const internal::Played& e, std::int32_t first, std::int32_t end, Run&& run) const {
    const std::uint64_t* seq = arena.Seq();
    for (std::int32_t k = worldPlays[static_cast<std::size_t>(e.world)].firstEpoch; k != internal::kNone && first < end;
         k = epochs[static_cast<std::size_t>(k)].next) {
      const std::int32_t next = epochs[static_cast<std::size_t>(k)].next;
      const std::int32_t stop =
          next == internal::kNone
              ? end
              : static_cast<std::int32_t>(
                    std::lower_bound(seq + first, seq + end, epochs[static_cast<std::size_t>(next)].firstSeq) - seq);
      if (stop > first) run(epochs[static_cast<std::size_t>(k)], first, stop);
      first = stop;
    }
  }
  Matrix44 CurrentPlacement(const internal::Played& e) const;
  Matrix44 PlacementOf(const Vector3D& location, const Vector3D& rotation, const Vector3D& scale) const;
  // forces.cpp: the nodes whose motion has no closed form, stepped in whole frames.
  std::int32_t MoveStepped(internal::Played& e, std::int32_t s, float dt, bool wholeFrame, bool removeDead);
  void SpawnAtHits(internal::Played& e);

  // draw_walk.cpp
  void DrawEffect(const internal::Played& e);
};

}  // namespace Effekseer
