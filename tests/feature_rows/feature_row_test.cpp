// A feature added as one row (test_push_row.h) is read, written, magnified,
// refused out of range, mutated and documented, with no other change to the
// format's code; today's rows keep their bits and versions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "binary_reference.h"
#include "effect_format.h"
#include "effect_mutator.h"

// libFuzzer's byte mutation, which the mutator falls back on, as a byte flip.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t) {
  if (size > 0) data[size / 2] ^= 0x5A;
  return size;
}

namespace {

using namespace Effekseer;

// The extra row's bit and version: the next after today's.
constexpr std::uint32_t kPushBit = kTodaysFeatureCount, kPushVersion = kTodaysNewestVersion + 10;
const std::string kPushVersionText = std::to_string(kPushVersion);

EffectData Pushed(Vector3D push) {
  EffectData effect;
  effect.nodes.resize(2);
  effect.nodes[1].parent = 0;
  effect.nodes[1].features = kFeatureTestPush | kFeatureDamping;
  effect.nodes[1].damping = 0.25f;
  effect.nodes[1].testPush = push;
  LinkEffectNodes(effect);
  return effect;
}

TEST(FeatureRows, OneMoreRowIsOneMoreBitAndVersion) {
  EXPECT_EQ(kFeatureTestPush, 1u << kPushBit);
  EXPECT_EQ(kKnownFeatures, (2u << kPushBit) - 1);
  EXPECT_EQ(kFeatureCount, kPushBit + 1);
  EXPECT_EQ(kEffectVersionMax, kPushVersion);
  EXPECT_TRUE(KnownVersion(1700));
  EXPECT_TRUE(KnownVersion(kPushVersion));
  EXPECT_FALSE(KnownVersion(kPushVersion - 5));
  // Today's rows keep theirs.
  EXPECT_EQ(kFeatureDamping, 1u << 5);
  EXPECT_EQ(kFeatureAlignToVelocity, 1u << 7);
  EXPECT_EQ(kFeatureInfo[5].version, kFeaturesVersion);
  const FeatureInfo* push = FeatureOfSource("test_push");
  ASSERT_NE(push, nullptr);
  EXPECT_TRUE(push->vector);
  EXPECT_TRUE(InfoOf(push->item.quantity).distance);
}

TEST(FeatureRows, OneMoreRowIsWrittenAfterTodaysSectionsAndReadBack) {
  const EffectData effect = Pushed({1.5f, -2.0f, 99.0f});
  EXPECT_EQ(VersionFor(effect), kPushVersion);
  const std::vector<std::uint8_t> body = WriteEffectBody(effect);
  // The node's sections end with damping's f32, then the push's 3 f32; the body
  // with the effect word (0: no effect features) that its version carries.
  ASSERT_GE(body.size(), 20u);
  ASSERT_GE(kPushVersion, kEffectWordVersion);
  float tail[4];
  std::memcpy(tail, body.data() + body.size() - 20, 16);
  EXPECT_EQ(body[body.size() - 4] | body[body.size() - 3] | body[body.size() - 2] | body[body.size() - 1], 0);
  EXPECT_EQ(tail[0], 0.25f);
  EXPECT_EQ(tail[1], 1.5f);
  EXPECT_EQ(tail[2], -2.0f);
  EXPECT_EQ(tail[3], 99.0f);
  EffectData read;
  ReadError error;
  ASSERT_TRUE(ReadEffect(body.data(), body.size(), read, error)) << error.Text();
  EXPECT_EQ(read.version, kPushVersion);
  EXPECT_EQ(read.nodes[1].features, kFeatureTestPush | kFeatureDamping);
  EXPECT_EQ(read.nodes[1].testPush.Y, -2.0f);
  EXPECT_EQ(WriteEffectBody(read), body);
  // Without the bit, the section is neither written nor read.
  EffectData plain = Pushed({1, 2, 3});
  plain.nodes[1].features = kFeatureDamping;
  EXPECT_EQ(WriteEffectBody(plain).size(), body.size() - 12 - 4);  // nor the effect word of a later version
  EXPECT_EQ(VersionFor(plain), kFeaturesVersion);
}

TEST(FeatureRows, OneMoreRowIsMagnifiedByItsQuantity) {
  EffectData effect = Pushed({1.0f, -2.0f, 0.5f});
  MagnifyEffect(effect, 4.0f);
  EXPECT_EQ(effect.nodes[1].testPush.X, 4.0f);
  EXPECT_EQ(effect.nodes[1].testPush.Y, -8.0f);
  EXPECT_EQ(effect.nodes[1].testPush.Z, 2.0f);
  EXPECT_EQ(effect.nodes[1].damping, 0.25f);  // a ratio is not a distance
}

TEST(FeatureRows, OneMoreRowIsRefusedOutOfItsLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Refusal refusal;
    const char* text;
  };
  std::vector<std::uint8_t> good = WriteEffectBody(Pushed({0, 100, -100}));
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 8);  // into the push, before the effect word
  const std::string newer =
      "node 1: uses a feature of a newer format version than the file's (" + kPushVersionText + ")";
  const Case cases[] = {
      {"past the limit", WriteEffectBody(Pushed({0, 100.5f, 0})), OutOfRange(kPushBit),
       "node 1: test push out of range"},
      {"NaN", WriteEffectBody(Pushed({nan, 0, 0})), OutOfRange(kPushBit), "node 1: test push out of range"},
      {"cut", cut, Refusal::SectionTruncated, "node 1: feature section truncated"},
      {"in a body of 1700", WriteEffectBody(Pushed({0, 0, 0}), kFeaturesVersion), Refusal::FeatureNewerThanFile,
       newer.c_str()},
  };
  EffectData read;
  ReadError error;
  EXPECT_TRUE(ReadEffect(good.data(), good.size(), read, error)) << error.Text();
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadEffect(c.bytes.data(), c.bytes.size(), read, error)) << c.name;
    EXPECT_EQ(error.refusal, c.refusal) << c.name;
    EXPECT_EQ(error.node, 1) << c.name;
    EXPECT_EQ(error.Text(), c.text) << c.name;
  }
}

