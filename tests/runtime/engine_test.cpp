// Generations of the shared engine and the message box, seen through the effect
// runtime's journal and the surface library.
#include <gtest/gtest.h>

#include "rt_host.h"

namespace {

using rt::CountEffectJournal;
using rt::EffectJournal;
using rt::Host;

// The message box must match this literal in full, bracketed tag included. It holds characters
// outside ASCII, so the source has to be compiled in the encoding it is saved in, or the
// comparison in EngineWithoutDevice fails.
constexpr wchar_t kText[] = L"DirectX9を取得できません[Lumenfall_EXT]";

// Object a creates the engine, loads the effect and is destroyed first, so whatever b can still do
// afterwards proves that the engine outlives its creator. The journal counts separate what is
// shared (one renderer, one setting) from what belongs to an object (its manager).
TEST(Engine, TwoObjectsShareOneEngineUntilTheLastIsDestroyed) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("shared", {});
  void* a = host.Create(5000);
  void* b = host.Create(100);
  EXPECT_EQ(CountEffectJournal("Renderer::Create @"), 1);
  EXPECT_EQ(CountEffectJournal("Setting::Create @"), 1);
  const auto managers = EffectJournal("Manager::Create @");
  // Stops the test on a wrong count, because the checks below index managers[0] and managers[1].
  ASSERT_EQ(managers.size(), 2u);
  // The renderer keeps the first object's number; each manager its own.
  EXPECT_NE(EffectJournal("Renderer::Create @")[0].find("squares=5000"), std::string::npos);
  EXPECT_NE(managers[0].find("max=5000"), std::string::npos);
  EXPECT_NE(managers[1].find("max=100"), std::string::npos);
  EXPECT_EQ(host.Expr(a, rt::kGetRestInstancesCount), 5000);
  EXPECT_EQ(host.Expr(b, rt::kGetRestInstancesCount), 100);

  host.Load(a, 3, file);
  host.Destroy(a);
  EXPECT_EQ(CountEffectJournal("Renderer::Destroy"), 0);
  EXPECT_EQ(CountEffectJournal("Effect::Destroy"), 0) << "the pool lives on with b";
  EXPECT_EQ(CountEffectJournal("Manager::Destroy"), 1);
  // The effect loaded through a still plays through b.
  host.Play(b, 3, 320, 240);
  // -1 is the answer when there is no handle, so any other value shows that slot 3 was still
  // filled when b played it.
  EXPECT_NE(host.Expr(b, rt::kGetLastPlayHandle), -1);

  host.Destroy(b);
  EXPECT_EQ(CountEffectJournal("Renderer::Destroy"), 1);
  EXPECT_EQ(CountEffectJournal("Setting::Destroy"), 1);
  EXPECT_EQ(CountEffectJournal("Effect::Destroy"), 1);
}

