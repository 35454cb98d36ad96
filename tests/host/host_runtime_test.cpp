// The frame loop and the records, observed through the probe extension.
#include "host_fixture.h"

namespace {

using simhost::Param;

// The tests set up the host, queue or call events, run frames, and then compare three views of the
// result: the record the probe fills in, the surface layer's counts and journal, and pixels read
// back from the window. The probe's record is shared by all its objects, so fields such as the
// coefficients show the object created last, while the log keeps the order of calls across
// objects.
TEST_F(HostTest, RecordsAreWhereTheExtensionLooksForThem) {
  simhost::RuntimeOptions options = Small();
  options.windowId = 0x51;
  options.frameWidth = 80;
  options.frameHeight = 60;
  Start(options);
  host_->SetLayerCoefficients(2, 0.5f, 0.25f);
  simhost::ObjectSetup setup;
  setup.maxSprites = 123;
  setup.layer = 2;
  simhost::ObjectId object = host_->CreateObject(setup);
  ASSERT_NE(object, 0);
  EXPECT_EQ(host_->CreateResult(object), 0);
  EXPECT_EQ(probe_->windowId, 0x51u);
  EXPECT_EQ(probe_->maxSprites, 123);
  EXPECT_EQ(probe_->layerNumber, 2);
  EXPECT_EQ(probe_->coefficientX, 0.5f);
  EXPECT_EQ(probe_->coefficientY, 0.25f);
  EXPECT_EQ(probe_->frameWidth, 80);
  EXPECT_EQ(probe_->frameHeight, 60);
  EXPECT_EQ(probe_->driverKind, 5);
  EXPECT_EQ(probe_->deviceWord, reinterpret_cast<std::uintptr_t>(Mmfs2Host_Device()));
  // The probe copies these bytes before it writes to its own part, so they show the memory as the
  // host handed it over.
  for (std::uint8_t byte : probe_->garbage) EXPECT_EQ(byte, 0xCD) << "the extension's part arrives as garbage";
  simhost::ObjectPlacement placement = host_->Placement(object);
  // The size is what the probe wrote into its header at creation: the frame's 80 x 60, not the
  // window's 64 x 48.
  EXPECT_EQ(placement.width, 80);
  EXPECT_EQ(placement.height, 60);
  EXPECT_EQ(placement.x, 0);
  EXPECT_TRUE(host_->catchesMessageBoxes());
}

TEST_F(HostTest, AFrameUpdatesThenRunsEventsThenDrawsEachObject) {
  Start();
  simhost::ObjectId first = host_->CreateObject();
  simhost::ObjectId second = host_->CreateObject();
  host_->QueueAction(second, 0, {Param::Int(1), Param::Int(2), Param::Int(3)});
  host_->QueueExpression(first, 0);
  simhost::FrameReport frame = host_->RunFrame();
  // C is a creation, H an update, A0.2 action 0 on the second object, D a display. Both updates
  // stand before the action and both displays after it.
  EXPECT_STREQ(probe_->log, "C1 C2 H1 H2 A0.2 D1 D2 ");
  ASSERT_EQ(frame.actions.size(), 1u);
  EXPECT_EQ(frame.actions[0].object, second);
  ASSERT_EQ(frame.expressions.size(), 1u);
  EXPECT_EQ(frame.expressions[0].object, first);
  // Expression 0 returns the probe's count of updates over all objects, so 2 means that neither
  // update was still to come.
  EXPECT_EQ(frame.expressions[0].result, 2) << "both objects were updated before the events";
  EXPECT_EQ(frame.tick, 1);

  frame = host_->RunFrame();
  EXPECT_TRUE(frame.actions.empty()) << "events run in the frame they were queued for";
  EXPECT_EQ(frame.tick, 2);
  EXPECT_EQ(mmfs2host::Stats().presents, 2);
}

TEST_F(HostTest, ObjectsDrawOntoTheClearedWindowWithTheirInk) {
  simhost::RuntimeOptions options = Small();
  options.background = 0xFF0000FFu;
  Start(options);
  simhost::ObjectSetup setup;
  // The probe passes on the low 16 bits as the ink operation and turns bit 29 into a blit flag, so
  // the extra bit 16 must leave no trace in the journal.
  setup.ink = 0x20000000u | kMmfs2InkSemiTransparent | 0x10000u;  // bit 16 is not passed on
  setup.inkParameter = 64;
  simhost::ObjectId object = host_->CreateObject(setup);
  // Action 3 stores the colour the probe clears its surface with.
  host_->QueueAction(object, 3, {Param::Int(static_cast<std::int32_t>(0xFFFF0000u))});
  host_->RunFrame();  // the colour applies from this frame's display on
  simhost::Capture window = host_->CaptureWindow();
  ASSERT_EQ(window.width, 64);
  std::uint32_t pixel = window.At(10, 10);
  // Parameter 64 mixes opaque red and the blue background in equal halves. Half of 255 is 127.5,
  // so either rounding fits the tolerance of 2.
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 128, 2);
  EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 127, 2);

  std::vector<Mmfs2JournalEntry> blits = mmfs2host::Journal(kMmfs2BlitSurface);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].args[4], 1u) << "ink operation";
  EXPECT_EQ(blits[0].args[5], 64u);
  EXPECT_EQ(blits[0].args[6], 1u) << "blit flag from bit 29";
  EXPECT_EQ(blits[0].args[0], reinterpret_cast<std::uintptr_t>(host_->WindowSurface()));

  host_->SetInk(object, kMmfs2InkCopy, 0);
  host_->RunFrame();
  // The last pixel of the 64 x 48 window, now pure red: the copy ink ignores the blue below, and
  // the blit reaches the far corner.
  EXPECT_EQ(host_->CaptureWindow().At(63, 47), 0xFFFF0000u);
}

