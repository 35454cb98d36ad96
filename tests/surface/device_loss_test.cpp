// The device-lost registry and the loss cycle.
#include <d3d9.h>

#include "surface_fixture.h"

namespace {

// One record per handler call: routine is the fixed number of the handler that ran (1, 2 or 3),
// the other two are the arguments it received. The comparison operator lets a test compare whole
// vectors, which checks count and order as well as values.
struct Call {
  int routine;
  std::uint32_t hostWord;
  std::uintptr_t userValue;
  bool operator==(const Call& other) const {
    return routine == other.routine && hostWord == other.hostWord && userValue == other.userValue;
  }
};
// The handlers are plain function pointers without an object of their own, so they report through
// this shared list. It keeps growing across several losses within one test unless the test clears
// it.
std::vector<Call> calls;
// The test has to set this before the loss, because RemovingHandler reads it while the loss is
// running.
void* removeOnCall = nullptr;  // window surface whose (HandlerB, 2) HandlerA removes

void __stdcall HandlerA(std::uint32_t hostWord, std::uintptr_t userValue) { calls.push_back({1, hostWord, userValue}); }
void __stdcall HandlerB(std::uint32_t hostWord, std::uintptr_t userValue) { calls.push_back({2, hostWord, userValue}); }
// Changes the registry from inside a handler call. It records itself first, so the list shows that
// it ran whatever the removal does.
void __stdcall RemovingHandler(std::uint32_t hostWord, std::uintptr_t userValue) {
  calls.push_back({3, hostWord, userValue});
  Surface_RemoveDeviceLostHandler(removeOnCall, HandlerB, 2);
}

class DeviceLossTest : public SurfaceTest {
 protected:
  // The base set-up creates window_, on which the tests register. The list is emptied for each
  // test because it outlives the fixture object.
  void SetUp() override {
    SurfaceTest::SetUp();
    calls.clear();
  }
};

TEST_F(DeviceLossTest, EveryRegistrationIsCalledOnceInOrderWithItsUserValue) {
  // Each of the three registrations differs from the others in routine or in user value, so none
  // counts as a repeat and the total is 3.
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, HandlerA, 1), 1);
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, HandlerA, 2), 1);
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, HandlerB, 1), 1);
  EXPECT_EQ(mmfs2host::Stats().handlers, 3);
  EXPECT_EQ(Mmfs2Host_LoseDevice(0x1234), 1);
  // The order is that of registration, not grouped or sorted by value: A with 1, A with 2, then B
  // with 1. Each gets the same host word, 0x1234.
  EXPECT_EQ(calls, (std::vector<Call>{{1, 0x1234, 1}, {1, 0x1234, 2}, {2, 0x1234, 1}}));
  EXPECT_EQ(mmfs2host::Stats().handlerCalls, 3);
}

TEST_F(DeviceLossTest, ASecondAddOfTheSamePairKeepsOneRegistration) {
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, HandlerA, 7), 1);
  // A repeat is told apart by its result: 1 means newly added, 2 means the pair was there already,
  // and 0 is a refusal.
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, HandlerA, 7), 2) << "already registered";
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);
  Mmfs2Host_LoseDevice(0);
  EXPECT_EQ(calls.size(), 1u);
  // So one removal is enough for the routine never to be called with 7 again.
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(window_, HandlerA, 7), 1);
  // The first loss left one record here; without this the emptiness check below would fail even
  // after a working removal.
  calls.clear();
  Mmfs2Host_LoseDevice(0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(DeviceLossTest, RemovingAnUnknownPairChangesNothing) {
  // A second real window is needed so that the "other window" case fails on the window alone and
  // not on an invalid surface.
  ASSERT_EQ(Mmfs2Host_CreateWindowSurface(2, 8, 8, 5, 32), 1);
  void* other = LookUpWindowSurface(2, 0);
  Surface_AddDeviceLostHandler(window_, HandlerA, 1);
  // The registration is the triple (window_, HandlerA, 1). Each of the three refused removals
  // changes exactly one part of it, so a match on only two parts would show up here.
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(window_, HandlerA, 2), 0) << "other user value";
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(window_, HandlerB, 1), 0) << "other routine";
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(other, HandlerA, 1), 0) << "other window";
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(window_, HandlerA, 1), 1);
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(window_, HandlerA, 1), 0) << "already removed";
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);
}

TEST_F(DeviceLossTest, OnlyWindowSurfacesTakeRegistrations) {
  RenderSurface surface(4, 4);
  // The surface is a properly created render target, so it is refused for its kind. The next call
  // has the right kind of surface but no routine.
  EXPECT_EQ(Surface_AddDeviceLostHandler(surface.get(), HandlerA, 1), 0);
  EXPECT_EQ(Surface_AddDeviceLostHandler(window_, nullptr, 1), 0);
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);
}

TEST_F(DeviceLossTest, AHandlerRemovedDuringTheLossIsNotCalled) {
  removeOnCall = window_;
  // The order of these two additions matters: RemovingHandler is called first and takes out
  // (HandlerB, 2) before its turn comes. The only record is then {3, 5, 9}: handler 3, host word
  // 5, user value 9.
  Surface_AddDeviceLostHandler(window_, RemovingHandler, 9);
  Surface_AddDeviceLostHandler(window_, HandlerB, 2);
  Mmfs2Host_LoseDevice(5);
  EXPECT_EQ(calls, (std::vector<Call>{{3, 5, 9}}));
}