// Works by matching identifiers: the creation lines tell which effect went into which slot, and
// the lines written during destruction are then compared with them.
TEST(Engine, TeardownReleasesThePoolInSlotOrderBeforeTheRendererAndSetting) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("order", {});
  void* a = host.Create();
  // The slots are deliberately out of order, so that a release in load order, or in reverse load
  // order, would fail the checks below.
  for (int slot : {254, 7, 0, 100}) host.Load(a, slot, file);
  const auto created = EffectJournal("Effect::Create @");
  ASSERT_EQ(created.size(), 4u);
  // Cuts out the '@' and the eight characters after it, which is the part a creation line and a
  // destruction line have in common for the same effect.
  auto id = [](const std::string& line) { return line.substr(line.find('@'), 9); };
  // Remembers the journal's length, so that the search below sees just the lines written by the
  // destruction.
  const std::size_t start = EffectJournal().size();
  host.Destroy(a);
  const std::vector<std::string> all(EffectJournal().begin() + start, EffectJournal().end());
  std::vector<std::string> order;
  for (const std::string& line : all) {
    // 15 is the length of "Effect::Destroy"; comparing from position 0 skips lines that merely
    // contain the text further on.
    if (line.compare(0, 15, "Effect::Destroy") == 0) order.push_back(line);
  }
  // Slots 0, 7, 100, 254: loaded as 254, 7, 0, 100.
  ASSERT_EQ(order.size(), 4u);
  // created is in load order: index 0 is slot 254, 1 is slot 7, 2 is slot 0 and 3 is slot 100.
  // Ascending slots therefore read as indices 2, 1, 3, 0.
  EXPECT_EQ(order[0], "Effect::Destroy " + id(created[2]));
  EXPECT_EQ(order[1], "Effect::Destroy " + id(created[1]));
  EXPECT_EQ(order[2], "Effect::Destroy " + id(created[3]));
  EXPECT_EQ(order[3], "Effect::Destroy " + id(created[0]));
  // The manager went first of all, before the effects; then renderer and setting.
  auto position = [&](const std::string& prefix) {
    // Gives the index of the first line with the prefix, or -1 when there is none.
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(position("Manager::Destroy"), position("Effect::Destroy"));
  EXPECT_LT(position("Effect::Destroy"), position("Setting::Destroy"));
  // Asks for the renderer's line to be present; its place relative to the setting is left open.
  EXPECT_GE(position("Renderer::Destroy"), 0);
}

// Destroying a, the sole object, ends the first generation. Neither the effect in slot 0 nor the
// last play handle may carry over to b.
TEST(Engine, ANewGenerationStartsFromAnEmptyPoolAndNoHandle) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("generation", {});
  void* a = host.Create();
  host.Load(a, 0, file);
  host.Play(a, 0, 320, 240);
  EXPECT_NE(host.Expr(a, rt::kGetLastPlayHandle), -1);
  host.Destroy(a);

  void* b = host.Create();
  EXPECT_EQ(CountEffectJournal("Renderer::Create @"), 2);
  EXPECT_EQ(host.Expr(b, rt::kGetLastPlayHandle), -1);
  // Taken before the play, so that the check at the end can tell whether playing an empty slot
  // cost b its manager.
  const int before = CountEffectJournal("Manager::Destroy");
  host.Play(b, 0, 320, 240);  // slot 0 is empty in this generation
  EXPECT_EQ(host.Expr(b, rt::kGetLastPlayHandle), -1);
  // The full 5000 shows that the failed play used up no instance.
  EXPECT_EQ(host.Expr(b, rt::kGetRestInstancesCount), 5000);
  EXPECT_EQ(CountEffectJournal("Manager::Destroy"), before);
}

