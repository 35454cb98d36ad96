// The runtime object's lifecycle as the host sees it: header fields, the calls to
// the surface library, the manager, and what is left after destruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "address_space.h"

#include "rt_host.h"

namespace {

using rt::CountEffectJournal;
using rt::Host;

// Byte offsets of the header words read through Host::HeaderWord. kX and kY are not neighbours:
// the word at 0x50 lies between them and is not checked here.
constexpr std::size_t kX = 0x4C, kY = 0x54, kHotX = 0x58, kHotY = 0x5C, kWidth = 0x60, kHeight = 0x64;

// Reduces the surface library's journal to its operation codes in call order, so that one vector
// comparison catches a missing, extra or misplaced call. Clear the journal first, or calls from
// earlier steps are included.
std::vector<int> Operations() {
  std::vector<int> ops;
  for (const Mmfs2JournalEntry& e : mmfs2host::Journal()) ops.push_back(e.operation);
  return ops;
}

// The scroll is set to 30, 40 beforehand to show that creation ignores it: position and hot spot
// start at 0, while the size already comes from the frame.
TEST(RunObject, CreationSetsTheHeaderRegistersAndLeavesTheSurfaceForTheFirstUpdate) {
  Host host;
  host.SetScroll(30, 40);
  void* rd = host.Create(321);
  EXPECT_EQ(Host::HeaderWord(rd, kX), 0);
  EXPECT_EQ(Host::HeaderWord(rd, kY), 0);
  EXPECT_EQ(Host::HeaderWord(rd, kHotX), 0);
  EXPECT_EQ(Host::HeaderWord(rd, kHotY), 0);
  EXPECT_EQ(Host::HeaderWord(rd, kWidth), 640);
  EXPECT_EQ(Host::HeaderWord(rd, kHeight), 480);
  EXPECT_EQ(Host::HeaderWord(rd, 524), 321) << "maxSprites";
  EXPECT_NE(Host::ManagerOf(rd), nullptr);
  // The surface pointer stays null until the first Handle, so code that runs before then must cope
  // with null.
  EXPECT_EQ(Host::SurfaceOf(rd), nullptr);
  EXPECT_EQ(mmfs2host::Stats().handlers, 1) << "a loss before the first update must be heard";
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
  EXPECT_EQ(host.Expr(rd, rt::kGetRestInstancesCount), 321);
}

// The order of calls matters: the window's depth is needed to pick the prototype, and the new
// surface must be constructed before it can be created from that prototype.
TEST(RunObject, TheFirstUpdateMakesTheSurfaceAndRegistersOnce) {
  Host host;
  void* rd = host.Create();
  void* window = host.WindowSurface();
  // Drops the calls made during creation, which would otherwise come first in the comparison.
  Mmfs2Host_JournalClear();
  host.Handle(rd);
  const std::vector<int> expected = {kMmfs2LookUpWindowSurface,        kMmfs2QuerySurfaceDepth,
                                     kMmfs2MakeSurfacePrototype,       kMmfs2ConstructSurface,
                                     kMmfs2CreateSurfaceFromPrototype, kMmfs2RemoveDeviceLostHandler,
                                     kMmfs2AddDeviceLostHandler};
  EXPECT_EQ(Operations(), expected);
  const auto journal = mmfs2host::Journal();
  ASSERT_EQ(journal.size(), expected.size());
  EXPECT_EQ(journal[0].args[0], rt::kWindowId);
  EXPECT_EQ(journal[0].args[1], 0u);
  EXPECT_EQ(journal[2].args[1], 32u) << "depth of the window";
  EXPECT_EQ(journal[2].args[2], 5u);
  EXPECT_EQ(journal[2].args[3], 5u);
  EXPECT_EQ(journal[3].surface, reinterpret_cast<std::uintptr_t>(Host::SurfaceOf(rd)));
  EXPECT_EQ(journal[4].args[0], 640u);
  EXPECT_EQ(journal[4].args[1], 480u);
  EXPECT_EQ(journal[4].result, 1);
  EXPECT_EQ(journal[6].surface, reinterpret_cast<std::uintptr_t>(window));
  // The registration carries the object's own pointer, and the removal at destruction passes the
  // same pointer to find it.
  EXPECT_EQ(journal[6].args[1], reinterpret_cast<std::uintptr_t>(rd));
  EXPECT_EQ(journal[6].result, 1);
  // Creation had already registered once; removing before adding keeps the count at 1.
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);

