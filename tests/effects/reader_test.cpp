// The effect reader: one table of accepted and refused files, then truncation and
// the round trip of every field.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "effects_support.h"

namespace effects_test {
namespace {

std::vector<std::uint8_t> Bytes(const char* text, std::size_t n) { return std::vector<std::uint8_t>(text, text + n); }

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> Chunk(const char tag[4], const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> c(tag, tag + 4);
  c.resize(8);
  PutU32(c, 4, static_cast<std::uint32_t>(payload.size()));
  return Concat(c, payload);
}

std::vector<std::uint8_t> ContainerHeader(std::uint32_t version = 1) {
  std::vector<std::uint8_t> h = Bytes("EFKE\0\0\0\0", 8);
  PutU32(h, 4, version);
  return h;
}

EffectData TwoNodes() {
  EffectData data;
  NodeData parent = StillSprite();
  parent.texturePath = "tex/spark.png";
  NodeData child = StillSprite();
  child.parent = 0;
  child.kind = RenderKind::Model;
  child.modelPath = "models/cube.obj";
  data.nodes = {parent, child};
  return data;
}

EffectData Mutated(const std::function<void(NodeData&)>& change) {
  EffectData data = TwoNodes();
  change(data.nodes[1]);
  return data;
}

struct FileCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* refusal;  // null: accepted
};

std::vector<FileCase> FileCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::uint8_t> body = Body(TwoNodes());
  std::vector<std::uint8_t> wrongMagic = body;
  wrongMagic[3] = 'X';
  std::vector<std::uint8_t> trailing = body;
  trailing.push_back(0);
  std::vector<std::uint8_t> zeroNodes = body;
  PutU32(zeroNodes, 8, 0);
  std::vector<std::uint8_t> manyNodes = body;
  PutU32(manyNodes, 8, 257);
  std::vector<std::uint8_t> countTooBig = body;
  PutU32(countTooBig, 8, 3);
  std::vector<std::uint8_t> longPath = body;
  // The last node's model path length claims more bytes than remain.
  std::size_t modelLengthAt = body.size() - 2 - TwoNodes().nodes[1].modelPath.size();
  longPath[modelLengthAt] = 0xFF;
  std::vector<std::uint8_t> kind6 = body, blend4 = body;
  std::size_t node0 = 12;
  kind6[node0 + 4] = 6;
  blend4[node0 + 5] = 4;
  std::vector<std::uint8_t> oversized = ContainerHeader();
  oversized = Concat(oversized, Chunk("BODY", body));
  PutU32(oversized, 12, static_cast<std::uint32_t>(body.size() + 1));

