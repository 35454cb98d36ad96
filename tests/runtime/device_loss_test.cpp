// Device loss through the surface library's loss and the effect runtime's journal:
// the shared work once per loss, the restore by the first object updated after it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "rt_host.h"

namespace {

using rt::CountEffectJournal;
using rt::EffectJournal;
using rt::Host;

// Cuts nine characters from the '@' on: the '@' and the eight after it. The line must contain an
// '@', since substr throws when find returns npos.
std::string IdOf(const std::string& createLine) { return createLine.substr(createLine.find('@'), 9); }

class DeviceLoss : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so both effect files are written before each test
  // body runs.
  std::wstring fileA_ = rt::WriteSpriteEffect("lossA", {});
  std::wstring fileB_ = rt::WriteSpriteEffect("lossB", {2.0f});
};

TEST_F(DeviceLoss, TwoObjectsGiveUpTheirSurfacesAndTheSharedWorkRunsOnce) {
  Host host;
  void* a = host.Create();
  void* b = host.Create();
  // Both effects are loaded through a and none through b, so the counts below show work on the
  // shared pool rather than on each object's own loads.
  host.Load(a, 0, fileA_);
  host.Load(a, 254, fileB_);
  host.Frame();
  ASSERT_NE(Host::SurfaceOf(a), nullptr);
  ASSERT_NE(Host::SurfaceOf(b), nullptr);
  // Clears the surface calls made while setting up, so that the two destructions counted below
  // belong to the loss.
  Mmfs2Host_JournalClear();

  EXPECT_EQ(Mmfs2Host_LoseDevice(7), 1) << "every device resource was given up";
  EXPECT_EQ(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(Host::SurfaceOf(b), nullptr);
  // Giving up a surface happens per object, two here, while the renderer is told once and each of
  // the two pooled effects unloads once.
  EXPECT_EQ(mmfs2host::Journal(kMmfs2DestructSurface).size(), 2u);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 2);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 0);

  host.Display(a);  // between the loss and the next update: nothing
  host.Display(b);
  EXPECT_TRUE(mmfs2host::Journal(kMmfs2BlitSurface).empty());

  // Both journals start empty here, so the later counts and the order of calls cover only the
  // restore.
  Mmfs2Host_JournalClear();
  rt::ClearEffectJournal();
  host.Handle(b);  // the first object updated restores, once its surface is back
  EXPECT_NE(Host::SurfaceOf(b), nullptr);
  const auto calls = mmfs2host::Journal();
  ASSERT_FALSE(calls.empty());
  // Registering the lost handler is the last surface call of the update. The next two checks find
  // all of those calls before the renderer's reset and the effects' reload, so the restore starts
  // only when b has its surface and its handler.
  EXPECT_EQ(calls.back().operation, kMmfs2AddDeviceLostHandler);
  EXPECT_EQ(rt::SurfaceCallsBefore("Renderer::OnResetDevice"), static_cast<int>(calls.size()));
  EXPECT_EQ(rt::SurfaceCallsBefore("Effect::ReloadResources @"), static_cast<int>(calls.size()));
  // One update of b reloads both effects although a has no surface yet: the restore does not wait
  // for every object.
  EXPECT_EQ(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::ReloadResources @"), 2);
  host.Handle(a);  // only its own surface
  EXPECT_NE(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::ReloadResources @"), 2);
  EXPECT_EQ(mmfs2host::Stats().handlers, 2) << "one registration per object after the loss";
}

using LostRoutine = void(__stdcall*)(std::uint32_t, std::uintptr_t);

// The host may call a registered routine with any value; it acts only for a value
// that is a registered object, and then releases the shared resources even when
// that object has not drawn yet (they exist from its creation).
TEST_F(DeviceLoss, TheCallbackIgnoresANullOrUnknownValueAndActsForAnObjectWithoutASurface) {
  Host host;
  void* a = host.Create();
  void* b = host.Create();
  host.Load(a, 0, fileA_);
  host.Handle(a);  // b is never updated: no surface
  const auto adds = mmfs2host::Journal(kMmfs2AddDeviceLostHandler);
  ASSERT_EQ(adds.size(), 3u) << "a and b at creation, a again with its surface";
  EXPECT_EQ(adds[1].args[1], reinterpret_cast<std::uintptr_t>(b));
  const auto routine = reinterpret_cast<LostRoutine>(static_cast<std::uintptr_t>(adds[0].args[0]));
  Mmfs2Host_JournalClear();
  std::uint8_t stranger[528] = {};
  routine(7, 0);
  routine(7, reinterpret_cast<std::uintptr_t>(stranger));
  routine(7, 0xDEADBEEFu);
  EXPECT_TRUE(mmfs2host::Journal().empty());
  EXPECT_NE(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 0);

  routine(7, reinterpret_cast<std::uintptr_t>(b));
  EXPECT_TRUE(mmfs2host::Journal(kMmfs2DestructSurface).empty()) << "b has no surface to give up";
  EXPECT_NE(Host::SurfaceOf(a), nullptr) << "a gives up its own when the host calls it";
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 1);
  routine(7, reinterpret_cast<std::uintptr_t>(a));
  EXPECT_EQ(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1) << "once per loss";
  host.Handle(b);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::ReloadResources @"), 1);
}