  Mmfs2Host_JournalClear();
  host.Handle(rd);
  host.Handle(rd);
  // Two updates cost one window lookup each: the surface is neither made again nor registered
  // again.
  EXPECT_EQ(Operations(), (std::vector<int>{kMmfs2LookUpWindowSurface, kMmfs2LookUpWindowSurface}));
}

// Position and size follow different rules. The position is copied from the scroll on each update,
// negative values included, while the size stays at the 640 by 480 read at creation.
TEST(RunObject, EveryUpdateMovesTheObjectToTheScrollAndKeepsItsSize) {
  Host host;
  void* rd = host.Create();
  const int scrolls[][2] = {{0, 0}, {100, 50}, {-7, 12345}, {640, -480}};
  for (const auto& s : scrolls) {
    host.SetScroll(s[0], s[1]);
    host.SetFrameSize(800, 600);  // read at creation only
    host.Handle(rd);
    EXPECT_EQ(Host::HeaderWord(rd, kX), s[0]);
    EXPECT_EQ(Host::HeaderWord(rd, kY), s[1]);
    EXPECT_EQ(Host::HeaderWord(rd, kWidth), 640);
    EXPECT_EQ(Host::HeaderWord(rd, kHeight), 480);
  }
}

TEST(RunObject, DestroyedBeforeAnyUpdateStillAsksToRemoveItsRegistration) {
  Host host;
  // A second object keeps the engine alive, so the journals show what destroying rd alone does,
  // with no renderer teardown mixed in.
  void* keep = host.Create();
  void* rd = host.Create();
  Mmfs2Host_JournalClear();
  host.Destroy(rd);
  const auto removes = mmfs2host::Journal(kMmfs2RemoveDeviceLostHandler);
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_EQ(removes[0].args[1], reinterpret_cast<std::uintptr_t>(rd));
  // No update ran, so there is no surface and nothing to destruct.
  EXPECT_TRUE(mmfs2host::Journal(kMmfs2DestructSurface).empty());
  EXPECT_EQ(CountEffectJournal("Manager::Destroy"), 1);
  EXPECT_EQ(CountEffectJournal("Renderer::Destroy"), 0);
  (void)keep;
}

// Destroys the two objects one after the other and expects the same surface calls both times,
// whether or not the engine goes too.
TEST(RunObject, DestructionLeavesNoSurfaceNoRegistrationAndNoManager) {
  Host host;
  void* a = host.Create();
  void* b = host.Create();
  // Running frames gives both objects their surfaces; without them the destruct call would be
  // missing from the sequence.
  host.Frames(2);
  EXPECT_EQ(mmfs2host::Stats().handlers, 2);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 2);
  const std::vector<int> destruction = {kMmfs2LookUpWindowSurface, kMmfs2RemoveDeviceLostHandler,
                                        kMmfs2DestructSurface};
  Mmfs2Host_JournalClear();
  host.Destroy(a);
  EXPECT_EQ(Operations(), destruction);
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 1);
  // The last object: manager, then the whole engine, then registration and surface.
  Mmfs2Host_JournalClear();
  // Both journals are cleared, so that SurfaceCallsBefore counts from the start of this
  // destruction. Zero means that even the window lookup comes after the engine has gone.
  rt::ClearEffectJournal();
  host.Destroy(b);
  EXPECT_EQ(Operations(), destruction);
  EXPECT_EQ(rt::SurfaceCallsBefore("Manager::Destroy"), 0);
  EXPECT_EQ(rt::SurfaceCallsBefore("Renderer::Destroy"), 0) << "the engine goes before the removal";
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
}

// Object a is created before the failure is armed, so the renderer and the pool exist and just b's
// manager is missing.
TEST(RunObject, AManagerThatCannotBeMadeLeavesAnInertObjectThatStillBlits) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("inert", {});
  void* a = host.Create();
  rt::FailEffectCreation("Manager::Create", 1);
  void* b = host.Create();
  EXPECT_EQ(Host::ManagerOf(b), nullptr);
  host.Load(b, 0, file);  // the pool is shared: the load itself works
  host.Play(b, 0, 320, 240);
  EXPECT_EQ(host.Expr(b, rt::kGetLastPlayHandle), -1);
  EXPECT_EQ(host.Expr(b, rt::kGetRestInstancesCount), 0);
  host.Handle(b);
  EXPECT_NE(Host::SurfaceOf(b), nullptr);
  Mmfs2Host_JournalClear();
  host.Display(b);
  // Display does not depend on the manager: the surface made by Handle is blitted even though
  // nothing can play on it.
  EXPECT_EQ(Operations(), (std::vector<int>{kMmfs2LookUpWindowSurface, kMmfs2BlitSurface}));
  // Plays the effect that b loaded, showing that a's manager and the shared pool are unaffected by
  // the failure.
  host.Play(a, 0, 320, 240);
  EXPECT_NE(host.Expr(a, rt::kGetLastPlayHandle), -1);
}

