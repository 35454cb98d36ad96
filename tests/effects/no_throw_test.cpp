// Nothing leaves the runtime's creating calls by an exception: with the heap
// failing from any allocation on, with absurd sizes, with loaders and seams that
// throw. Each failure is an empty result and one "failed reason=" journal line, and
// a failed creation journals no Create and no Destroy of its own.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "effects_support.h"

// The heap of this test program: once armed, every allocation from the n-th on fails.
namespace {
long g_allocations = 0;
long g_failFrom = -1;  // -1: never
}  // namespace

static void* Allocate(std::size_t size) {
  if (g_failFrom >= 0 && g_allocations++ >= g_failFrom) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
static void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace effects_test {
namespace {

// A journal that does not allocate: it runs while the heap fails.
struct FixedJournal {
  static constexpr int kLines = 64;
  static char lines[kLines][200];
  static int count;
  static void Sink(const char* line) {
    if (count < kLines) std::snprintf(lines[count++], sizeof lines[0], "%s", line);
  }
  FixedJournal() {
    count = 0;
    SetJournalSink(&Sink);
  }
  ~FixedJournal() { SetJournalSink(nullptr); }
  static int Starting(const char* prefix) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += std::strncmp(lines[i], prefix, std::strlen(prefix)) == 0;
    return n;
  }
  static int Containing(const char* text) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += std::strstr(lines[i], text) != nullptr;
    return n;
  }
  static std::string All() {
    std::string all;
    for (int i = 0; i < count; ++i) all += std::string(lines[i]) + "\n";
    return all;
  }
};
char FixedJournal::lines[FixedJournal::kLines][200];
int FixedJournal::count = 0;

// Runs `operation` with the heap failing from its n-th allocation, for n = 0, 1, …
// until it succeeds; `operation` returns whether it succeeded. Checks after each
// failed run (with the heap back) that nothing was thrown, that the journal has the
// failure (when `journals`), and that every Create line of `object` has its Destroy line.
void FailEveryAllocation(const char* object, const std::function<bool()>& operation, bool journals = true) {
  std::string created = std::string(object) + "::Create @";
  std::string destroyed = std::string(object) + "::Destroy @";
  int failures = 0;
  for (long n = 0; n < 400; ++n) {
    FixedJournal journal;
    bool ok = false, threw = false;
    g_allocations = 0;
    g_failFrom = n;
    try {
      ok = operation();
    } catch (...) {
      threw = true;
    }
    g_failFrom = -1;
    SCOPED_TRACE(std::string(object) + " with the heap failing from allocation " + std::to_string(n) + ":\n" +
                 FixedJournal::All());
    ASSERT_FALSE(threw);
    EXPECT_EQ(FixedJournal::Starting(created.c_str()), FixedJournal::Starting(destroyed.c_str()));
    if (ok) {
      EXPECT_GT(failures, 0) << "the first allocation cannot have been spared";
      return;
    }
    ++failures;
    if (journals) {
      EXPECT_GE(FixedJournal::Containing(" failed reason="), 1);
    }
  }
  ADD_FAILURE() << object << " never succeeded";
}

EffectData TexturedSprite(const std::string& texture) {
  NodeData node = StillSprite();
  node.texturePath = texture;
  return OneNode(node);
}

TEST(NoThrow, EveryCreationFailsCleanlyWhenTheHeapFails) {
  std::string dir = TestFolder();
  WriteFile(dir + "/spark.png", {1});
  std::vector<std::uint8_t> body = Body(TexturedSprite("spark.png"));
  WriteFile(dir + "/fx.efk", body);
  std::u16string path = U16(dir + "/fx.efk");
  std::u16string folder = U16(dir);

  SettingRef setting = Setting::Create();
  setting->SetTextureLoader(TextureLoaderRef(new RecordingTextureLoader));  // it allocates, and so throws

  FailEveryAllocation("Setting", [] { return bool(Setting::Create()); });
  FailEveryAllocation("Manager", [] { return bool(Manager::Create(100)); });
  FailEveryAllocation("Effect", [&] {
    return bool(Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()), 1.0f, folder.c_str()));
  });
  FailEveryAllocation("Effect", [&] { return bool(Effect::Create(setting, path.c_str())); });

  SettingRef withLoader = Setting::Create();
  withLoader->SetEffectLoader(EffectLoaderRef(new DefaultEffectLoader));
  FailEveryAllocation("Effect", [&] { return bool(Effect::Create(withLoader, path.c_str())); });

  EffectRef effect = Effect::Create(setting, path.c_str());
  ASSERT_TRUE(effect);
  FailEveryAllocation("Effect", [&] { return effect->ReloadResources(); });
  FailEveryAllocation("Effect",
                      [&] { return effect->ReloadResources(body.data(), static_cast<int32_t>(body.size())); });
  EXPECT_TRUE(effect->GetData().nodes[0].texture);  // whole again once the heap is back

  DefaultEffectLoader loader;
  std::vector<std::uint8_t> bytes;
  // The loader's false is journaled by the Effect::Create that called it.
  FailEveryAllocation(
      "DefaultEffectLoader", [&] { return loader.Load(path.c_str(), bytes); }, false);
  EXPECT_EQ(bytes, body);
}

