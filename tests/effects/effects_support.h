// Shared helpers of the effect runtime tests: effects built in memory, loaders and
// a node renderer that record what they are asked, files in a per-test folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Effekseer.h"
#include "effect_format.h"
#include "effect_text.h"

namespace effects_test {

using namespace Effekseer;

// One sprite node: one particle, born at the effect's origin, living `life` frames.
inline NodeData StillSprite(float life = 100.0f) {
  NodeData node;
  node.kind = RenderKind::Sprite;
  node.spawnCount = 1;
  node.lifeMin = node.lifeMax = life;
  return node;
}

inline EffectData OneNode(const NodeData& node) {
  EffectData data;
  data.nodes.push_back(node);
  return data;
}

inline std::vector<std::uint8_t> Body(const EffectData& data) { return WriteEffectBody(data); }
inline std::vector<std::uint8_t> Body(const EffectData& data, std::uint32_t version) {
  return WriteEffectBody(data, version);
}

inline EffectRef MakeEffect(const SettingRef& setting, const EffectData& data, float magnification = 1.0f,
                            const char16_t* materialPath = nullptr) {
  std::vector<std::uint8_t> bytes = Body(data);
  return Effect::Create(setting, bytes.data(), static_cast<int32_t>(bytes.size()), magnification, materialPath);
}

// The folder of the running test's files, under the working directory.
inline std::string TestFolderName(const ::testing::TestInfo& info) {
  std::string name = std::string("effects_tmp_") + info.test_suite_name() + "_" + info.name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Removes each test's folder when the test ends, so that the working directory
// (the build's bin folder) keeps none of them.
class TestFolderRemover : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(TestFolderName(info)), ignored);
  }
};
inline const bool kTestFoldersRemoved = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolderRemover);
  return true;
}();

// Files of one test live in their own folder under the working directory, removed
// when the test ends.
inline std::string TestFolder() {
  std::string name = TestFolderName(*::testing::UnitTest::GetInstance()->current_test_info());
#ifdef _WIN32
  _wmkdir(reinterpret_cast<const wchar_t*>(internal::Utf8ToUtf16(name).c_str()));
#endif
  return name;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::u16string U16(const std::string& s) { return internal::Utf8ToUtf16(s); }
inline std::string U8(const std::u16string& s) { return internal::Utf16ToUtf8(s); }

class FakeTexture : public Texture {
 public:
  explicit FakeTexture(std::u16string p) : path(std::move(p)) { width_ = height_ = 4; }
  std::u16string path;
};

class FakeModel : public Model {
 public:
  explicit FakeModel(std::u16string p) : path(std::move(p)) {}
  std::u16string path;
};

// Loads a "texture" or "model" when the file exists; records every request.
template <class Loader, class Made, class Ref>
class RecordingLoader : public Loader {
 public:
  Ref Load(const char16_t* path) override {
    requests.push_back(path);
    FileReaderRef reader = DefaultFileInterface().OpenRead(path);
    if (!reader) return nullptr;
    return Ref(new Made(path));
  }
  std::vector<std::u16string> requests;
};
using RecordingTextureLoader = RecordingLoader<TextureLoader, FakeTexture, TextureRef>;
using RecordingModelLoader = RecordingLoader<ModelLoader, FakeModel, ModelRef>;

// What Manager::Draw submitted, call by call; each instance of a batch is one
// Render call, the batch's first one counting its size.
struct DrawCall {
  enum Kind { Begin, Render, End } call;
  RenderKind kind;
  AlphaBlend blend;
  Texture* texture;
  Model* model;
  float stripWidth;
  int32_t count;  // Begin: the node's count; Render: the batch's size on its first instance, else 0
  NodeInstance instance;
};

template <class Base>
class RecordingRenderer : public Base {
 public:
  explicit RecordingRenderer(std::vector<DrawCall>* log) : log_(log) {}
  void BeginRendering(const NodeRenderParameter& p, int32_t count) override { Add(DrawCall::Begin, p, count, {}); }
  void Rendering(const NodeRenderParameter& p, const NodeInstanceBatch& batch) override {
    for (int32_t k = 0; k < batch.count; ++k) Add(DrawCall::Render, p, k == 0 ? batch.count : 0, batch.Instance(k));
  }
  void EndRendering(const NodeRenderParameter& p) override { Add(DrawCall::End, p, 0, {}); }

 private:
  void Add(DrawCall::Kind call, const NodeRenderParameter& p, int32_t count, const NodeInstance& i) {
    log_->push_back({call, p.kind, p.blend, p.texture, p.model, p.stripWidth, count, i});
  }
  std::vector<DrawCall>* log_;
};

// Wires all five node renderers of a manager to one log.
inline void WireRecorders(const ManagerRef& manager, std::vector<DrawCall>* log) {
  manager->SetSpriteRenderer(SpriteRendererRef(new RecordingRenderer<SpriteRenderer>(log)));
  manager->SetRibbonRenderer(RibbonRendererRef(new RecordingRenderer<RibbonRenderer>(log)));
  manager->SetRingRenderer(RingRendererRef(new RecordingRenderer<RingRenderer>(log)));
  manager->SetTrackRenderer(TrackRendererRef(new RecordingRenderer<TrackRenderer>(log)));
  manager->SetModelRenderer(ModelRendererRef(new RecordingRenderer<ModelRenderer>(log)));
}

// The instances of the Render calls, in order.
inline std::vector<NodeInstance> Rendered(const std::vector<DrawCall>& log) {
  std::vector<NodeInstance> out;
  for (const DrawCall& c : log)
    if (c.call == DrawCall::Render) out.push_back(c.instance);
  return out;
}

// A manager of `max` instances wired to recorders, with a setting without loaders.
struct Scene {
  explicit Scene(int32_t max = 100) : setting(Setting::Create()), manager(Manager::Create(max)) {
    WireRecorders(manager, &log);
  }
  std::vector<NodeInstance> DrawNow() {
    log.clear();
    manager->Draw();
    return Rendered(log);
  }
  SettingRef setting;
  ManagerRef manager;
  std::vector<DrawCall> log;
};

inline Vector3D Origin(const NodeInstance& i) {
  return {i.transform.Values[3][0], i.transform.Values[3][1], i.transform.Values[3][2]};
}

// Journal lines collected while a test runs.
struct JournalCapture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(const char* line) { Lines().push_back(line); }
  JournalCapture() {
    Lines().clear();
    SetJournalSink(&Sink);
  }
  ~JournalCapture() { SetJournalSink(nullptr); }
  // Lines starting with the prefix, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
};

}  // namespace effects_test