// A failed allocation must leave the surface pointer null, since that is what makes the next
// Handle try again and Display skip the blit.
TEST(RunObject, ASurfaceThatCannotBeAllocatedIsTriedAgainOnTheNextUpdate) {
  Host host;
  void* rd = host.Create();
  Mmfs2Host_JournalClear();
  rt::FailExtensionAllocations(1);
  host.Handle(rd);
  EXPECT_EQ(Host::SurfaceOf(rd), nullptr);
  // The constructor must not be reached when there is no memory to construct in.
  EXPECT_TRUE(mmfs2host::Journal(kMmfs2ConstructSurface).empty());
  EXPECT_EQ(mmfs2host::Stats().handlers, 1) << "the one made at creation";
  host.Display(rd);
  EXPECT_TRUE(mmfs2host::Journal(kMmfs2BlitSurface).empty());
  host.Handle(rd);
  EXPECT_NE(Host::SurfaceOf(rd), nullptr);
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);
}

// The failed allocation hits the engine's bookkeeping, not the engine itself. Destroying first
// must then leave the renderer and pool alone while second still uses them, and destroying second
// must still end the generation.
TEST(RunObject, AnObjectMadeWhileMemoryRanOutNeverTearsDownTheOthersEngine) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("oom", {});
  rt::FailExtensionAllocations(1);  // the engine record
  void* first = host.Create();
  EXPECT_NE(Host::ManagerOf(first), nullptr) << "the engine is built all the same";
  void* second = host.Create();
  host.Load(second, 0, file);
  host.Destroy(first);
  // Read before the play, because a drop in free instances is the proof that the effect in slot 0
  // was really played.
  const std::int32_t before = host.Expr(second, rt::kGetRestInstancesCount);
  host.Play(second, 0, 320, 240);
  EXPECT_LT(host.Expr(second, rt::kGetRestInstancesCount), before) << "the pool is still there";
  EXPECT_NE(host.Expr(second, rt::kGetLastPlayHandle), -1);
  EXPECT_EQ(CountEffectJournal("Effect::Destroy"), 0);
  host.Frame();
  EXPECT_EQ(mmfs2host::Journal(kMmfs2BlitSurface).size(), 1u);
  host.Destroy(second);
  EXPECT_EQ(CountEffectJournal("Renderer::Destroy"), 1);
  void* next = host.Create();  // the next generation
  // The count runs over the whole test: one renderer for the first generation and one for this.
  EXPECT_EQ(CountEffectJournal("Renderer::Create @"), 2);
  EXPECT_NE(Host::ManagerOf(next), nullptr);
}

// Zero, negative and extreme values may yield an object without a manager, but the free count must
// never be negative, and it must be 0 when there is no manager.
TEST(RunObject, AnyMaxSpriteNumberGivesAWorkingOrAnInertObject) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("maxsprites", {});
  const std::int32_t values[] = {0, -1, INT32_MIN, 1, 2, INT32_MAX};
  for (std::int32_t value : values) {
    void* first = host.Create(value);  // sizes the renderer too
    // Both objects are destroyed at the end of each pass, so every value starts a new generation
    // and sizes its own renderer.
    void* second = host.Create(value);
    host.Load(first, 0, file);
    host.Play(first, 0, 320, 240);
    host.Play(second, 0, 320, 240);
    host.Frames(2);
    const std::int32_t rest = host.Expr(first, rt::kGetRestInstancesCount);
    EXPECT_GE(rest, 0) << value;
    if (!Host::ManagerOf(first)) {
      EXPECT_EQ(rest, 0) << value;
    }
    host.Destroy(first);
    host.Destroy(second);
  }
}

TEST(RunObject, TheFramePathAllocatesNothingOnceTheSurfaceExists) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("noalloc", {0.5f, 100000.0f, 0.05f});
  void* a = host.Create();
  void* b = host.Create(100, 1);
  rt::ClearExtensionHeapAllocations();
  host.Load(a, 0, file);
  // A control for the zero expected below: if the counter saw no allocations at all, that zero
  // would prove nothing.
  EXPECT_GT(rt::ExtensionHeapAllocations(), 0) << "the counter sees the extension's allocations";
  host.Play(a, 0, 320, 240);
  host.Play(b, 0, 100, 100);
  // The first update creates the surfaces, which allocates, so these frames run before the counter
  // is cleared again.
  host.Frames(2);
  rt::ClearExtensionHeapAllocations();
  host.Frames(20);
  EXPECT_EQ(rt::ExtensionHeapAllocations(), 0);
}

