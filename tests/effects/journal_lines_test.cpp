// The journal lines a host reads to tell its user why something did not happen:
// a Play that started nothing, an effect whose spawns found no room, and each
// texture or model that did not load, with the file its loader was given.
#include "core/journal.h"
#include "effects_support.h"

namespace effects_test {
namespace {

// An object's name in journal lines.
std::string IdOf(const void* object) {
  char text[24];
  std::snprintf(text, sizeof text, "@%08lx", internal::Id(object));
  return text;
}

TEST(JournalLines, PlayNamesTheHandleOrWhyNothingStarted) {
  SettingRef setting = Setting::Create();
  EffectRef effect = MakeEffect(setting, OneNode(StillSprite()));  // a root and one particle
  ManagerRef manager = Manager::Create(3);
  JournalCapture journal;
  EXPECT_EQ(manager->Play(effect, 0, 0, 0), 0);
  manager->Update();                             // its particle is born: 2 of 3 instances live
  EXPECT_EQ(manager->Play(effect, 0, 0, 0), 1);  // its root takes the last one
  EXPECT_EQ(manager->Play(effect, 0, 0, 0), kInvalidHandle);
  EXPECT_EQ(manager->Play(nullptr, 0, 0, 0), kInvalidHandle);
  std::string id = IdOf(manager.Get());
  EXPECT_EQ(journal.With("Manager::Play"),
            (std::vector<std::string>{"Manager::Play " + id + " handle=0", "Manager::Play " + id + " handle=1",
                                      "Manager::Play " + id + " failed reason=full live=3 max=3",
                                      "Manager::Play " + id + " failed reason=no effect"}));
}

// A node of `count` sprites born at once, living `life` frames.
EffectData Burst(int32_t count, float life = 10.0f) {
  NodeData node = StillSprite(life);
  node.spawnCount = count;
  return OneNode(node);
}

TEST(JournalLines, CappedCountsTheSpawnsMadeAndSkippedWhenTheEffectLeaves) {
  struct Case {
    const char* how;  // how the effect leaves
    int32_t count;
    const char* line;  // "" for no Capped line
  };
  const Case cases[] = {
      {"finished", 1000, "handle=0 made=99 skipped=901 max=100"},
      {"stopped", 1000, "handle=0 made=99 skipped=901 max=100"},
      {"destroyed with the manager", 1000000, "handle=0 made=99 skipped=999901 max=100"},
      {"finished", 99, ""},  // all fit beside the root
  };
  for (const Case& c : cases) {
    SettingRef setting = Setting::Create();
    EffectRef effect = MakeEffect(setting, Burst(c.count));
    ManagerRef manager = Manager::Create(100);
    JournalCapture journal;
    Handle handle = manager->Play(effect, 0, 0, 0);
    for (int frame = 0; frame < 3; ++frame) manager->Update();
    EXPECT_EQ(manager->GetRestInstancesCount(), c.count < 99 ? 100 - c.count - 1 : 0) << c.how;
    EXPECT_TRUE(journal.With("Manager::Capped").empty()) << c.how << ": journaled before it leaves";
    std::string id = IdOf(manager.Get());
    if (std::string(c.how) == "finished") {
      for (int frame = 0; frame < 20; ++frame) manager->Update();
      EXPECT_FALSE(manager->Exists(handle)) << c.how;
    } else if (std::string(c.how) == "stopped") {
      manager->StopEffect(handle);
    } else {
      manager.Reset();
    }
    std::vector<std::string> capped = journal.With("Manager::Capped");
    if (*c.line == '\0') {
      EXPECT_TRUE(capped.empty()) << c.how;
      continue;
    }
    ASSERT_EQ(capped.size(), 1u) << c.how;
    EXPECT_EQ(capped[0], "Manager::Capped " + id + " " + c.line) << c.how;
    if (!manager) {  // before the manager's own last line
      EXPECT_EQ(JournalCapture::Lines().back().rfind("Manager::Destroy", 0), 0u);
    }
  }
}

TEST(JournalLines, EachResourceThatDidNotLoadNamesItsNodeItsPathAndTheFileTried) {
  SettingRef setting = Setting::Create();
  setting->SetTextureLoader(TextureLoaderRef(new RecordingTextureLoader));
  setting->SetModelLoader(ModelLoaderRef(new RecordingModelLoader));
  EffectData data;
  NodeData sprite = StillSprite();
  sprite.texturePath = "tex/absent.png";
  NodeData mesh = StillSprite();
  mesh.kind = RenderKind::Model;
  mesh.modelPath = "models/absent.obj";
  NodeData again = sprite;  // the same missing texture: tried again, journaled again
  data.nodes = {sprite, mesh, again};
  JournalCapture journal;
  EXPECT_FALSE(MakeEffect(setting, data, 1.0f, u"no-such-folder/fx"));
  EXPECT_EQ(journal.With("Effect::LoadResource"),
            (std::vector<std::string>{"Effect::LoadResource failed kind=texture node=0 path=\"tex/absent.png\" "
                                      "file=\"no-such-folder/fx/tex/absent.png\"",
                                      "Effect::LoadResource failed kind=model node=1 path=\"models/absent.obj\" "
                                      "file=\"no-such-folder/fx/models/absent.obj\"",
                                      "Effect::LoadResource failed kind=texture node=2 path=\"tex/absent.png\" "
                                      "file=\"no-such-folder/fx/tex/absent.png\""}));
  // The line a host already reads for the refused effect stays as it was.
  EXPECT_EQ(journal.With("Effect::Create failed"),
            (std::vector<std::string>{"Effect::Create failed reason=missing resource path=tex/absent.png"}));
}

}  // namespace
}  // namespace effects_test