TEST_F(DeviceLoss, ALossBeforeAnyUpdateReleasesTheSharedResources) {
  Host host;
  void* a = host.Create();
  host.Load(a, 0, fileA_);
  EXPECT_EQ(Mmfs2Host_LoseDevice(1), 1) << Mmfs2Host_LastError();
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 1);
  host.Destroy(a);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 0) << "torn down in its lost state";
  EXPECT_EQ(Mmfs2Host_ResetDevice(), 1);
}

TEST_F(DeviceLoss, ASecondNotificationBeforeAnUpdateDoesNothingMore) {
  Host host;
  void* a = host.Create();
  host.Load(a, 3, fileA_);
  host.Frame();
  Mmfs2Host_LoseDevice(1);
  // The first loss already took the surface, so this one finds nothing to give up. The journals
  // are not cleared in between, and the counts of one cover both losses.
  Mmfs2Host_LoseDevice(2);
  EXPECT_EQ(mmfs2host::Journal(kMmfs2DestructSurface).size(), 1u);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 1);
  host.Frame();
  // A second frame shows that the restore is not repeated once it is done.
  host.Frame();
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::ReloadResources @"), 1);
}

TEST_F(DeviceLoss, AnEmptyPoolOnlyLosesAndResetsTheRenderer) {
  Host host;
  // The object loads nothing, but it is needed: its surface is what makes the loss reach the
  // renderer.
  host.Create();
  host.Frame();
  Mmfs2Host_LoseDevice(1);
  host.Frame();
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 0);
  EXPECT_EQ(CountEffectJournal("Effect::ReloadResources"), 0);
}

TEST_F(DeviceLoss, AnEffectNoLongerInItsSlotIsLeftAlone) {
  Host host;
  void* a = host.Create();
  host.Load(a, 0, fileA_);
  // Read before the second load, because the last Create line then names the other effect.
  const std::string replaced = IdOf(EffectJournal("Effect::Create @").back());
  // The playing instance keeps the first effect alive after slot 0 is given to the second one.
  host.Play(a, 0, 320, 240);
  host.Load(a, 0, fileB_);  // the first effect plays on, out of the pool
  const std::string pooled = IdOf(EffectJournal("Effect::Create @").back());
  host.Frame();
  Mmfs2Host_LoseDevice(1);
  host.Frame();
  // Comparing the whole list, not just its length, shows that the one effect unloaded is the one
  // in the slot.
  EXPECT_EQ(EffectJournal("Effect::UnloadResources"), std::vector<std::string>{"Effect::UnloadResources " + pooled});
  EXPECT_EQ(EffectJournal("Effect::ReloadResources"), std::vector<std::string>{"Effect::ReloadResources " + pooled});
  EXPECT_EQ(CountEffectJournal("Effect::Destroy " + replaced), 0) << "still held by the manager";
}