using harness::AddressSpaceSqueeze;
using harness::FreeAddressSpace;
using harness::kMiB;

// With the address space nearly full, objects of the largest Max Sprite Number get
// the managers that fit and leave 256 MiB free; the others play nothing, and every
// frame goes on.
TEST(RunObject, ObjectsGetOnlyTheManagersThatLeaveTheProcessRoomToDraw) {
  const std::wstring file = rt::WriteSpriteEffect("squeezed", {});
  Host host;
  // Stays alive through all the cases, so the engine and the effect in slot 0 persist and the
  // objects below need room just for their managers.
  void* first = host.Create();  // the engine, made while there is room
  host.Load(first, 0, file);
  host.Frame();
  // What a manager of the largest Max Sprite Number takes (the suite is large
  // address aware, as a game's host is).
  const std::uint64_t before = FreeAddressSpace();
  void* measured = host.Create(1000000);
  ASSERT_NE(Host::ManagerOf(measured), nullptr) << FreeAddressSpace() / kMiB << " MiB free";
  // The cost is the drop in free address space. The measured object is then destroyed, which gives
  // the space back before the cases use the figure.
  const std::uint64_t cost = before - FreeAddressSpace();
  host.Destroy(measured);
  std::printf(
      "a manager of Max Sprite Number 1,000,000 takes %.0f MiB of address space (%.0f bytes a unit); "
      "%.0f MiB were free\n",
      static_cast<double>(cost) / kMiB, static_cast<double>(cost) / 1e6, static_cast<double>(before) / kMiB);
  // The room left is chosen around the 256 MiB reserve. With 1.5 costs above it, the first manager
  // leaves half a cost and a second would cut into the reserve, so one of four objects gets a
  // manager. With half a cost above it, not even one fits. At 200 MiB the reserve is already gone,
  // so even 10 sprites are refused.
  const struct {
    const char* name;
    std::uint64_t leave;
    std::int32_t maxSprites;
    int objects;
    int managers;
  } cases[] = {
      {"less than the reserve left", 200 * kMiB, 10, 2, 0},
      {"room for one manager of 1,000,000", 256 * kMiB + cost * 3 / 2, 1000000, 4, 1},
      {"room for one that would eat into the reserve", 256 * kMiB + cost / 2, 1000000, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block, so that the objects are destroyed after the squeeze has
    // ended.
    std::vector<void*> objects;
    {
      AddressSpaceSqueeze squeeze(c.leave);
      // Allows 64 MiB of slack above the target, since the squeeze need not hit it exactly.
      ASSERT_LT(FreeAddressSpace(), c.leave + 64 * kMiB) << "the squeeze left too much";
      for (int i = 0; i < c.objects; ++i) objects.push_back(host.Create(c.maxSprites));
      int managers = 0;
      for (void* rd : objects) managers += Host::ManagerOf(rd) != nullptr;
      EXPECT_EQ(managers, c.managers);
      // Skipped for the 200 MiB case, which starts below the reserve.
      if (c.leave > 256 * kMiB) {
        EXPECT_GE(FreeAddressSpace(), 256 * kMiB) << "the reserve is kept";
      }
      for (std::size_t i = 0; i < objects.size(); ++i) {
        // The objects play 60 pixels apart, at x = 40, 100, 160 and 220, so that each has its own
        // pixel to check.
        host.Play(objects[i], 0, 40 + 60 * static_cast<int>(i), 240);
        if (!Host::ManagerOf(objects[i])) {
          EXPECT_EQ(host.Expr(objects[i], rt::kGetRestInstancesCount), 0);
        }
      }
      host.Frames(2);  // draws what fits, never crashes
      // A pixel that is not black at an object's position must go together with a manager, and a
      // black one with its absence.
      const mmfs2host::Pixels window = host.WindowPixels();
      for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ((window.At(40 + 60 * static_cast<int>(i), 240) & 0xFFFFFFu) != 0,
                  Host::ManagerOf(objects[i]) != nullptr)
            << "object " << i;
    }
    for (void* rd : objects) host.Destroy(rd);
  }
  void* later = host.Create();  // room again
  EXPECT_NE(Host::ManagerOf(later), nullptr);
}

}  // namespace