// Checks two journals, the surface library's calls and the effect runtime's creations, and then
// ties them together with SurfaceCallsBefore.
TEST(Engine, TheFirstObjectTakesTheDeviceFromTheWindowThenBuildsTheEngine) {
  Host host;
  void* window = host.WindowSurface();
  host.Create(777);
  const auto journal = mmfs2host::Journal();
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].operation, kMmfs2LookUpWindowSurface);
  EXPECT_EQ(journal[0].args[0], rt::kWindowId);
  EXPECT_EQ(journal[0].args[1], 0u);
  EXPECT_EQ(journal[1].operation, kMmfs2QueryDirect3DInfo);
  EXPECT_EQ(journal[1].surface, reinterpret_cast<std::uintptr_t>(window));
  EXPECT_EQ(journal[1].args[1], 36u) << "the record's size, set before the query";
  EXPECT_EQ(journal[2].operation, kMmfs2QueryDriverKind);
  EXPECT_EQ(journal[2].surface, reinterpret_cast<std::uintptr_t>(window));
  // The device-loss registration, once the renderer holds device resources.
  EXPECT_EQ(journal[3].operation, kMmfs2RemoveDeviceLostHandler);
  // The removal precedes the registration, so registering a second time leaves one entry for the
  // object instead of two.
  EXPECT_EQ(journal[4].operation, kMmfs2AddDeviceLostHandler);
  EXPECT_EQ(journal[4].surface, reinterpret_cast<std::uintptr_t>(window));
  // Renderer, setting with its effect loader, then the object's manager.
  const std::vector<std::string> created = {"Renderer::Create @", "Setting::Create @", "DefaultEffectLoader::Create @",
                                            "Manager::Create @"};
  // Reduces each creation line to its prefix, dropping identifiers and arguments. An object
  // created twice would appear twice and break the comparison.
  std::vector<std::string> order;
  for (const std::string& line : EffectJournal())
    for (const std::string& prefix : created)
      if (line.compare(0, prefix.size(), prefix) == 0) order.push_back(prefix);
  EXPECT_EQ(order, created);
  // The three calls are the window lookup, the Direct3D query and the driver query; the
  // registration pair follows the renderer.
  EXPECT_EQ(rt::SurfaceCallsBefore("Renderer::Create @"), 3) << "after the device query";

  // Later objects of the generation only look the window up and register.
  Mmfs2Host_JournalClear();
  host.Create();
  const auto second = mmfs2host::Journal();
  // Five calls less the two device queries leaves three: a later object reuses the engine without
  // asking for the device again.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].operation, kMmfs2LookUpWindowSurface);
  EXPECT_EQ(second[2].operation, kMmfs2AddDeviceLostHandler);
  EXPECT_EQ(CountEffectJournal("Renderer::Create @"), 1);
  EXPECT_TRUE(host.messageBoxes().empty());
}

// The later objects ask for less (100) and for more (20000) than the first. Neither request may
// add a second renderer or resize the existing one.
TEST(Engine, TheRendererIsSizedOnceByTheFirstObject) {
  Host host;
  host.Create(5000);
  host.Create(100);
  host.Create(20000);
  const auto renderers = EffectJournal("Renderer::Create @");
  ASSERT_EQ(renderers.size(), 1u);
  EXPECT_NE(renderers[0].find("squares=5000"), std::string::npos);
}

struct NoDeviceCase {
  const char* name;
  bool window;
  // What the host reports when asked. Without a window surface the question is never put, so the
  // value in that case has no effect.
  int driverKind;
  int boxes;  // message boxes per creation attempt
};

class EngineWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

// Each pass of the loop is one generation with two objects. The box count is read after both
// exist, so a second box caused by b would show: with a GDI window the totals are 1 and then 2.
TEST_P(EngineWithoutDevice, ObjectsLiveInertAndTheBoxComesOncePerAttempt) {
  const NoDeviceCase& c = GetParam();
  Host::Options options;
  options.window = c.window;
  options.driverKind = c.driverKind;
  Host host(options);
  const std::wstring file = rt::WriteSpriteEffect("nodevice", {});
  for (int generation = 1; generation <= 2; ++generation) {
    void* a = host.Create();
    void* b = host.Create();
    EXPECT_EQ(static_cast<int>(host.messageBoxes().size()), c.boxes * generation);
    EXPECT_EQ(Host::ManagerOf(a), nullptr);
    // From here on, actions, frames and expressions all run against objects without a manager;
    // they must do nothing and must not crash.
    host.Load(a, 0, file);
    host.Play(a, 0, 320, 240);
    host.Act(b, rt::kSetLocation, {0, 1, 2});
    host.Act(b, rt::kStopEffect, {0});
    host.Frames(3);
    EXPECT_EQ(Host::SurfaceOf(a), nullptr);
    EXPECT_EQ(host.Expr(a, rt::kGetLastPlayHandle), -1);
    EXPECT_EQ(host.Expr(b, rt::kGetRestInstancesCount), 0);
    host.Destroy(a);
    host.Destroy(b);
  }
  // The loop body does not run when no box was shown, so the count checked above is what covers
  // that case.
  for (const simhost::MessageBoxRecord& box : host.messageBoxes()) {
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_EQ(box.text, kText);
    EXPECT_EQ(box.flags, 0u);  // MB_OK
  }
  EXPECT_EQ(CountEffectJournal("Effect::Create"), 0) << "no file is read without a renderer";
  EXPECT_EQ(CountEffectJournal("Manager::Create"), 0);
  const Mmfs2Stats stats = mmfs2host::Stats();
  EXPECT_EQ(stats.blits, 0);
  // One query per generation although four objects were created, hence 2; without a window surface
  // there is nothing to query.
  EXPECT_EQ(static_cast<int>(mmfs2host::Journal(kMmfs2QueryDriverKind).size()), c.window ? 2 : 0);
}