TEST_F(DeviceLoss, ALossFollowedByTeardownStartsTheNextGenerationNormal) {
  Host host;
  void* a = host.Create();
  host.Load(a, 0, fileA_);
  host.Frame();
  Mmfs2Host_LoseDevice(1);
  // No update comes between the loss and this call, so the engine is destroyed without being
  // restored. A lost state that outlived it would show as a reset in the frames of b below.
  host.Destroy(a);  // torn down in the lost state
  EXPECT_EQ(CountEffectJournal("Renderer::Destroy"), 1);
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);

  void* b = host.Create();
  host.Frame();
  host.Frame();
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 0) << "the new engine is not lost";
  EXPECT_NE(Host::SurfaceOf(b), nullptr);
}

TEST_F(DeviceLoss, ThePictureAfterTheRestoreIsThePictureBeforeTheLoss) {
  Host host;
  host.SetScroll(10, 20);
  void* a = host.Create();
  // On layer 1, while a is created with the default arguments; b plays slot 1, which was filled
  // through a.
  void* b = host.Create(5000, 1);
  host.Load(a, 0, fileA_);
  host.Load(a, 1, fileB_);
  host.Play(a, 0, 200, 150);
  host.Play(b, 1, 400, 300);
  host.Frame();
  const mmfs2host::Pixels before = host.WindowPixels();
  // Two blank pictures would also be equal, so something must be lit before the comparison means
  // anything.
  ASSERT_GT(rt::LitBox(before).count, 0);
  ASSERT_EQ(Mmfs2Host_LoseDevice(1), 1);
  // This frame both restores and draws again. Exact equality therefore also needs the two effects
  // to look the same from one frame to the next.
  host.Frame();
  const mmfs2host::Pixels after = host.WindowPixels();
  // The loop below indexes both pictures by the length of the first, so the sizes must agree
  // before it runs.
  ASSERT_EQ(after.data.size(), before.data.size());
  int different = 0;
  for (std::size_t i = 0; i < before.data.size(); ++i) different += before.data[i] != after.data[i];
  EXPECT_EQ(different, 0);
}

// Loss scripts: the host's calls in the orders a game can see them. Steps, one a
// word: c<o> create, p<o> play slot 0 at the object's place, h<o> update, d<o>
// display, k<o> destroy (objects a, b, c); l load slot 0; f a whole frame; X the
// device lost then reset; x lost while the reset fails (the device stays lost); r
// the reset called again. Every reset asked to succeed must; at the end every
// effect that was playing on a live object draws where it was, a destroyed
// object's never, and nothing is left after the last destroy.
struct LossScript {
  const char* name;
  const char* steps;
};

const LossScript kLossScripts[] = {
    {"lost before any update, nothing played", "ca X f"},
    {"lost before any update, an effect played", "ca l pa X f"},
    {"two objects lost before any update", "ca cb l pa pb X f"},
    {"a second object lost before its own first update", "ca l pa f f cb pb X f"},
    {"lost between the update and the first display", "ca l pa ha X f"},
    {"lost between the update and the display, display first", "ca l pa ha X da ha da"},
    {"lost between two objects' first updates", "ca cb l pa pb ha X hb da db f"},
    {"lost between two destroys after frames", "ca cb l pa pb f f ka X kb cc l pc f"},
    {"lost between two destroys before any frame", "ca cb l pa pb ka X kb cc l pc f"},
    {"lost twice before the first reset", "ca cb l pa pb f x X f"},
    {"lost twice before the first reset, before any update", "ca l pa x X f"},
    {"lost again after a reset, before every object's restore", "ca cb l pa pb f X ha X ha hb da db f"},
    {"lost again after a reset, before any restore", "ca cb l pa pb f X X f"},
    {"an object created while the device is lost", "ca l pa f x cb pb r f"},
    {"the reset called twice", "ca l pa f X r f"},
    {"lost while no object exists", "X ca l pa f ka X cb l pb f"},
    {"lost after the last destroy of a generation", "ca l pa f ka X cb l pb f"},
};

