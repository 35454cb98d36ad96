// Effects from files: the default file interface and loader, resources through the
// setting's loaders, the unload/reload cycle, the journal and the failure probe.
#include "effects_support.h"

namespace effects_test {
namespace {

// Checks effects read from real files on disk and records what they ask for on the way.
// EffectFolder writes an effect with its texture and model, and Loaders supplies a setting whose
// texture and model loaders note each requested path. The tests create an effect from the two,
// then compare the request lists, the node data and the journal lines. Loaders shares ownership of
// the raw loader pointers with its setting, so it must outlive their use and not be copied, as a
// copy would release the same counts again. The probe tests share the global g_refused, which has
// to be cleared when they end.
struct Loaders {
  Loaders() : setting(Setting::Create()), textures(new RecordingTextureLoader), models(new RecordingModelLoader) {
    setting->SetEffectLoader(EffectLoaderRef(new DefaultEffectLoader));
    setting->SetTextureLoader(TextureLoaderRef(textures));
    setting->SetModelLoader(ModelLoaderRef(models));
    textures->AddRef();  // the test keeps its own pointer alive too
    models->AddRef();
  }
  ~Loaders() {
    // Gives back the counts taken in the constructor. This body runs before the members are
    // destroyed, so the setting still holds its own references here.
    textures->Release();
    models->Release();
  }
  SettingRef setting;
  RecordingTextureLoader* textures;
  RecordingModelLoader* models;
};

// Builds three nodes whose order the tests rely on: 0 is a textured sprite, 1 a model, 2 a sprite
// with the same texture path as 0. Paths go in as given, so they stay relative until the effect
// resolves them.
EffectData Textured(const char* texture, const char* model) {
  EffectData data;
  NodeData sprite = StillSprite();
  sprite.texturePath = texture;
  NodeData mesh = StillSprite();
  mesh.kind = RenderKind::Model;
  mesh.modelPath = model;
  NodeData again = StillSprite();
  again.texturePath = texture;  // shared with the first node
  data.nodes = {sprite, mesh, again};
  return data;
}

// A folder with the effect (bare and container), its texture and its model.
struct EffectFolder {
  EffectFolder() : dir(TestFolder()) {
    // The folder has to exist before the texture is written into it. The cast works because
    // wchar_t is 16 bits wide on Windows, like char16_t.
    _wmkdir(reinterpret_cast<const wchar_t*>(U16(dir + "/tex").c_str()));
    // These bytes are not a real PNG, nor is the next file a real model, so the tests need loaders
    // that do not decode them.
    WriteFile(dir + "/tex/spark.png", {1, 2, 3});
    WriteFile(dir + "/cube.obj", {4});
    std::vector<std::uint8_t> body = Body(Textured("tex/spark.png", "cube.obj"));
    // The same body goes into both files, so they differ only in the container around it.
    WriteFile(dir + "/fx.efk", body);
    WriteFile(dir + "/fx.efkefc", WriteEffectContainer(body));
  }
  // Joins with a forward slash. Tests compare the result with recorded requests character by
  // character, so the separator must match the one the effect uses.
  std::u16string Path(const char* name) const { return U16(dir + "/" + name); }
  std::string dir;
};

TEST(EffectFiles, BareAndContainerLoadFromTheirPath) {
  EffectFolder folder;
  for (const char* name : {"fx.efk", "fx.efkefc"}) {
    // Fresh loaders for each file, so the request lists start empty and hold this load alone.
    Loaders l;
    EffectRef effect = Effect::Create(l.setting, folder.Path(name).c_str());
    ASSERT_TRUE(effect) << name;
    EXPECT_EQ(effect->GetRef(), 1);
    EXPECT_EQ(effect->GetData().nodes.size(), 3u);
    // Resources resolve against the effect's folder; a shared path loads once.
    EXPECT_EQ(l.textures->requests, std::vector<std::u16string>{folder.Path("tex/spark.png")});
    EXPECT_EQ(l.models->requests, std::vector<std::u16string>{folder.Path("cube.obj")});
    const EffectData& data = effect->GetData();
    ASSERT_TRUE(data.nodes[0].texture);
    EXPECT_EQ(data.nodes[0].texture, data.nodes[2].texture);
    EXPECT_TRUE(data.nodes[1].model);
  }
}

TEST(EffectFiles, MaterialPathReplacesTheFolder) {
  EffectFolder folder;
  Loaders l;
  // A path without separators: resources then resolve against the material path only.
  std::vector<std::uint8_t> bytes = Body(Textured("tex/spark.png", "cube.obj"));
  // The folder has no trailing slash, yet the expected request is folder + "/tex/spark.png", so
  // the join has to supply the separator.
  std::u16string material = U16(folder.dir);
  EffectRef effect =
      Effect::Create(l.setting, bytes.data(), static_cast<int32_t>(bytes.size()), 1.0f, material.c_str());
  ASSERT_TRUE(effect);
  EXPECT_EQ(l.textures->requests, std::vector<std::u16string>{folder.Path("tex/spark.png")});
}

TEST(EffectFiles, RefusedFilesGiveNoEffect) {
  EffectFolder folder;
  WriteFile(folder.dir + "/newer.efk", Body(Textured("tex/spark.png", "cube.obj"), 1611));
  // Seven bytes, one short of the 8 that the expected journal line names.
  WriteFile(folder.dir + "/short.efkefc", {'E', 'F', 'K', 'E', 1, 0, 0});
  WriteFile(folder.dir + "/empty.efk", {});
  // Only one resource is missing in this file and in the next, so the journal line can name just
  // that one.
  WriteFile(folder.dir + "/no-texture.efk", Body(Textured("tex/missing.png", "cube.obj")));
  WriteFile(folder.dir + "/no-model.efk", Body(Textured("tex/spark.png", "missing.obj")));
  struct Case {
    const char* name;
    const char* journal;
  } cases[] = {
      {"missing.efk", "Effect::Create failed reason=cannot read"},
      {"newer.efk", "Effect::Create failed reason=version 1611"},
      {"short.efkefc", "Effect::Create failed reason=container shorter than 8 bytes"},
      {"empty.efk", "Effect::Create failed reason=the file is empty"},
      {"no-texture.efk", "Effect::Create failed reason=missing resource path=tex/missing.png"},
      {"no-model.efk", "Effect::Create failed reason=missing resource path=missing.obj"},
  };
  // The journal is new in each round, so a count of 1 belongs to this case alone. A refused file
  // must also leave no Effect::Destroy line, since no effect was ever announced as created.
  for (const Case& c : cases) {
    JournalCapture journal;
    Loaders l;
    EXPECT_FALSE(Effect::Create(l.setting, folder.Path(c.name).c_str())) << c.name;
    EXPECT_EQ(journal.With(c.journal).size(), 1u) << c.name;
    EXPECT_TRUE(journal.With("Effect::Destroy").empty()) << c.name;
  }
  Loaders l;
  EXPECT_FALSE(Effect::Create(l.setting, static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(Effect::Create(nullptr, folder.Path("fx.efk").c_str()));
  EXPECT_FALSE(Effect::Create(l.setting, u""));
}

TEST(EffectFiles, WithoutLoadersTheEffectLoadsUntextured) {
  EffectFolder folder;
  SettingRef setting = Setting::Create();  // no loaders at all: files read directly
  // The same missing texture makes creation fail in RefusedFilesGiveNoEffect. Without a texture or
  // model loader nothing is requested, so the effect loads with those references empty.
  WriteFile(folder.dir + "/no-texture.efk", Body(Textured("tex/missing.png", "missing.obj")));
  EffectRef effect = Effect::Create(setting, folder.Path("no-texture.efk").c_str());
  ASSERT_TRUE(effect);
  EXPECT_FALSE(effect->GetData().nodes[0].texture);
  EXPECT_FALSE(effect->GetData().nodes[1].model);
}

TEST(EffectFiles, DefaultFileInterfaceOpensTheUtf16PathAsGiven) {
  std::string dir = TestFolder();
  std::u16string path = U16(dir) + u"/\u52b9\u679c.efk";  // 効果.efk
  std::FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("SKFE", 1, 4, f);
  // Closing flushes the four bytes, which must be on disk before the loader reads them.
  std::fclose(f);
  DefaultEffectLoader loader;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(loader.Load(path.c_str(), data));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{'S', 'K', 'F', 'E'}));
  EXPECT_FALSE(loader.Load((path + u"x").c_str(), data));
  EXPECT_FALSE(loader.Load(nullptr, data));
  FileReaderRef reader = DefaultFileInterface().OpenRead(path.c_str());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetLength(), 4u);
}

// ---------------------------------------------------------------------------
// The lost-device cycle: unload drops, reload makes them again.

TEST(EffectResources, UnloadThenReloadWithNothingKeepsBodyAndFolder) {
  EffectFolder folder;
  Loaders l;
  EffectRef effect = Effect::Create(l.setting, folder.Path("fx.efk").c_str());
  ASSERT_TRUE(effect);
  // A raw pointer takes no count, so it does not disturb the 2 expected below. It must not be
  // followed once the resources are unloaded.
  Texture* before = effect->GetData().nodes[0].texture.Get();
  EXPECT_EQ(before->GetRef(), 2);  // the two nodes that share it hold the only counts

  JournalCapture journal;
  effect->UnloadResources();
  EXPECT_FALSE(effect->GetData().nodes[0].texture);
  EXPECT_FALSE(effect->GetData().nodes[1].model);

  // Drawing an unloaded effect: untextured sprites, no model node.
  ManagerRef manager = Manager::Create(50);
  std::vector<DrawCall> log;
  WireRecorders(manager, &log);
  manager->Play(effect, 0, 0, 0);
  manager->Update();
  manager->Draw();
  for (const DrawCall& c : log) {
    EXPECT_EQ(c.texture, nullptr);
    EXPECT_NE(c.kind, RenderKind::Model);
  }

  EXPECT_TRUE(effect->ReloadResources());
  EXPECT_TRUE(effect->GetData().nodes[0].texture);
  EXPECT_TRUE(effect->GetData().nodes[1].model);
  // One request at creation and one at reload: the path shared by two nodes is asked for once each
  // time.
  EXPECT_EQ(l.textures->requests.size(), 2u);
  EXPECT_EQ(l.textures->requests.back(), folder.Path("tex/spark.png"));
  EXPECT_EQ(l.models->requests.back(), folder.Path("cube.obj"));
  EXPECT_EQ(journal.With("Effect::UnloadResources").size(), 1u);
  EXPECT_EQ(journal.With("Effect::ReloadResources").size(), 1u);

  log.clear();
  // No new Play comes before this draw, so the running instance has to pick up the reloaded
  // texture from the effect itself.
  manager->Draw();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].texture, nullptr);  // the playing effect draws with the new texture
}