TEST(NoThrow, AbsurdManagerSizesGiveNullAndOnlyTheirFailure) {
  for (int32_t max : {INT32_MAX, INT32_MAX / 2, 20000000}) {
    SCOPED_TRACE(max);
    FixedJournal journal;
    ManagerRef manager;
    EXPECT_NO_THROW(manager = Manager::Create(max));
    EXPECT_FALSE(manager);
    std::string expected = "Manager::Create failed reason=too large max=" + std::to_string(max);
    ASSERT_EQ(FixedJournal::count, 1) << FixedJournal::All();
    EXPECT_EQ(std::string(FixedJournal::lines[0]), expected);
  }
}

// Collaborators of the runtime that throw: loaders, the journal sink, the probe.
template <class Base, class Ref>
struct ThrowingLoader : Base {
  Ref Load(const char16_t*) override { throw std::runtime_error("loader broke"); }
};
struct ThrowingEffectLoader : EffectLoader {
  bool Load(const char16_t*, std::vector<std::uint8_t>&) override { throw std::runtime_error("loader broke"); }
};

TEST(NoThrow, ThrowingCollaboratorsAreFailuresNotExceptions) {
  std::vector<std::uint8_t> textured = Body(TexturedSprite("spark.png"));
  EffectData withModel = OneNode(StillSprite());
  withModel.nodes[0].kind = RenderKind::Model;
  withModel.nodes[0].modelPath = "cube.obj";
  std::vector<std::uint8_t> modelled = Body(withModel);

  SettingRef setting = Setting::Create();
  setting->SetTextureLoader(TextureLoaderRef(new ThrowingLoader<TextureLoader, TextureRef>));
  setting->SetModelLoader(ModelLoaderRef(new ThrowingLoader<ModelLoader, ModelRef>));
  JournalCapture journal;
  EffectRef effect;
  EXPECT_NO_THROW(effect = Effect::Create(setting, textured.data(), static_cast<int32_t>(textured.size())));
  EXPECT_FALSE(effect);
  EXPECT_NO_THROW(effect = Effect::Create(setting, modelled.data(), static_cast<int32_t>(modelled.size())));
  EXPECT_FALSE(effect);
  EXPECT_EQ(journal.With("Effect::Create failed reason=missing resource path=spark.png").size(), 1u);
  EXPECT_EQ(journal.With("Effect::Create failed reason=missing resource path=cube.obj").size(), 1u);

  SettingRef reading = Setting::Create();
  reading->SetEffectLoader(EffectLoaderRef(new ThrowingEffectLoader));
  EXPECT_NO_THROW(effect = Effect::Create(reading, u"fx.efk"));
  EXPECT_FALSE(effect);

  // An effect whose loaders start throwing after it loaded: its reload is false.
  SettingRef later = Setting::Create();
  EffectRef loaded = Effect::Create(later, textured.data(), static_cast<int32_t>(textured.size()));
  ASSERT_TRUE(loaded);  // no texture loader: untextured
  later->SetTextureLoader(TextureLoaderRef(new ThrowingLoader<TextureLoader, TextureRef>));
  bool reloaded = true;
  EXPECT_NO_THROW(reloaded = loaded->ReloadResources());
  EXPECT_FALSE(reloaded);

  SetJournalSink([](const char*) { throw std::runtime_error("sink broke"); });
  SetFailureProbe([](const char*) -> int { throw std::runtime_error("probe broke"); });
  EXPECT_NO_THROW(Manager::Create(10));
  EXPECT_NO_THROW(Setting::Create());
  SetFailureProbe(nullptr);
  ManagerRef manager;
  EXPECT_NO_THROW(manager = Manager::Create(10));
  EXPECT_TRUE(manager);
  SetJournalSink(nullptr);
}

}  // namespace
}  // namespace effects_test