TEST_F(HostTest, ScrollLayersAndFrameSizeChangeBetweenFrames) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  host_->ScrollTo(30, -40);
  // The probe copies the scroll position into its own header during an update, so the placement
  // follows only after a frame has run.
  host_->RunFrame();
  EXPECT_EQ(host_->Placement(object).x, 30);
  EXPECT_EQ(host_->Placement(object).y, -40);
  host_->SetFrameSize(100, 90);
  // Expression 1 reads the width from the frame record when called, so the change shows without
  // another frame.
  EXPECT_EQ(host_->CallExpression(object, 1).result, 100);
  host_->SetLayerCoefficients(1, 0.0f, 2.0f);
  simhost::ObjectSetup setup;
  setup.layer = 1;
  // The probe reads the coefficients and the frame size into its record at creation, so a second
  // object is needed to see the new values.
  host_->CreateObject(setup);
  EXPECT_EQ(probe_->coefficientX, 0.0f);
  EXPECT_EQ(probe_->coefficientY, 2.0f);
  EXPECT_EQ(probe_->frameWidth, 100);
}

TEST_F(HostTest, TheEnclosingApplicationTakesTheDrawingOnlyWithLinkAndOption) {
  simhost::RuntimeOptions options = Small();
  options.enclosingWindowId = 7;
  Start(options);
  simhost::ObjectId object = host_->CreateObject();
  // Queued once, it runs in the first pass of the loop. The colour stays in the object's data for
  // the other two.
  host_->QueueAction(object, 3, {Param::Int(static_cast<std::int32_t>(0xFF00FF00u))});
  struct Case {
    bool linked, option;
    std::uint32_t window;
  };
  // Only the first case has both the link and the option, and it alone sends the drawing to window
  // 7. With either missing, the object's own window 1 is used.
  for (Case c : {Case{true, true, 7}, Case{true, false, 1}, Case{false, true, 1}}) {
    host_->SetEnclosingApplication(c.linked, c.option);
    host_->RunFrame();
    EXPECT_EQ(probe_->displayWindowId, c.window) << c.linked << c.option;
    simhost::Capture drawn = c.window == 7 ? host_->CaptureEnclosingWindow() : host_->CaptureWindow();
    simhost::Capture other = c.window == 7 ? host_->CaptureWindow() : host_->CaptureEnclosingWindow();
    EXPECT_EQ(drawn.At(5, 5), 0xFF00FF00u);
    EXPECT_EQ(other.At(5, 5), 0xFF000000u) << "the other window shows only the background";
  }
}