TEST_F(DeviceLoss, EveryMomentOfALossIsSurvived) {
  const std::map<char, std::pair<int, int>> places = {{'a', {160, 120}}, {'b', {480, 120}}, {'c', {320, 360}}};
  for (const LossScript& script : kLossScripts) {
    SCOPED_TRACE(std::string(script.name) + ": " + script.steps);
    {
      Host host;
      const Mmfs2Stats atStart = mmfs2host::Stats();
      const int referencesAtStart = Mmfs2Host_DeviceReferenceCount();
      std::map<char, void*> alive;
      std::map<char, bool> played;
      int forcedFailures = 0;
      std::istringstream words(script.steps);
      for (std::string step; words >> step;) {
        const char o = step.size() > 1 ? step[1] : 0;
        switch (step[0]) {
          case 'c': alive[o] = host.Create(); break;
          case 'l': host.Load(alive.begin()->second, 0, fileA_); break;
          case 'p':
            host.Play(alive[o], 0, places.at(o).first, places.at(o).second);
            played[o] = true;
            break;
          case 'h': host.Handle(alive[o]); break;
          case 'd': host.Display(alive[o]); break;
          case 'k':
            host.Destroy(alive[o]);
            alive.erase(o);
            break;
          case 'f': host.Frame(); break;
          case 'X': ASSERT_EQ(Mmfs2Host_LoseDevice(1), 1) << Mmfs2Host_LastError(); break;
          case 'x':
            Mmfs2Host_FailNext(kMmfs2HostResetDevice, 1);
            ASSERT_EQ(Mmfs2Host_LoseDevice(2), 0);
            ++forcedFailures;
            break;
          case 'r': ASSERT_EQ(Mmfs2Host_ResetDevice(), 1) << Mmfs2Host_LastError(); break;
          default: FAIL() << "unknown step " << step;
        }
      }
      EXPECT_EQ(mmfs2host::Stats().resetFailures - atStart.resetFailures, forcedFailures);

      host.Frame();
      const mmfs2host::Pixels window = host.WindowPixels();
      for (const auto& [object, place] : places) {
        const std::uint32_t pixel = window.At(place.first, place.second) & 0xFFFFFFu;
        if (played[object] && alive.count(object))
          EXPECT_EQ(pixel, 0xFFFFFFu) << "the effect of " << object << " draws where it was";
        else
          EXPECT_EQ(pixel, 0u) << "nothing of " << object << " shows";
      }
      EXPECT_EQ(mmfs2host::Stats().handlers, static_cast<int>(alive.size())) << "one registration per object";
      EXPECT_EQ(mmfs2host::Stats().surfaces, static_cast<int>(alive.size()));
      for (auto& [object, rd] : alive) host.Destroy(rd);
      EXPECT_EQ(mmfs2host::Stats().handlers, 0);
      EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
      EXPECT_EQ(Mmfs2Host_DeviceReferenceCount(), referencesAtStart);
    }  // the host checks again that nothing is left
  }
}

// What does not come back after a reset (a texture removed while the game ran, an
// allocation refused) is said in the journal, and the effect plays on with what it
// has.
TEST_F(DeviceLoss, AResourceThatDoesNotComeBackIsJournaledAndTheEffectPlaysOn) {
  const std::wstring texture = L"rt_effects\\gone.png";
  const struct {
    const char* name;
    bool removeTexture;
    const char* reason;
  } cases[] = {
      {"the texture file removed", true, "failed reason=missing resource path=gone.png"},
      {"an allocation refused", false, "failed reason=out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_EQ(Mmfs2Host_WritePng(texture.c_str(), white, 2, 2), 1);
    rt::SpriteEffect textured;
    textured.texture = "gone.png";
    const std::wstring file = rt::WriteSpriteEffect("textured", textured);
    Host host;
    void* rd = host.Create();
    host.Load(rd, 0, file);
    host.Play(rd, 0, 320, 240);
    host.Frame();
    ASSERT_EQ(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0xFFFFFFu);
    if (c.removeTexture)
      ASSERT_TRUE(DeleteFileW(texture.c_str()));
    else
      rt::FailEffectCreation("Effect::ReloadResources", 1);
    ASSERT_EQ(Mmfs2Host_LoseDevice(1), 1) << Mmfs2Host_LastError();
    host.Frame();
    const auto reloads = rt::EffectJournal("Effect::ReloadResources @");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_NE(reloads[0].find(c.reason), std::string::npos) << reloads[0];
    EXPECT_NE(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0u) << "the effect plays on";
  }
}

}  // namespace
