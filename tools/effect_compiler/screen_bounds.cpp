/*
 * Takes the nodes of an effect in index order, works out for each the most extreme value an
 * instance could reach, and adds a warning when that passes a bound. The small helpers give the
 * worst cases and word the messages, in units and in pixels side by side. Live instance counts are
 * carried from parent to child through one array, so a parent has to stand before its children in
 * effect.nodes. The effect itself is not changed.
 */
#include "screen_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace effect_compiler {

namespace {

using Effekseer::EffectData;
using Effekseer::NodeData;
using Effekseer::RandomVector;
using Effekseer::Vector3D;

constexpr double kPxPerUnit = format::kPixelsPerUnit;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Keeps messages readable at any size: 1920 prints as 1920, 2.5 as 2.5, and 2500000000 as 2.5e+09.
// Values below 0.01 take the three-digit form, so that they do not round away to nothing.
std::string Figure(double value) {
  char text[32];
  const char* form = value >= 1e9 || value < 0.01 ? "%.3g" : value >= 100 ? "%.0f" : "%.4g";
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// The largest length a random vector reaches: each axis at its value's side of the range.
double Reach(const RandomVector& v) {
  // The random part goes either way, so magnitudes add: a value of -3 with a random part of 2
  // reaches 5 from zero.
  double x = std::fabs(v.value.X) + std::fabs(v.random.X);
  double y = std::fabs(v.value.Y) + std::fabs(v.random.Y);
  double z = std::fabs(v.value.Z) + std::fabs(v.random.Z);
  return std::sqrt(x * x + y * y + z * z);
}
double Largest(const Vector3D& v) { return std::max({std::fabs(v.X), std::fabs(v.Y), std::fabs(v.Z)}); }
// Turns are judged axis by axis, not as a vector's length: 100 degrees about both x and y counts
// as 100, not 141.
double LargestTurn(const RandomVector& v) {
  return std::max({std::fabs(v.value.X) + std::fabs(v.random.X), std::fabs(v.value.Y) + std::fabs(v.random.Y),
                   std::fabs(v.value.Z) + std::fabs(v.random.Z)});
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// units is a move per frame. Dividing by 60 gives the number to write if seconds were meant: 120
// units a second is 2 a frame.
std::string TooFast(double units, const char* field) {
  return "moves up to " + Figure(units) + " units (" + Figure(units * kPxPerUnit) + " px) a frame, more than a " +
         Figure(kBoundFrameWidthPx) + "-pixel frame's width (" + Figure(kBoundMovePerFrame) +
         " units) in one frame: its instances leave the screen before the next frame "
         "shows them; " +
         field + " is in units a frame, not a second (" + Figure(units) + " units a second is " + Figure(units / 60.0) +
         ")";
}

// The text ends in a colon and a space, so the caller must append what the size leads to.
std::string TooLarge(double units, const char* what) {
  return std::string(what) + " up to " + Figure(units) + " units (" + Figure(units * kPxPerUnit) +
         " px), more than ten " + Figure(kBoundFrameWidthPx) + "-pixel frames (" + Figure(kBoundSize) + " units): ";
}

}  // namespace

std::vector<BoundWarning> ScreenBoundWarnings(const EffectData& effect, const std::vector<std::string>& nodePointers,
                                              const std::function<bool(const std::string&)>& has) {
  std::vector<BoundWarning> warnings;
  // Doubles, because counts multiply down the tree: four nested levels of 1000000 make 1e24,
  // beyond a 64-bit integer.
  std::vector<double> live(effect.nodes.size(), 0.0);  // instances of each node alive at once, at most
  for (std::size_t i = 0; i < effect.nodes.size() && i < nodePointers.size(); ++i) {
    const NodeData& node = effect.nodes[i];
    const std::string& at = nodePointers[i];
    // A value may come from a default or another way of writing it, so the warning falls back to
    // the node when the field itself is not in the source.
    auto field = [&](const std::string& name) { return has(at + name) ? at + name : at; };

    double speed = Reach(node.velocity);
    if (speed > kBoundMovePerFrame) warnings.push_back({field("/velocity"), TooFast(speed, "velocity")});
    if (node.Has(Effekseer::kFeatureDirection) && node.direction.speedMax > kBoundMovePerFrame)
      warnings.push_back({field("/direction/speed"), TooFast(node.direction.speedMax, "speed")});

    double spin = LargestTurn(node.spin) * kDegreesPerRadian;
    if (spin > kBoundSpinDegrees * 1.000001)  // stored as float radians: 180 comes back a hair over
      warnings.push_back({field("/spin"), "turns up to " + Figure(spin) + " degrees a frame, more than half a turn (" +
                                              Figure(kBoundSpinDegrees) +
                                              " degrees) a frame: so "
                                              "fast a spin shows as a new random angle every frame; spin is in "
                                              "degrees a frame, not a second (one turn a second is 6)"});

    // With a curve, the key of greatest magnitude scales the larger of birth and death: 100 with a
    // peak of 12 gives 1200, over the bound of 960.
    double size = std::max(Largest(node.scaleBirth), Largest(node.scaleDeath));
    if (node.Has(Effekseer::kFeatureScaleCurve)) {
      double peak = 0.0;
      for (const auto& key : node.scaleCurve.keys) peak = std::max(peak, static_cast<double>(std::fabs(key.value)));
      size *= peak;
    }
    if (size > kBoundSize)
      warnings.push_back({field("/scale"), TooLarge(size, "makes each instance") +
                                               "one instance covers the whole screen; scale multiplies a "
                                               "1-unit (20 px) sprite"});
    if (node.Has(Effekseer::kFeatureEmission)) {
      double reach = std::max(static_cast<double>(node.emission.radius), Largest(node.emission.extents));
      if (reach > kBoundSize)
        warnings.push_back(
            {field("/emission"), TooLarge(reach, "places instances") + "almost all of them are born off the screen"});
    }

    // A node without a parent counts as having one parent instance. live is filled in index order,
    // so a parent's total is read only from a lower index.
    double parents = node.parent >= 0 && static_cast<std::size_t>(node.parent) < i ? live[node.parent] : 1.0;
    // Endless spawning is bounded by how many births overlap: a life of 60 frames at an interval
    // of 0.5 keeps 120 alive. The small floor avoids a division by zero. A finite count is taken
    // as alive all at once.
    double each = node.spawnCount == Effekseer::kSpawnInfinite
                      ? std::ceil(node.lifeMax / std::max(node.spawnInterval, 1e-6f))
                      : static_cast<double>(node.spawnCount);
    live[i] = parents * each;
    // Only the node where the count first passes the bound is named: below a parent with 2000000
    // instances, a child with a count of 3 stays silent.
    bool parentOver = node.parent >= 0 && live[node.parent] > kBoundLiveInstances;
    if (live[i] > kBoundLiveInstances && !parentOver)
      warnings.push_back(
          {field("/spawn/count"), "up to " + Figure(live[i]) +
                                      " instances of this node live at once (its count times its parents' instances), "
                                      "more than the " +
                                      Figure(kBoundLiveInstances) +
                                      " an object's Max Sprite Number holds at most: a game would stall on them, and "
                                      "most never show"});

    for (const auto& [path, name, kind] :
         {std::tuple{&node.texturePath, "/texture", "texture"}, std::tuple{&node.modelPath, "/model", "model"}})
      if (IsAbsolute(*path))
        warnings.push_back({field(name), std::string("the ") + kind + " \"" + *path +
                                             "\" is a full path, which is only on this computer: on a player's "
                                             "computer the effect will not find it; write it relative to the "
                                             "compiled effect's folder (such as \"textures/spark.png\") and ship "
                                             "the file beside the effect"});
  }
  return warnings;
}

}  // namespace effect_compiler