  return {
      {"bare body, version 1610", Body(TwoNodes(), 1610), nullptr},
      {"bare body, version 1611", Body(TwoNodes(), 1611), "version 1611 is not known (0 to 1610, or 1700)"},
      {"bare body, version 1699", Body(TwoNodes(), 1699), "version 1699 is not known (0 to 1610, or 1700)"},
      {"bare body, version 1700, no features", Body(TwoNodes(), 1700), nullptr},
      {"bare body, version 1701", Body(TwoNodes(), 1701), "version 1701 is newer than 1700"},
      {"bare body, version 0xFFFFFFFF", Body(TwoNodes(), 0xFFFFFFFFu), "is newer than 1700"},
      {"bare body, version 1", Body(TwoNodes(), 1), nullptr},
      {"empty file", {}, "shorter than a magic"},
      {"three bytes", Bytes("SKF", 3), "shorter than a magic"},
      {"wrong magic", wrongMagic, "unknown magic"},
      {"magic only", Bytes("SKFE", 4), "body header truncated"},
      {"container of 7 bytes", Bytes("EFKE\1\0\0", 7), "container shorter than 8 bytes"},
      {"container of 8 bytes", ContainerHeader(), "container without a body"},
      {"container with its body", WriteEffectContainer(body), nullptr},
      {"container, body after another chunk",
       Concat(Concat(ContainerHeader(), Chunk("INFO", Bytes("abc", 3))), Chunk("BODY", body)), nullptr},
      {"container version 2", Concat(ContainerHeader(2), Chunk("BODY", body)), "unknown container version"},
      {"container with two bodies", Concat(Concat(ContainerHeader(), Chunk("BODY", body)), Chunk("BODY", body)),
       "more than one body"},
      {"container, chunk larger than the file", oversized, "chunk truncated"},
      {"container, 5 bytes after the body", Concat(WriteEffectContainer(body), Bytes("BODY\0", 5)),
       "chunk header truncated"},
      {"container holding a container", Concat(ContainerHeader(), Chunk("BODY", WriteEffectContainer(body))),
       "not an effect body"},
      {"container holding version 1611", WriteEffectContainer(Body(TwoNodes(), 1611)), "version 1611"},
      {"container with an empty body", Concat(ContainerHeader(), Chunk("BODY", {})), "body header truncated"},
      {"byte after the last node", trailing, "bytes after the last node"},
      {"no nodes", zeroNodes, "no nodes"},
      {"257 nodes", manyNodes, "too many nodes"},
      {"node count beyond the file", countTooBig, "node count does not fit the file"},
      {"path longer than the file", longPath, "model path truncated"},
      {"render kind 6", kind6, "node 0: unknown render kind"},
      {"blend 4", blend4, "node 0: unknown blend"},
      {"parent is the node itself", Body(Mutated([](NodeData& n) { n.parent = 1; })), "node 1: parent"},
      {"parent below -1", Body(Mutated([](NodeData& n) { n.parent = -2; })), "node 1: parent"},
      {"spawn count -2", Body(Mutated([](NodeData& n) { n.spawnCount = -2; })), "spawn count"},
      {"spawn count above a million", Body(Mutated([](NodeData& n) { n.spawnCount = kSpawnCountMax + 1; })),
       "spawn count"},
      {"endless spawn without interval", Body(Mutated([](NodeData& n) {
         n.spawnCount = kSpawnInfinite;
         n.spawnInterval = 0;
       })),
       "spawn interval"},
      {"negative spawn interval", Body(Mutated([](NodeData& n) { n.spawnInterval = -1; })), "spawn interval"},
      {"negative spawn delay", Body(Mutated([](NodeData& n) { n.spawnDelay = -1; })), "spawn delay"},
      {"lifetime 0", Body(Mutated([](NodeData& n) { n.lifeMin = 0; })), "lifetime"},
      {"lifetime max below min", Body(Mutated([](NodeData& n) { n.lifeMax = n.lifeMin - 1; })), "lifetime"},
      {"velocity NaN", Body(Mutated([nan](NodeData& n) { n.velocity.random.Y = nan; })), "not finite"},
      {"scale infinite", Body(Mutated([](NodeData& n) { n.scaleDeath.Z = std::numeric_limits<float>::infinity(); })),
       "not finite"},
      {"ring inner ratio 1.5", Body(Mutated([](NodeData& n) { n.ringInnerRatio = 1.5f; })), "ring inner ratio"},
      {"ring with 2 segments", Body(Mutated([](NodeData& n) { n.ringSegments = 2; })), "ring segments"},
      {"negative strip width", Body(Mutated([](NodeData& n) { n.stripWidth = -1; })), "strip width"},
      {"model node without a model", Body(Mutated([](NodeData& n) { n.modelPath.clear(); })),
       "model node without a model path"},
      {"path with a NUL byte", Body(Mutated([](NodeData& n) { n.modelPath = std::string("a\0b", 3); })), "model path"},
      {"endless spawn with interval", Body(Mutated([](NodeData& n) {
         n.spawnCount = kSpawnInfinite;
         n.spawnInterval = 0.5f;
       })),
       nullptr},
  };
}

