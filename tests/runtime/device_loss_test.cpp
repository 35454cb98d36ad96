// Device loss through the surface library's loss and the effect runtime's journal:
// the shared work once per loss, the restore by the first object updated after it.
#include <gtest/gtest.h>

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

// The host may call a registered routine with any object's value; it acts only for
// an object that holds a surface.
TEST_F(DeviceLoss, TheCallbackIgnoresANullValueAndAnObjectWithoutASurface) {
  Host host;
  void* a = host.Create();
  void* b = host.Create();
  host.Load(a, 0, fileA_);
  host.Handle(a);  // b is never updated: no surface
  const auto adds = mmfs2host::Journal(kMmfs2AddDeviceLostHandler);
  ASSERT_EQ(adds.size(), 1u);
  // The add entry carries the routine's address as its first argument, which lets the test call it
  // directly with values of its own choosing.
  const auto routine = reinterpret_cast<LostRoutine>(static_cast<std::uintptr_t>(adds[0].args[0]));
  Mmfs2Host_JournalClear();
  routine(7, 0);
  routine(7, reinterpret_cast<std::uintptr_t>(b));
  EXPECT_TRUE(mmfs2host::Journal().empty());
  EXPECT_NE(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 0);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 0);
  // Had one of the ignored calls marked the engine as lost, these updates would reset the
  // renderer. The second one also gives b its first surface.
  host.Handle(a);
  host.Handle(b);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 0) << "the engine never went lost";

  routine(7, reinterpret_cast<std::uintptr_t>(a));  // the same routine does act for a
  EXPECT_EQ(Host::SurfaceOf(a), nullptr);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 1);
  host.Handle(a);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 1);
}

// Without an update a holds no surface, so the loss reaches neither the renderer nor the effects,
// and the teardown has nothing to restore.
TEST_F(DeviceLoss, ALossBeforeAnyUpdateChangesNothing) {
  Host host;
  void* a = host.Create();
  host.Load(a, 0, fileA_);
  Mmfs2Host_LoseDevice(1);
  EXPECT_EQ(CountEffectJournal("Renderer::OnLostDevice"), 0);
  EXPECT_EQ(CountEffectJournal("Effect::UnloadResources"), 0);
  host.Destroy(a);
  EXPECT_EQ(CountEffectJournal("Renderer::OnResetDevice"), 0);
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

}  // namespace