TEST_F(HostTest, ObjectsAreDestroyedOneByOneOrAllAtTheFrameEnd) {
  Start();
  simhost::ObjectId first = host_->CreateObject();
  simhost::ObjectId second = host_->CreateObject();
  simhost::ObjectId third = host_->CreateObject();
  host_->RunFrame();
  // Each object registers in its first update, so the count is 3 only after a frame.
  EXPECT_EQ(mmfs2host::Stats().handlers, 3);
  host_->DestroyObject(second);
  EXPECT_FALSE(host_->Alive(second));
  EXPECT_EQ(host_->ObjectCount(), 2);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 2);
  EXPECT_EQ(mmfs2host::Stats().handlers, 2);
  host_->EndFrame();
  EXPECT_EQ(host_->ObjectCount(), 0);
  EXPECT_FALSE(host_->Alive(first));
  EXPECT_FALSE(host_->Alive(third));
  // X2 comes from the single destruction. The frame's end then destroys the two left in the order
  // of their creation.
  EXPECT_STREQ(probe_->log, "C1 C2 C3 H1 H2 H3 D1 D2 D3 X2 X1 X3 ");
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);

  // Scrolled on purpose before the next frame starts, so that the 0 read below proves a reset and
  // not just an untouched value.
  host_->ScrollTo(5, 5);
  host_->NextFrame();
  EXPECT_EQ(host_->frameNumber(), 2);
  simhost::ObjectId next = host_->CreateObject();
  EXPECT_GT(next, third) << "ids are never reused";
  host_->RunFrame();
  EXPECT_EQ(host_->Placement(next).x, 0) << "a new frame starts unscrolled";
}

TEST_F(HostTest, ALostDeviceCallsEachObjectsHandlerAndTheNextFrameRecovers) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  host_->QueueAction(object, 3, {Param::Int(static_cast<std::int32_t>(0xFF123456u))});
  host_->RunFrame();
  ASSERT_EQ(mmfs2host::Stats().renderTargets, 1);
  EXPECT_TRUE(host_->LoseDevice(0x55));
  EXPECT_EQ(probe_->lossCalls, 1);
  EXPECT_EQ(probe_->lossHostWord, 0x55u);
  // The probe registers with its RunData's address as the user value, which is how its handler
  // finds the surface to free.
  EXPECT_EQ(probe_->lossUserValue, reinterpret_cast<std::uintptr_t>(host_->RunData(object)));
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 0) << "the probe gave its surface up";
  // The update finds no surface and builds a new one.
  host_->RunFrame();
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 1);
  // The colour outlives the loss because it is kept in the object's data and not in the surface.
  EXPECT_EQ(host_->CaptureWindow().At(1, 1), 0xFF123456u);
}

TEST_F(HostTest, AWindowWithoutDirect3DGetsTheMessageBoxCaught) {
  simhost::RuntimeOptions options = Small();
  // The probe shows its message box at creation when the driver kind is not the Direct3D 9 one,
  // which is 5 in the first test.
  options.driverKind = 2;
  Start(options);
  host_->CreateObject();
  ASSERT_EQ(host_->messageBoxes().size(), 1u);
  const simhost::MessageBoxRecord& box = host_->messageBoxes()[0];
  EXPECT_EQ(box.caption, L"Probe");
  EXPECT_EQ(box.text, L"no Direct3D 9");
  EXPECT_EQ(box.flags, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(probe_->messageBoxAnswer, IDOK);
  EXPECT_EQ(probe_->deviceWord, 0u);
  host_->RunFrame();  // nothing to draw on, nothing breaks
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 0);
}

TEST_F(HostTest, AModuleIsPatchedOnceAndOnlyWhenItImportsMessageBoxW) {
  Start();
  // The host, which catches this module's message boxes while it lives, must be gone before
  // another catcher can patch the same module.
  host_.reset();
  EXPECT_EQ(mmfs2host::Stats().windows, 0);
  simhost::MessageBoxCatcher catcher;
  std::string error;
  ASSERT_TRUE(catcher.Install(module_->handle(), &error)) << error;
  EXPECT_FALSE(catcher.Install(module_->handle(), &error));
  simhost::MessageBoxCatcher none;
  // kernel32.dll does not import MessageBoxW, so there is no entry to patch and the error has to
  // name the function.
  EXPECT_FALSE(none.Install(GetModuleHandleW(L"kernel32.dll"), &error));
  EXPECT_NE(error.find("MessageBoxW"), std::string::npos);
}

}  // namespace