TEST(EffectReader, AcceptsAndRefusesTheTable) {
  for (const FileCase& c : FileCases()) {
    EffectData data;
    std::string error;
    bool ok = ReadEffect(c.bytes.data(), c.bytes.size(), data, error);
    if (c.refusal) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": got \"" << error << "\"";
      EXPECT_TRUE(data.nodes.empty()) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      EXPECT_EQ(data.nodes.size(), 2u) << c.name;
    }
  }
}

TEST(EffectReader, RefusesEveryTruncation) {
  std::vector<std::uint8_t> body = Body(TwoNodes());
  for (const std::vector<std::uint8_t>& file : {body, WriteEffectContainer(body)}) {
    for (std::size_t size = 0; size < file.size(); ++size) {
      // A copy of exactly `size` bytes, so that reading past it is caught by tools too.
      std::vector<std::uint8_t> cut(file.begin(), file.begin() + size);
      EffectData data;
      std::string error;
      EXPECT_FALSE(ReadEffect(cut.data(), cut.size(), data, error)) << "size " << size;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(EffectReader, NullDataIsRefused) {
  EffectData data;
  std::string error;
  EXPECT_FALSE(ReadEffect(nullptr, 100, data, error));
}

TEST(EffectReader, EveryFieldSurvivesTheRoundTrip) {
  EffectData in = TwoNodes();
  NodeData& n = in.nodes[1];
  n.kind = RenderKind::Ring;
  n.blend = AlphaBlend::Sub;
  n.spawnCount = 7;
  n.spawnInterval = 2.5f;
  n.spawnDelay = 3.0f;
  n.lifeMin = 10;
  n.lifeMax = 20;
  n.position = {{1, 2, 3}, {0.1f, 0.2f, 0.3f}};
  n.velocity = {{4, 5, 6}, {0.4f, 0.5f, 0.6f}};
  n.acceleration = {{7, 8, 9}, {0.7f, 0.8f, 0.9f}};
  n.rotation = {{0.1f, 0.2f, 0.3f}, {0, 0, 1}};
  n.spin = {{0.01f, 0.02f, 0.03f}, {0, 1, 0}};
  n.scaleBirth = {2, 3, 4};
  n.scaleDeath = {5, 6, 7};
  n.colorBirth = {1, 2, 3, 4};
  n.colorDeath = {250, 251, 252, 253};
  n.ringInnerRatio = 0.25f;
  n.ringSegments = 12;
  n.stripWidth = 0.75f;
  n.texturePath = u8"t\u00e9x.png";
  std::vector<std::uint8_t> bytes = WriteEffectContainer(Body(in));
  EffectData out;
  std::string error;
  ASSERT_TRUE(ReadEffect(bytes.data(), bytes.size(), out, error)) << error;
  EXPECT_EQ(WriteEffectBody(out), Body(in));
  const NodeData& m = out.nodes[1];
  EXPECT_EQ(m.kind, RenderKind::Ring);
  EXPECT_EQ(m.blend, AlphaBlend::Sub);
  EXPECT_EQ(m.texturePath, n.texturePath);
  EXPECT_EQ(m.parent, 0);
  EXPECT_EQ(out.nodes[0].children, std::vector<std::int32_t>{1});
  EXPECT_EQ(out.rootChildren, std::vector<std::int32_t>{0});
  EXPECT_TRUE(m.rotates);
  EXPECT_FALSE(out.nodes[0].rotates);
}

TEST(EffectReader, MagnificationScalesSizesAndDistances) {
  EffectData data = TwoNodes();
  data.nodes[0].velocity = {{1, 2, 3}, {1, 1, 1}};
  data.nodes[0].scaleBirth = {1, 2, 3};
  data.nodes[0].stripWidth = 0.5f;
  data.nodes[0].rotation.value = {1, 1, 1};
  MagnifyEffect(data, 2.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].velocity.value.Z, 6.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].velocity.random.X, 2.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].scaleBirth.Y, 4.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].stripWidth, 1.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].rotation.value.X, 1.0f);  // angles are not sizes
}

}  // namespace
}  // namespace effects_test