TEST_F(DeviceLossTest, TheDeviceIsUsableAfterTheResetAndSurfacesComeBackCleared) {
  RenderSurface surface(8, 8);
  // The surface gets a visible colour first, so that reading zero after the loss proves that its
  // content was replaced.
  ASSERT_EQ(Mmfs2Host_FillSurface(surface.get(), 0xFF00FF00u), 1);
  // Taken before the loss as a baseline: remaking the surface must leave the device with the same
  // number of references, neither more nor fewer.
  int references = Mmfs2Host_DeviceReferenceCount();
  void* device = Mmfs2Host_Device();

  ASSERT_EQ(Mmfs2Host_LoseDevice(1), 1) << Mmfs2Host_LastError();
  EXPECT_EQ(Mmfs2Host_Device(), device) << "reset, not recreated";
  EXPECT_EQ(Mmfs2Host_DeviceReferenceCount(), references);
  EXPECT_EQ(mmfs2host::Stats().resets, 1);
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 1);
  EXPECT_EQ(mmfs2host::ReadPixels(surface.get()).At(2, 2), 0x00000000u) << "remade, cleared";

  // Runs the whole drawing path on the reset device: clear the surface to opaque blue, blit it,
  // present, read back. An 8 by 8 blit at 0,0 covers 0 to 7, so (7, 7) is its far corner.
  ASSERT_EQ(Surface_BeginRendering(surface.get(), 1, 0xFF0000FFu), 1);
  Surface_EndRendering(surface.get());
  ASSERT_EQ(Mmfs2Host_ClearWindow(kWindow, 0xFF000000u), 1);
  ASSERT_EQ(Surface_Blit(surface.get(), window_, 0, 0, 0, kMmfs2InkCopy, 0, 0), 1);
  EXPECT_EQ(Mmfs2Host_PresentWindow(kWindow), 1);
  EXPECT_EQ(mmfs2host::ReadPixels(window_).At(7, 7), 0xFF0000FFu);
}

TEST_F(DeviceLossTest, LosingTheDeviceWithoutHandlersOrTwiceIsHarmless) {
  EXPECT_EQ(Mmfs2Host_LoseDevice(0), 1);
  Surface_AddDeviceLostHandler(window_, HandlerA, 3);
  EXPECT_EQ(Mmfs2Host_LoseDevice(0), 1);
  EXPECT_EQ(Mmfs2Host_LoseDevice(0), 1);
  // The registration survives a loss, so the two losses after it give two calls. The first loss
  // had no handler but still counts as one of the three resets.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(mmfs2host::Stats().resets, 3);
  EXPECT_EQ(mmfs2host::Stats().resetFailures, 0);
}

TEST_F(DeviceLossTest, AResourceKeptBySomeoneElseMakesTheResetFailUntilReleased) {
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  IDirect3DTexture9* kept = nullptr;
  // Direct3D 9 refuses Reset while a resource in the default pool is still alive. The test owns
  // this reference, so the layer cannot release it by itself.
  ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &kept, nullptr),
            D3D_OK);
  RenderSurface surface(4, 4);
  EXPECT_EQ(Mmfs2Host_LoseDevice(0), 0);
  EXPECT_EQ(mmfs2host::Stats().resetFailures, 1);
  EXPECT_NE(std::string(Mmfs2Host_LastError()).find("Reset"), std::string::npos);
  EXPECT_EQ(Surface_BeginRendering(surface.get(), 1, 0), 0) << "no drawing on a lost device";
  EXPECT_EQ(Surface_Blit(surface.get(), window_, 0, 0, 0, 0, 0, 0), 0);

  kept->Release();
  // With the last outside reference gone the reset can be tried again by itself, without another
  // loss. The surface made before the loss then works again through the same object.
  EXPECT_EQ(Mmfs2Host_ResetDevice(), 1);
  EXPECT_EQ(Surface_BeginRendering(surface.get(), 1, 0xFF112233u), 1);
  Surface_EndRendering(surface.get());
  EXPECT_EQ(mmfs2host::ReadPixels(surface.get()).At(0, 0), 0xFF112233u);
}

TEST_F(DeviceLossTest, TheJournalShowsHandlersBeforeTheReset) {
  Surface_AddDeviceLostHandler(window_, HandlerA, 4);
  // Drops the entry of the registration above, so the three entries expected below all belong to
  // the loss.
  Mmfs2Host_JournalClear();
  Mmfs2Host_LoseDevice(0x77);
  std::vector<Mmfs2JournalEntry> journal = mmfs2host::Journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].operation, kMmfs2HostLoseDevice);
  EXPECT_EQ(journal[1].operation, kMmfs2HostCallHandler);
  // The journal holds the user value before the host word, the reverse of the order in which a
  // handler receives them.
  EXPECT_EQ(journal[1].args[1], 4u);
  EXPECT_EQ(journal[1].args[2], 0x77u);
  EXPECT_EQ(journal[2].operation, kMmfs2HostResetDevice);
  EXPECT_EQ(journal[2].result, 1);
}

}  // namespace