TEST(FeatureRows, OneMoreRowIsMutated) {
  std::vector<std::uint8_t> start = WriteEffectBody(Pushed({1, 1, 1}));
  int pushed = 0, edited = 0;
  for (unsigned seed = 0; seed < 4000; ++seed) {
    std::vector<std::uint8_t> buffer = start;
    buffer.resize(65536);
    buffer.resize(fuzz::MutateEffect(buffer.data(), start.size(), buffer.size(), seed, &LLVMFuzzerMutate));
    EffectData read;
    ReadError error;
    if (!ReadEffect(buffer.data(), buffer.size(), read, error)) continue;
    for (const NodeData& node : read.nodes) {
      if (!node.Has(kFeatureTestPush)) continue;
      ++pushed;
      const Vector3D& p = node.testPush;
      if (p.X != 1.0f || p.Y != 1.0f || p.Z != 1.0f) ++edited;
    }
  }
  EXPECT_GT(pushed, 100);
  EXPECT_GT(edited, 10);
}

TEST(FeatureRows, OneMoreRowIsInTheBinaryDoc) {
  const std::string doc = effect_compiler::BinaryReferenceText();
  const std::string bit = std::to_string(kPushBit);
  EXPECT_NE(doc.find("| " + bit + " | test push | " + kPushVersionText +
                     " | step | below | a push added to the velocity every frame |"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("#### Bit " + bit + ": test push\n"), std::string::npos);
  EXPECT_NE(doc.find("| 0 | 3 f32 | a push added to the velocity every frame (units per frame²) | -100 to 100 |"),
            std::string::npos);
  EXPECT_NE(doc.find("`node i: test push out of range`"), std::string::npos);
}

}  // namespace