TEST(EffectResources, ReloadWithDataAndMaterialPath) {
  EffectFolder folder;
  Loaders l;
  EffectRef effect = Effect::Create(l.setting, folder.Path("fx.efk").c_str());
  ASSERT_TRUE(effect);
  effect->UnloadResources();

  // Same tree, other parameters: taken, and resolved against the new material path.
  EffectData changed = Textured("spark.png", "../cube.obj");
  changed.nodes[0].lifeMax = changed.nodes[0].lifeMin = 7;
  std::vector<std::uint8_t> bytes = Body(changed);
  // With dir/tex as the base, "spark.png" becomes dir/tex/spark.png and "../cube.obj" leads back
  // to dir/cube.obj, so both files are found.
  std::u16string material = folder.Path("tex");
  EXPECT_TRUE(effect->ReloadResources(bytes.data(), static_cast<int32_t>(bytes.size()), material.c_str()));
  EXPECT_FLOAT_EQ(effect->GetData().nodes[0].lifeMin, 7.0f);
  EXPECT_EQ(l.textures->requests.back(), material + u"/spark.png");

  // Another tree or a refused body: false, the effect stays as it was.
  EffectData other = OneNode(StillSprite());
  // One node against the effect's three, so the tree differs.
  bytes = Body(other);
  EXPECT_FALSE(effect->ReloadResources(bytes.data(), static_cast<int32_t>(bytes.size())));
  // The tree matches this time, leaving the version as the reason to refuse.
  bytes = Body(changed, 1611);
  EXPECT_FALSE(effect->ReloadResources(bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(effect->GetData().nodes.size(), 3u);
  EXPECT_TRUE(effect->GetData().nodes[0].texture);
}

TEST(EffectResources, AResourceGoneAtReloadLeavesItEmpty) {
  EffectFolder folder;
  Loaders l;
  EffectRef effect = Effect::Create(l.setting, folder.Path("fx.efk").c_str());
  ASSERT_TRUE(effect);
  effect->UnloadResources();
  std::remove((folder.dir + "/cube.obj").c_str());
  // False here means incomplete, not unchanged: unlike a refused body, a missing resource does not
  // undo what was reloaded beside it.
  EXPECT_FALSE(effect->ReloadResources());
  EXPECT_TRUE(effect->GetData().nodes[0].texture);  // what still exists comes back
  EXPECT_FALSE(effect->GetData().nodes[1].model);
}

// ---------------------------------------------------------------------------
// Journal and failure probe

TEST(EffectSeams, JournalNamesCreationAndDestructionInOrder) {
  // Declared outside the inner scope so that it is still capturing when the setting and its loader
  // are destroyed.
  JournalCapture journal;
  {
    SettingRef setting = Setting::Create();
    setting->SetEffectLoader(EffectLoaderRef(new DefaultEffectLoader));
    ManagerRef manager = Manager::Create(7);
    EffectRef effect = MakeEffect(setting, OneNode(StillSprite()));
    effect->UnloadResources();
    effect->ReloadResources();
    // The explicit resets fix the order: manager, then effect. The setting goes at the end of the
    // scope and its loader after it, as the expected list shows.
    manager.Reset();
    effect.Reset();
  }
  std::vector<std::string> kinds;
  // Keeps the text before the first space, so a line such as "Manager::Create ... max=7" becomes
  // "Manager::Create".
  for (const std::string& line : JournalCapture::Lines()) kinds.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"Setting::Create", "DefaultEffectLoader::Create", "Manager::Create",
                                             "Effect::Create", "Effect::UnloadResources", "Effect::ReloadResources",
                                             "Manager::Destroy", "Effect::Destroy", "Setting::Destroy",
                                             "DefaultEffectLoader::Destroy"}));
  EXPECT_NE(journal.With("Manager::Create")[0].find(" max=7"), std::string::npos);
  EXPECT_EQ(journal.With("Effect::Create")[0].find("Effect::Create @"), 0u);
}

