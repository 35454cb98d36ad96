// The layout of a node record and of each feature's section, item by item in file
// order. The reader, the writer, magnification, the fuzz mutator and the binary
// doc are visitors of these lists: a visitor V has
//   Integer(i32&, item), Number(f32&, item), Vector(3 f32&, item),
//   RandomVector(2 x 3 f32&, item), Colour(4 u8&, item), Choice(u8 enum&, names, count, item),
//   Flag(u8 0/1&, item), Flags(bit 0&, bit 1&, item), Whole(u16&, min, max, item),
//   Keys(keys&, smooth&, value item), Text(u16 + bytes&, item, refusal), Reserved(bytes)
// each with a const or a mutable value (the writer and the doc take const ones).
#pragma once

#include <type_traits>

#include "effect_format.h"

namespace Effekseer::items {

// The names of the record's kinds by file value: the source's words for them (the
// compiler's choices, the schema, the editor) and the binary doc's.
constexpr const char* kRenderKindNames[] = {"none", "sprite", "ribbon", "ring", "track", "model"};
// The names are looked up by file value, so there must be one for each value: six names hold only
// if Model is 5. A kind added after Model needs its name here and this check moved on to it.
static_assert(sizeof kRenderKindNames / sizeof kRenderKindNames[0] == static_cast<std::size_t>(RenderKind::Model) + 1);
// The count alone would not notice two kinds that changed places, so the values behind the names
// are pinned as well. Renumbering the enum would change the meaning of stored effects.
static_assert(static_cast<int>(RenderKind::None) == 0 && static_cast<int>(RenderKind::Ribbon) == 2 &&
              static_cast<int>(RenderKind::Ring) == 3 && static_cast<int>(RenderKind::Track) == 4);
constexpr const char* kBlendNames[] = {"alpha", "add", "sub", "mul"};
static_assert(sizeof kBlendNames / sizeof kBlendNames[0] == static_cast<std::size_t>(AlphaBlend::Mul) + 1);
// With Mul held at 3 by the count above, these three fix the whole order of the blend names.
static_assert(static_cast<int>(AlphaBlend::Blend) == 0 && static_cast<int>(AlphaBlend::Add) == 1 &&
              static_cast<int>(AlphaBlend::Sub) == 2);
constexpr const char* kTimingNames[] = {"frames per second", "once over the life"};
static_assert(sizeof kTimingNames / sizeof kTimingNames[0] == static_cast<std::size_t>(FlipbookTiming::OverLife) + 1);

// A visitor that takes every item and does nothing: visitors that act on some
// kinds derive from it.
struct IgnoreItems {
  // T is deduced as a const type when the visited record is const, so one signature serves
  // visitors that change values and visitors that only look at them.
  template <class T>
  void Integer(T&, const Item&) {}
  template <class T>
  void Number(T&, const Item&) {}
  template <class T>
  void Vector(T&, const Item&) {}
  template <class T>
  void RandomVector(T&, const Item&) {}
  template <class T>
  void Colour(T&, const Item&) {}
  template <class E>
  void Choice(E&, const char* const*, std::uint8_t, const Item&) {}
  template <class T>
  void Flag(T&, const Item&) {}
  template <class T>
  void Flags(T&, T&, const Item&) {}
  template <class T>
  void Whole(T&, std::uint16_t, std::uint16_t, const Item&) {}
  // The refusal comes with the call because the two paths of a record are refused under different
  // names.
  template <class T>
  void Text(T&, const Item&, Refusal) {}
  // The keys and the smooth flag come as two separate types, so the same call takes a Curve's
  // float keys and a ColorGradient's colour keys.
  template <class K, class B>
  void Keys(K&, B&, const Item&) {}
  void Reserved(int) {}
};

// Vectors axis by axis through the visitor's own Number: a visitor Self derives
// from PerAxis<Self>.
template <class Self>
struct PerAxis : IgnoreItems {
  // This hides the empty Vector of IgnoreItems. The three calls go out in the order X, Y, Z with
  // the same item, so Self's Number sees its quantity and limits once per axis.
  template <class Vec>
  void Vector(Vec& v, const Item& item) {
    // The cast is valid only when Self really derives from PerAxis<Self>. Going through self picks
    // Self's Number at compile time; a plain call to Number would find the empty one of
    // IgnoreItems.
    Self& self = static_cast<Self&>(*this);
    self.Number(v.X, item);
    self.Number(v.Y, item);
    self.Number(v.Z, item);
  }
  // Six Numbers in all: the three axes of the value, then the three of the random range. The
  // Vector called here is this struct's own, so a Vector declared in Self does not take part.
  template <class Random>
  void RandomVector(Random& v, const Item& item) {
    Vector(v.value, item);
    Vector(v.random, item);
  }
};

// N is deduced from the array, so the count handed to Choice follows the name list by itself. The
// cast would wrap from 256 names on.
template <class T, std::size_t N>
constexpr std::uint8_t CountOf(const T (&)[N]) {
  return static_cast<std::uint8_t>(N);
}

// The plain record (192 bytes and two paths). Its checks are across items and in
// a fixed order, so the reader makes them after reading (ReadNode); the items'
// accepted words say them for the doc.
template <class V, class N>
void RecordItems(V& v, N& n) {
  // The upper bound is the node's own index, which an item cannot hold, so it stands in words
  // only. As a parent comes before its children, the nodes cannot form a cycle.
  v.Integer(n.parent, {"parent: -1 = spawned by the effect's root, else an earlier node's index", Quantity::None,
                       kFinite, "-1 ≤ p < own index"});
  v.Choice(n.kind, kRenderKindNames, CountOf(kRenderKindNames), {"render kind"});
  v.Choice(n.blend, kBlendNames, CountOf(kBlendNames), {"blend"});
  // Kind and blend take one byte each; these two bring the record to 8 bytes, so the 32-bit values
  // that follow start at multiples of four.
  v.Reserved(2);
  v.Integer(n.spawnCount, {"spawn count per parent instance; -1 = endless while the parent lives", Quantity::None,
                           kFinite, "-1 to 1,000,000"});
  // The limits let 0 through because it is valid for a finite count. With a count of -1 it would
  // ask for endless births at once, hence the stricter words.
  v.Number(n.spawnInterval, {"spawn interval between two spawns; 0 = all at once", Quantity::Frames, AtLeast(0.0f),
                             "≥ 0, > 0 when endless"});
  v.Number(n.spawnDelay, {"spawn delay after the parent's birth", Quantity::Frames, AtLeast(0.0f)});
  v.Number(n.lifeMin, {"lifetime min, drawn uniformly per instance up to max", Quantity::Frames, Above(0.0f)});
  // The lower end is lifeMin, another item, so the limits ask for a finite value only. Since
  // lifeMin is above 0, a maximum that is not less than it is above 0 too.
  v.Number(n.lifeMax, {"lifetime max", Quantity::Frames, kFinite, "≥ min, finite"});
  v.RandomVector(n.position, {"position offset from the parent's: value, random range", Quantity::Distance});
  v.RandomVector(n.velocity, {"velocity: value, random", Quantity::Speed});
  v.RandomVector(n.acceleration, {"acceleration: value, random", Quantity::Acceleration});
  v.RandomVector(n.rotation, {"rotation about x then y then z: value, random", Quantity::Angle});
  v.RandomVector(n.spin, {"spin: value, random", Quantity::AngularSpeed});
  // Size counts as a distance in kQuantities although its source unit is a multiplier: a
  // magnification of 2 turns a scale of 1.5 into 3.
  v.Vector(n.scaleBirth, {"scale at birth", Quantity::Size});
  v.Vector(n.scaleDeath, {"scale at death", Quantity::Size});
  v.Colour(n.colorBirth, {"colour at birth, RGBA"});
  v.Colour(n.colorDeath, {"colour at death, RGBA"});
  v.Number(n.ringInnerRatio, {"ring inner radius / outer radius", Quantity::Ratio, kRingInnerRatio});
  v.Integer(n.ringSegments, {"ring segments", Quantity::None, kFinite, "3 to 256"});
  v.Number(n.stripWidth, {"strip width (ribbon, track) at scale 1", Quantity::Distance, AtLeast(0.0f)});
  // The fixed part ends here: 8 bytes to the reserved ones, 20 for spawning and life, 120 for five
  // random vectors, 24 for the scales, 8 for the colours and 12 for ring and strip make 192. The
  // paths vary in length, so they come after it.
  v.Text(n.texturePath, {"texture path (may be empty)", Quantity::None, kFinite, "≤ 1024 bytes, no NUL"},
         Refusal::TexturePath);
  v.Text(n.modelPath, {"model path; required for render kind model", Quantity::None, kFinite, "≤ 1024 bytes, no NUL"},
         Refusal::ModelPath);
}

// A feature's section: Items in file order, and Rules across them (Refusal::None
// when they hold; else the refusal, `outOfRange` unless it has one of its own).
template <class T>
struct Section;

// The general template is declared but not defined, so a feature row whose type has no
// specialisation fails to compile. This one makes no visitor calls: the feature takes no bytes
// beyond its bit.
template <>
struct Section<NoSection> {
  template <class V, class S>
  static void Items(V&, S&, const Item&) {}
  static Refusal Rules(const NoSection&, Refusal) { return Refusal::None; }
};

// A section that is one value: a number, a vector or a key list (keys: u8 count,
// u8 smooth, 2 reserved bytes, then count x (f32 at, value)), the row's item.
struct OneValue {
  template <class V, class S>
  static void Items(V& v, S& s, const Item& item) {
    using T = std::remove_const_t<S>;
    // The const is stripped first so that a const float from the writer takes the same branch as a
    // mutable one; otherwise it would fall through to Keys. The branches must be if constexpr,
    // since a float has no keys member to compile against.
    if constexpr (std::is_same_v<T, float>)
      v.Number(s, item);
    else if constexpr (std::is_same_v<T, Vector3D>)
      v.Vector(s, item);
    else
      v.Keys(s.keys, s.smooth, item);
  }
  template <class T>
  static Refusal Rules(const T&, Refusal) {
    // A single value has nothing to be compared with. The order of a curve's key positions is not
    // looked at here either.
    return Refusal::None;
  }
};
template <>
struct Section<float> : OneValue {};
template <>
struct Section<Vector3D> : OneValue {};
// The scale, alpha and speed curves share this layout and differ by the item of their row: alpha
// values are held within 0 to 1, speed values to at least 0.
template <>
struct Section<Curve> : OneValue {};
template <>
struct Section<ColorGradient> : OneValue {};

template <>
struct Section<Emission> {
  // The row's item goes unused because a structure describes its own values. The parameter stays
  // so that callers can treat all sections alike.
  template <class V, class S>
  static void Items(V& v, S& e, const Item&) {
    // No item depends on the shape: a point stores radius, thickness and extents too, so the
    // section keeps one size, 24 bytes with the reserved ones.
    v.Choice(e.shape, kEmissionShapeNames, CountOf(kEmissionShapeNames), {"shape"});
    v.Flag(e.surface, {"surface: 1 = on the sphere's surface or the circle's edge only"});
    v.Reserved(2);
    v.Number(e.radius, {"radius (sphere, circle, ring)", Quantity::Distance, AtLeast(0.0f)});
    v.Number(e.thickness, {"thickness (ring): points lie between radius − thickness and radius", Quantity::Distance,
                           AtLeast(0.0f), "0 to radius"});
    v.Vector(e.extents, {"extents: a box's half sizes; a line runs from −extents to +extents", Quantity::Distance});
  }
  static Refusal Rules(const Emission& e, Refusal outOfRange) {
    // Equality passes: radius 2 with thickness 2 gives a ring from 0 to 2, a full disc. The shape
    // is not asked, so a thickness above the radius is refused for a box as well. A NaN would
    // compare false, so the items' limits must have been checked before.
    return e.thickness > e.radius ? outOfRange : Refusal::None;
  }
};

template <>
struct Section<Direction> {
  template <class V, class S>
  static void Items(V& v, S& d, const Item&) {
    v.Vector(d.vector, {"vector (its length does not count)", Quantity::None, kFinite,
                        "finite, not zero; with flat, x or y not zero"});
    v.Number(d.spread, {"spread: the cone's half-angle", Quantity::Angle, kSpread});
    v.Flag(d.flat, {"flat: 1 = in the x-y plane, an angle within ±spread of the vector's x-y direction"});
    v.Reserved(3);
    v.Number(d.speedMin, {"speed min, drawn uniformly up to max", Quantity::Speed, AtLeast(0.0f)});
    v.Number(d.speedMax, {"speed max", Quantity::Speed, AtLeast(0.0f), "≥ min, finite"});
  }
  static Refusal Rules(const Direction& d, Refusal outOfRange) {
    const Vector3D& w = d.vector;
    // With flat the z does not count: (0, 0, 1) is accepted for a cone but refused when flat.
    // Equal speeds pass and give a fixed speed.
    if ((w.X == 0.0f && w.Y == 0.0f && (d.flat || w.Z == 0.0f)) || d.speedMax < d.speedMin) return outOfRange;
    float unit[3];
    // A vector that is not zero may still fail to give a unit direction, which has a refusal of
    // its own. Only the success counts here; the computed direction is dropped.
    return UnitDirection(w, d.flat, unit) ? Refusal::None : Refusal::DirectionNotUnit;
  }
};

template <>
struct Section<Flipbook> {
  template <class V, class S>
  static void Items(V& v, S& f, const Item&) {
    v.Whole(f.columns, 1, kMaxFlipbookSide, {"columns"});
    v.Whole(f.rows, 1, kMaxFlipbookSide, {"rows"});
    // The fixed limit is 64 x 64 = 4096, which fits 16 bits. The tighter one, this sheet's own
    // columns times rows, is left to Rules.
    v.Whole(f.frames, 1, kMaxFlipbookSide * kMaxFlipbookSide,
            {"frames played (the first ones of the sheet)", Quantity::None, kFinite, "1 to columns × rows"});
    v.Choice(f.timing, kTimingNames, CountOf(kTimingNames), {"timing"});
    v.Flags(f.loop, f.randomStart, {"flags: bit 0 loop (else hold the last frame), bit 1 random start frame"});
    v.Number(f.fps, {"fps: sheet frames per second of a 60-frame second (timing 0)", Quantity::None, kFinite,
                     "finite; > 0 with timing 0"});
  }
  static Refusal Rules(const Flipbook& f, Refusal outOfRange) {
    const bool perSecond = f.timing == FlipbookTiming::FramesPerSecond;
    // The product is computed as int, so it cannot overflow. A 4 x 4 sheet with 17 frames is
    // refused. Writing !(fps > 0) rather than fps <= 0 refuses a NaN too; an fps of 0 passes when
    // the timing is over the life.
    return f.frames > f.columns * f.rows || (perSecond && !(f.fps > 0.0f)) ? outOfRange : Refusal::None;
  }
};

template <>
struct Section<Space> {
  template <class V, class S>
  static void Items(V& v, S& s, const Item&) {
    v.Choice(s.space, kSpaceNames, CountOf(kSpaceNames), {"space: 0 = the effect's, 1 = the world's"});
    v.Reserved(3);
    v.Number(s.inheritVelocity,
             {"inherit velocity: the part of the effect's own motion a world instance takes at birth",
              Quantity::Multiplier, Within(0.0f, kMaxInheritVelocity)});
  }
  static Refusal Rules(const Space&, Refusal) { return Refusal::None; }
};

template <>
struct Section<DeathSpawn> {
  template <class V, class S>
  static void Items(V& v, S& d, const Item&) {
    v.Number(d.velocity, {"velocity: the part of the parent's velocity at its death each birth takes",
                          Quantity::Multiplier, Within(0.0f, kMaxInheritVelocity)});
    v.Flag(d.color, {"colour: 1 = tinted by the parent's colour at its death"});
    v.Reserved(3);
  }
  static Refusal Rules(const DeathSpawn&, Refusal) { return Refusal::None; }
};

template <>
struct Section<RandomLook> {
  template <class V, class S>
  static void Items(V& v, S& r, const Item&) {
    // The limits are spelled out because the minimum is open and the maximum closed, which none of
    // the helpers gives: 0 is refused, kMaxSizeFactor is accepted.
    v.Number(r.sizeMin, {"size min: a factor of every axis's scale, drawn uniformly up to max",
                         Quantity::Multiplier,
                         {0.0f, kMaxSizeFactor, true, false}});
    v.Number(r.sizeMax, {"size max", Quantity::Multiplier, {0.0f, kMaxSizeFactor, true, false}, "≥ min"});
    v.Colour(r.colorA, {"colour A, RGBA: the drawn colour lies between A and B, and multiplies the node's"});
    v.Colour(r.colorB, {"colour B, RGBA"});
    // The end is closed and kPiFloat is pi rounded up to a float, so a half turn stored as a float
    // is still accepted.
    v.Number(r.hue,
             {"hue: the drawn colour turned in hue by up to this either way", Quantity::Angle, Within(0.0f, kPiFloat)});
  }
  static Refusal Rules(const RandomLook& r, Refusal outOfRange) {
    return r.sizeMax < r.sizeMin ? outOfRange : Refusal::None;
  }
};

template <>
struct Section<Stretch> {
  template <class V, class S>
  static void Items(V& v, S& s, const Item&) {
    // A length divided by a speed leaves frames, so magnification must not touch the factor. At a
    // magnification of 2 a speed of 3 becomes 6, and speed times factor has doubled already;
    // scaling the factor too would give four times the length.
    v.Number(s.factor, {"factor: the length along the flight per unit of speed (units a frame)", Quantity::Frames,
                        Within(0.0f, kMaxStretch)});
    v.Number(s.minLength, {"least length, times the x scale", Quantity::Distance, Within(0.0f, kMaxStretch)});
    v.Number(s.maxLength,
             {"greatest length, times the x scale", Quantity::Distance, Within(0.0f, kMaxStretch), "≥ least length"});
  }
  static Refusal Rules(const Stretch& s, Refusal outOfRange) {
    return s.maxLength < s.minLength ? outOfRange : Refusal::None;
  }
};

template <>
struct Section<Turbulence> {
  template <class V, class S>
  static void Items(V& v, S& t, const Item&) {
    v.Number(t.strength, {"strength: the greatest push per axis", Quantity::Acceleration, AtLeast(0.0f)});
    v.Number(t.scale, {"scale: the size of the field's cells", Quantity::Distance, Above(0.0f)});
    // Counted in cells, so it is not magnified: the cells themselves grow with scale, and the
    // pattern changes at the same pace in a larger effect.
    v.Number(t.speed, {"speed: the field's change a frame, in cells", Quantity::None, AtLeast(0.0f)});
    // The nested curve is visited by its two parts with an item of its own. It stands last because
    // its length depends on the key count, which leaves the three numbers at fixed places.
    v.Keys(t.influence.keys, t.influence.smooth,
           {"influence: multiplies the strength over the life", Quantity::Multiplier, AtLeast(0.0f)});
  }
  static Refusal Rules(const Turbulence&, Refusal) { return Refusal::None; }
};

template <>
struct Section<Orbit> {
  template <class V, class S>
  static void Items(V& v, S& o, const Item&) {
    // The turn is an angle and stays as it is under magnification, while the two accelerations
    // grow. The signs carry the direction, so being finite is the only demand on the three.
    v.Number(o.speed, {"speed: the turn a frame, positive counter-clockwise on screen", Quantity::AngularSpeed});
    v.Number(o.radial, {"radial: the acceleration away from the point (negative: towards it)", Quantity::Acceleration});
    v.Number(o.tangential, {"tangential: the acceleration along the turn, positive counter-clockwise on screen",
                            Quantity::Acceleration});
  }
  static Refusal Rules(const Orbit&, Refusal) { return Refusal::None; }
};

template <>
struct Section<Attraction> {
  template <class V, class S>
  static void Items(V& v, S& a, const Item&) {
    v.Vector(a.offset, {"offset of the point from the effect's position", Quantity::Distance});
    v.Number(a.strength, {"strength: the pull (negative: a push)", Quantity::Acceleration});
    v.Number(a.radius,
             {"radius of arrival: inside it the pull weakens with the distance", Quantity::Distance, AtLeast(0.0f)});
    v.Flag(a.dieOnArrival, {"die on arrival: 1 = an instance that arrives dies"});
    v.Reserved(3);
  }
  static Refusal Rules(const Attraction&, Refusal) { return Refusal::None; }
};

template <>
struct Section<Collision> {
  template <class V, class S>
  static void Items(V& v, S& c, const Item&) {
    v.Whole(c.count, 1, kMaxCollisionLines, {"lines used (the first ones); all four are written"});
    v.Choice(c.space, kCollisionSpaceNames, CountOf(kCollisionSpaceNames), {"space of the lines"});
    v.Choice(c.response, kHitResponseNames, CountOf(kHitResponseNames), {"what a hit does"});
    v.Number(c.bounce,
             {"bounce: the share of the speed into the line kept, out of it", Quantity::Ratio, Within(0.0f, 1.0f)});
    v.Number(c.friction,
             {"friction: the share of the speed along the line lost at a hit", Quantity::Ratio, Within(0.0f, 1.0f)});
    // The loop runs over the whole array, not up to count, so the section has a fixed size: 24
    // bytes a line, 96 for four. With a const section, auto& gives const lines.
    for (auto& line : c.lines) {
      v.Vector(line.point, {"a line's point", Quantity::Distance});
      v.Vector(line.normal, {"its normal, towards the side where instances fly (its length and z do not count)",
                             Quantity::None, kFinite, "finite; x or y not zero in a used line"});
    }
  }
  static Refusal Rules(const Collision& c, Refusal outOfRange) {
    for (std::uint16_t k = 0; k < c.count && k < kMaxCollisionLines; ++k)
      if (c.lines[k].normal.X == 0.0f && c.lines[k].normal.Y == 0.0f) return outOfRange;
    return Refusal::None;
  }
};

// Every feature's section of a node, in bit order: visit(bit, info, member, section).
template <class N, class Visit>
void ForEachFeature(N& node, Visit&& visit) {
// The first argument is the mask, 1 << bit, while kFeatureInfo is indexed by the bit number; that
// works because BitsInOrder holds each row at the index of its bit. The empty Section object only
// carries the type, so a generic visitor can call its Items and Rules.
#define LUMENFALL_FEATURE_VISIT(bit, Name, member, Type, ...) \
  visit(kFeature##Name, kFeatureInfo[bit], node.member, Section<Type>());
  // This calls visit for features the node does not use as well, so a visitor that must skip them
  // has to test the mask itself. Rows added by a test build come last. As visit is called many
  // times, it is not forwarded.
  LUMENFALL_NODE_FEATURES(LUMENFALL_FEATURE_VISIT)
#undef LUMENFALL_FEATURE_VISIT
}

}  // namespace Effekseer::items