// The last argument turns the name field into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, EngineWithoutDevice,
                         ::testing::Values(NoDeviceCase{"GdiWindow", true, 2, 1},
                                           NoDeviceCase{"NoWindowSurface", false, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Engine, ARendererThatCannotBeMadeLeavesTheObjectsInert) {
  Host host;
  // Armed for a single failure, which the first object uses up.
  rt::FailEffectCreation("Renderer::Create", 1);
  void* a = host.Create();
  host.Frames(2);
  EXPECT_EQ(Host::ManagerOf(a), nullptr);
  EXPECT_EQ(Host::SurfaceOf(a), nullptr);
  // The box reports a missing device; a renderer that fails to be created stays silent.
  EXPECT_TRUE(host.messageBoxes().empty());
  host.Destroy(a);
  // The next generation gets its renderer.
  void* b = host.Create();
  EXPECT_NE(Host::ManagerOf(b), nullptr);
}

// The manager depends on the renderer and not on the setting, so the object keeps its surface and
// blits while its slots stay empty.
TEST(Engine, WithoutASettingObjectsDrawButNothingLoads) {
  Host host;
  const std::wstring file = rt::WriteSpriteEffect("nosetting", {});
  rt::FailEffectCreation("Setting::Create", 1);
  void* a = host.Create();
  EXPECT_NE(Host::ManagerOf(a), nullptr);
  host.Load(a, 0, file);
  host.Play(a, 0, 320, 240);
  host.Frame();
  EXPECT_EQ(CountEffectJournal("Effect::Create"), 0);
  EXPECT_EQ(host.Expr(a, rt::kGetLastPlayHandle), -1);
  EXPECT_EQ(mmfs2host::Journal(kMmfs2BlitSurface).size(), 1u);
}

// Later hosts fill a 48-byte record whatever word 0 says: the extension tells 36
// and gives zeroed room for 64, so the host writes into the extension's own buffer
// (every byte it writes past 36 was zero: the canary) and the stack stays intact.
TEST(Engine, AHostThatFillsMoreOfTheDirect3DRecordThanItIsToldWritesIntoTheRoom) {
  const std::wstring file = rt::WriteSpriteEffect("d3dinfo", {});
  for (const int fill : {0, 36, 48, 64}) {
    SCOPED_TRACE("the host fills " + std::to_string(fill) + " bytes");
    // A fresh host for each fill size, since the device is queried only by the first object of a
    // generation.
    Host host;
    Mmfs2Host_SetDirect3DInfoFill(fill);
    void* rd = host.Create();
    const auto queries = mmfs2host::Journal(kMmfs2QueryDirect3DInfo);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args[1], 36u) << "the size the host is told";
    EXPECT_EQ(queries[0].result, 1);
    // For fills of 0, 36, 48 and 64 the expected counts are 0, 0, 12 and 28.
    EXPECT_EQ(queries[0].args[2], static_cast<std::uint32_t>(fill > 36 ? fill - 36 : 0))
        << "bytes past the record that were the extension's zeroed room";
    host.Load(rd, 0, file);
    host.Play(rd, 0, 320, 240);
    host.Frames(2);
    // The mask drops the top byte, leaving the colour; white at the play position means that the
    // effect reached the window.
    EXPECT_EQ(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0xFFFFFFu) << "the device was found and draws";
  }
}

}  // namespace