// The name of the operation to refuse. It is global because the probe is a plain function pointer
// and carries no state of its own.
std::string g_refused;
int RefuseNamed(const char* operation) { return g_refused == operation ? 1 : 0; }

TEST(EffectSeams, FailureProbeMakesTheNamedCreationFail) {
  struct Probe {
    Probe() { SetFailureProbe(&RefuseNamed); }
    // Runs even when an ASSERT leaves the test early, so later tests do not inherit the probe.
    ~Probe() {
      SetFailureProbe(nullptr);
      g_refused.clear();
    }
  } probe;
  JournalCapture journal;
  g_refused = "Manager::Create";
  EXPECT_FALSE(Manager::Create(10));
  // The probe compares whole names, so refusing the manager leaves settings creatable.
  EXPECT_TRUE(Setting::Create());
  g_refused = "Setting::Create";
  EXPECT_FALSE(Setting::Create());
  EXPECT_TRUE(Manager::Create(10));
  g_refused = "Effect::Create";
  // Made after the switch to "Effect::Create", since the previous name would have refused this
  // setting.
  SettingRef setting = Setting::Create();
  EXPECT_FALSE(MakeEffect(setting, OneNode(StillSprite())));
  g_refused = "Effect::ReloadResources";
  EffectRef effect = [&] {
    g_refused.clear();
    return MakeEffect(setting, OneNode(StillSprite()));
  }();
  // Set again because the lambda cleared it to let the effect be created first.
  g_refused = "Effect::ReloadResources";
  ASSERT_TRUE(effect);
  EXPECT_FALSE(effect->ReloadResources());
  // Exactly one line per refused operation: the successful creations in between must add none.
  EXPECT_EQ(journal.With("Manager::Create failed reason=probe").size(), 1u);
  EXPECT_EQ(journal.With("Setting::Create failed reason=probe").size(), 1u);
  EXPECT_EQ(journal.With("Effect::Create failed reason=probe").size(), 1u);
  EXPECT_EQ(journal.With("Effect::ReloadResources failed reason=probe").size(), 1u);
}

}  // namespace
}  // namespace effects_test
