/*
 * Exercises the surface calls on a live Direct3D 9 device, from lookup, queries and construction
 * to scenes, blits, journal, forced failures, PNG output and window removal. Apart from the export
 * check, the tests use a fixture that makes one window and looks it up before the body, then shuts
 * the layer down and expects no surface objects left. Colours usually enter a surface through a
 * scene with a clear, reach the window by a blit, and are checked by reading pixels back. Each
 * successful begin needs its end before the next blit, because an open scene blocks both blits and
 * a second begin.
 */
#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "surface_fixture.h"

namespace {

// The registration test needs a routine to register, but never loses the device, so there is
// nothing to do here.
void __stdcall IgnoreLoss(std::uint32_t, std::uintptr_t) {}

TEST(SurfaceLibrary, ExportsEveryOperationAtItsOrdinal) {
  // GetModuleHandleW does not load anything; it finds the library only if the process has it
  // loaded already.
  HMODULE library = GetModuleHandleW(L"mmfs2.dll");
  ASSERT_NE(library, nullptr);
  // MAKEINTRESOURCEA packs the number so that GetProcAddress takes it as an ordinal and not as a
  // pointer to a name.
  for (int ordinal : {34, 172, 494, 493, 487, 264, 372, 286, 341, 417, 344, 982, 1003})
    EXPECT_NE(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  // The operations are reachable by ordinal only.
  EXPECT_EQ(GetProcAddress(library, "Surface_Blit"), nullptr);
  // Also tries the decorated form that 32-bit __stdcall gives a function with 8 bytes of
  // arguments, so a name exported in that form would be noticed.
  EXPECT_EQ(GetProcAddress(library, "LookUpWindowSurface@8"), nullptr);
}

TEST_F(SurfaceTest, WindowSurfacesAreFoundByIdAndIndexZeroOnly) {
  EXPECT_EQ(LookUpWindowSurface(kWindow, 0), window_);
  // The first lookup has a known id with a wrong index, the second an unknown id with a valid
  // index; either one alone is enough for null.
  EXPECT_EQ(LookUpWindowSurface(kWindow, 1), nullptr);
  EXPECT_EQ(LookUpWindowSurface(99, 0), nullptr);
  EXPECT_EQ(Surface_QueryDriverKind(window_), lumenfall::mmfs2::kDriverDirect3D9);
  EXPECT_EQ(Surface_QueryDepth(window_), 32);
  EXPECT_EQ(Mmfs2Host_CreateWindowSurface(kWindow, 8, 8, 5, 32), 0) << "a taken id is refused";
}

TEST_F(SurfaceTest, Direct3DInfoFillsWordThreeOnlyForTheRightSize) {
  lumenfall::D3DInfo info;
  // The filler makes an untouched word distinguishable from one that was set to zero.
  for (auto& word : info.words) word = 0xABABABABu;
  // The caller states the structure's size in word 0 before the call: nine words of 4 bytes are
  // 36.
  info.words[0] = 36;
  EXPECT_EQ(Surface_QueryDirect3DInfo(window_, &info), 1);
  EXPECT_EQ(info.words[3], reinterpret_cast<std::uintptr_t>(Mmfs2Host_Device()));
  EXPECT_NE(info.words[3], 0u);
  EXPECT_EQ(info.words[2], 0xABABABABu);

  lumenfall::D3DInfo wrongSize;
  for (auto& word : wrongSize.words) word = 0xABABABABu;
  // One byte short of the accepted size, so the query must refuse it and leave the structure
  // alone.
  wrongSize.words[0] = 35;
  EXPECT_EQ(Surface_QueryDirect3DInfo(window_, &wrongSize), 0);
  // The range starts at word 1 because word 0 holds the size set above; it covers the remaining
  // eight words.
  for (auto word : std::vector<std::uint32_t>(wrongSize.words + 1, wrongSize.words + 9)) EXPECT_EQ(word, 0xABABABABu);
}

TEST_F(SurfaceTest, AWindowWithoutDirect3DAnswersItsKindAndLendsNoDevice) {
  ASSERT_EQ(Mmfs2Host_CreateWindowSurface(2, 16, 16, 2, 24), 1) << Mmfs2Host_LastError();
  void* plain = LookUpWindowSurface(2, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Surface_QueryDriverKind(plain), 2);
  EXPECT_EQ(Surface_QueryDepth(plain), 24);
  // The size is correct here, so the refusal comes from the window's kind. The value in word 3
  // must survive, since a caller could otherwise mistake leftovers for a device.
  lumenfall::D3DInfo info = {{36, 0, 0, 0x5555u, 0, 0, 0, 0, 0}};
  EXPECT_EQ(Surface_QueryDirect3DInfo(plain, &info), 0);
  EXPECT_EQ(info.words[3], 0x5555u);
}

TEST_F(SurfaceTest, PrototypesExistOnlyForDirect3DRenderTargets) {
  void* prototype = reinterpret_cast<void*>(1);
  EXPECT_EQ(MakeSurfacePrototype(&prototype, 32, 5, 5), 1);
  EXPECT_NE(prototype, nullptr);
  void* again = nullptr;
  MakeSurfacePrototype(&again, 32, 5, 5);
  EXPECT_EQ(again, prototype) << "one constant prototype per kind";
  // The pointer still holds the valid prototype from the call before, so null afterwards shows
  // that a refusal clears the output. The calls that follow vary the driver kind, the depth and
  // the output pointer in turn.
  EXPECT_EQ(MakeSurfacePrototype(&again, 32, 4, 5), 0);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(MakeSurfacePrototype(&again, 32, 5, 2), 0);
  EXPECT_EQ(MakeSurfacePrototype(&again, 7, 5, 5), 0);
  EXPECT_EQ(MakeSurfacePrototype(nullptr, 32, 5, 5), 0);
}

TEST_F(SurfaceTest, ASurfaceLivesFromConstructionToDestruction) {
  void* prototype = nullptr;
  ASSERT_EQ(MakeSurfacePrototype(&prototype, 32, 5, 5), 1);
  // The caller owns the storage and the library builds the object inside it. Filling it with a
  // non-zero pattern checks that construction does not depend on zeroed memory.
  alignas(4) std::uint8_t memory[16];
  std::memset(memory, 0xCD, sizeof memory);
  Surface_Construct(memory);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 1);
  // Construction alone registers a surface object; the render target appears only when it is
  // created from a prototype.
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 0);
  EXPECT_EQ(Surface_QueryDepth(memory), 0) << "an empty surface has no depth yet";

  EXPECT_EQ(Surface_CreateFromPrototype(memory, 40, 30, prototype), 1);
  int width = 0, height = 0;
  EXPECT_EQ(Mmfs2Host_SurfaceSize(memory, &width, &height), 1);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  EXPECT_EQ(Surface_QueryDepth(memory), 32);
  EXPECT_EQ(Surface_QueryDriverKind(memory), 5);
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 1);

  // A width of zero is refused even with a valid prototype, and the next call has a valid size but
  // passes the surface itself as the prototype.
  EXPECT_EQ(Surface_CreateFromPrototype(memory, 0, 30, prototype), 0);
  EXPECT_EQ(Surface_CreateFromPrototype(memory, 8, 8, memory), 0) << "not a prototype";

  Surface_Destruct(memory);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 0);
  // A destructed surface is inert.
  EXPECT_EQ(Surface_QueryDepth(memory), 0);
  // The array is still in scope, so these calls may read it, but the object in it has ended.
  // Creating from a valid prototype does not revive it either.
  EXPECT_EQ(Surface_BeginRendering(memory, 1, 0xFF000000u), 0);
  EXPECT_EQ(Surface_Blit(memory, window_, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Surface_CreateFromPrototype(memory, 8, 8, prototype), 0);
  Surface_EndRendering(memory);
  // Ending the surface a second time must not count it down again; the total stays at 0.
  Surface_Destruct(memory);
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
}

TEST_F(SurfaceTest, NullSurfacesAreHarmlessEverywhere) {
  lumenfall::D3DInfo info = {{36, 0, 0, 7, 0, 0, 0, 0, 0}};
  EXPECT_EQ(Surface_QueryDirect3DInfo(nullptr, &info), 0);
  EXPECT_EQ(info.words[3], 7u);
  EXPECT_EQ(Surface_QueryDirect3DInfo(window_, nullptr), 0);
  EXPECT_EQ(Surface_QueryDriverKind(nullptr), 0);
  EXPECT_EQ(Surface_QueryDepth(nullptr), 0);
  // This call returns nothing to compare, so getting past it is the check, as with the other calls
  // here that have no result.
  Surface_Construct(nullptr);
  EXPECT_EQ(Surface_CreateFromPrototype(nullptr, 8, 8, nullptr), 0);
  EXPECT_EQ(Surface_BeginRendering(nullptr, 1, 0), 0);
  Surface_EndRendering(nullptr);
  EXPECT_EQ(Surface_Blit(nullptr, window_, 0, 0, 0, 0, 0, 0), 0);
  // A real source leaves the null destination as the only reason for the refusal.
  RenderSurface source(4, 4);
  EXPECT_EQ(Surface_Blit(source.get(), nullptr, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Surface_AddDeviceLostHandler(nullptr, nullptr, 0), 0);
  EXPECT_EQ(Surface_RemoveDeviceLostHandler(nullptr, nullptr, 0), 0);
  Surface_Destruct(nullptr);
  Surface_Destruct(window_);  // the host's window surface is not the caller's to end
  EXPECT_EQ(LookUpWindowSurface(kWindow, 0), window_);
  // The one object counted is source, which is still alive; the window's surface is not part of
  // this number.
  EXPECT_EQ(mmfs2host::Stats().surfaces, 1);
}

TEST_F(SurfaceTest, BeginRenderingClearsOnlyWhenAskedAndEndRestoresTheTarget) {
  RenderSurface surface(8, 8);
  ASSERT_TRUE(surface.created());
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  IDirect3DSurface9* before = nullptr;
  // GetRenderTarget adds a reference to the surface it returns, so before and after each need a
  // Release, even when both point to the same surface.
  device->GetRenderTarget(0, &before);

  ASSERT_EQ(Surface_BeginRendering(surface.get(), 1, 0xFF336699u), 1);
  EXPECT_EQ(mmfs2host::Stats().rendering, 1);
  // The refused begin does not open a scene or disturb the first one, so a single end brings the
  // counter back to 0.
  EXPECT_EQ(Surface_BeginRendering(surface.get(), 1, 0), 0) << "one scene at a time";
  Surface_EndRendering(surface.get());
  EXPECT_EQ(mmfs2host::Stats().rendering, 0);
  IDirect3DSurface9* after = nullptr;
  device->GetRenderTarget(0, &after);
  EXPECT_EQ(after, before);
  after->Release();
  before->Release();

  mmfs2host::Pixels cleared = mmfs2host::ReadPixels(surface.get());
  ASSERT_EQ(cleared.width, 8);
  for (std::uint32_t pixel : cleared.data) ASSERT_EQ(pixel, 0xFF336699u);

  // White is passed although no clear is requested, so an unwanted clear would replace the earlier
  // 0xFF336699. The same holds for the value 2 below.
  ASSERT_EQ(Surface_BeginRendering(surface.get(), 0, 0xFFFFFFFFu), 1);
  Surface_EndRendering(surface.get());
  EXPECT_EQ(mmfs2host::ReadPixels(surface.get()).At(3, 3), 0xFF336699u) << "0: no clear";
  ASSERT_EQ(Surface_BeginRendering(surface.get(), 2, 0xFFFFFFFFu), 1);
  Surface_EndRendering(surface.get());
  EXPECT_EQ(mmfs2host::ReadPixels(surface.get()).At(3, 3), 0xFF336699u) << "only 1 clears";
}

TEST_F(SurfaceTest, ABlitLandsAtItsPositionAndClipsAtTheEdges) {
  RenderSurface source(6, 4);
  ASSERT_TRUE(source.created());
  ASSERT_EQ(Surface_BeginRendering(source.get(), 1, 0xFF20C040u), 1);
  Surface_EndRendering(source.get());
  ASSERT_EQ(Mmfs2Host_ClearWindow(kWindow, 0xFF000000u), 1);

  EXPECT_EQ(Surface_Blit(source.get(), window_, 2, 3, 0, 0, 0, 0), 1);
  // Placed at (30, 23) in a 32 by 24 window, the 6 by 4 source has room for only two columns and
  // one row; the rest must be cut off without failing the blit.
  EXPECT_EQ(Surface_Blit(source.get(), window_, kWindowWidth - 2, kWindowHeight - 1, 0, 0, 0, 0), 1);
  mmfs2host::Pixels window = mmfs2host::ReadPixels(window_);
  ASSERT_EQ(window.width, kWindowWidth);
  for (int y = 0; y < kWindowHeight; ++y)
    for (int x = 0; x < kWindowWidth; ++x) {
      // The first blit starts at (2, 3) and is 6 wide and 4 high, so it covers x from 2 to 7 and y
      // from 3 to 6. All pixels outside both areas must still be black.
      bool first = x >= 2 && x < 8 && y >= 3 && y < 7;
      bool clipped = x >= kWindowWidth - 2 && y >= kWindowHeight - 1;
      ASSERT_EQ(window.At(x, y), first || clipped ? 0xFF20C040u : 0xFF000000u) << x << "," << y;
    }
  EXPECT_EQ(Mmfs2Host_PresentWindow(kWindow), 1);
  EXPECT_EQ(mmfs2host::ReadPixels(window_).At(3, 4), 0xFF20C040u) << "present keeps the frame";
}

TEST_F(SurfaceTest, BilinearBlitsOfWholePixelsKeepEveryPixelExact) {
  // A checkerboard drawn into the source: a misplaced quad would blur it when
  // filtered, so both filters must give the same, exact picture.
  RenderSurface source(4, 4);
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  // Begin makes source the current render target, so the device's own Clear calls below draw into
  // it until the scene ends.
  ASSERT_EQ(Surface_BeginRendering(source.get(), 1, 0xFF000000u), 1);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x)
      if ((x + y) % 2) {
        // The right and bottom edges are exclusive, so each rectangle is one pixel. The loops
        // count in LONG, the type of the fields, because braces do not allow a narrowing
        // conversion.
        D3DRECT cell = {x, y, x + 1, y + 1};
        device->Clear(1, &cell, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
      }
  Surface_EndRendering(source.get());
  // The last value reduces to 1, so the loop runs once with 0 and twice with 1. That gives the one
  // nearest and two bilinear blits counted at the end.
  for (std::uint32_t flags : {0u, 1u, 0x20000001u & 1u}) {
    // Grey is neither of the checkerboard's colours, so a pixel the blit missed cannot pass for a
    // drawn one.
    Mmfs2Host_ClearWindow(kWindow, 0xFF808080u);
    ASSERT_EQ(Surface_Blit(source.get(), window_, 5, 7, 0, 0, 0, flags), 1);
    mmfs2host::Pixels window = mmfs2host::ReadPixels(window_);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(window.At(5 + x, 7 + y), (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u)
            << "flags " << flags << " at " << x << "," << y;
  }
  Mmfs2Stats stats = mmfs2host::Stats();
  EXPECT_EQ(stats.bilinearBlits, 2);
  EXPECT_EQ(stats.nearestBlits, 1);
}

TEST_F(SurfaceTest, BlitsThatCannotBeDrawnAreRefused) {
  RenderSurface source(4, 4), other(4, 4);
  EXPECT_EQ(Surface_Blit(source.get(), source.get(), 0, 0, 0, 0, 0, 0), 0) << "onto itself";
  // The open scene belongs to a surface that takes no part in the blit, so any open scene blocks
  // it. The same call succeeds once the scene has ended.
  ASSERT_EQ(Surface_BeginRendering(other.get(), 1, 0xFF000000u), 1);
  EXPECT_EQ(Surface_Blit(source.get(), window_, 0, 0, 0, 0, 0, 0), 0) << "inside a scene";
  Surface_EndRendering(other.get());
  EXPECT_EQ(Surface_Blit(source.get(), window_, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Surface_Blit(window_, source.get(), 0, 0, 0, 0, 0, 0), 0) << "a window is no source";
}

TEST_F(SurfaceTest, TheJournalKeepsEveryCallInOrderWithItsArguments) {
  RenderSurface source(4, 4);
  // The constructor of source has already logged three calls, so the blit is the fourth entry. The
  // fixture clears the journal after its window lookup, which is why no lookup comes first.
  Surface_Blit(source.get(), window_, 0, 0, 0, 0x0001, 64, 1);
  std::vector<Mmfs2JournalEntry> journal = mmfs2host::Journal();
  std::vector<int> operations;
  for (const Mmfs2JournalEntry& entry : journal) operations.push_back(entry.operation);
  EXPECT_EQ(operations, (std::vector<int>{kMmfs2MakeSurfacePrototype, kMmfs2ConstructSurface,
                                          kMmfs2CreateSurfaceFromPrototype, kMmfs2BlitSurface}));
  const Mmfs2JournalEntry& blit = journal.back();
  EXPECT_EQ(blit.surface, reinterpret_cast<std::uintptr_t>(source.get()));
  // The source is stored in the entry's surface field and is not counted; the seven are
  // destination, two coordinates, the unused zero, ink, parameter and flags.
  EXPECT_EQ(blit.argCount, 7);
  EXPECT_EQ(blit.args[0], reinterpret_cast<std::uintptr_t>(window_));
  EXPECT_EQ(blit.args[4], 1u);
  EXPECT_EQ(blit.args[5], 64u);
  EXPECT_EQ(blit.args[6], 1u);
  EXPECT_EQ(blit.result, 1);
  std::string line = mmfs2host::Format(blit);
  // The line is searched in two pieces, on either side of the destination argument, whose printed
  // form is left open.
  EXPECT_NE(line.find("BlitSurface #" + std::to_string(blit.surfaceId) + "("), std::string::npos) << line;
  EXPECT_NE(line.find(", 0x0, 0x0, 0x0, 0x1, 0x40, 0x1) -> #" + std::to_string(blit.otherSurfaceId) + " = 1"),
            std::string::npos)
      << line;
  for (std::size_t i = 1; i < journal.size(); ++i) EXPECT_EQ(journal[i].sequence, journal[i - 1].sequence + 1);
}

TEST_F(SurfaceTest, AFullJournalDropsItsOldestEntries) {
  ASSERT_EQ(Mmfs2Host_JournalSetCapacity(3), 1);
  // Five lookups with ids 10 to 14 go into three places. Ids 10 and 11 are dropped, so 12 is the
  // oldest left and the drop counter reads 2.
  for (int id = 10; id < 15; ++id) LookUpWindowSurface(static_cast<std::uintptr_t>(id), 0);
  std::vector<Mmfs2JournalEntry> journal = mmfs2host::Journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].args[0], 12u);
  EXPECT_EQ(journal[2].args[0], 14u);
  EXPECT_EQ(mmfs2host::Stats().journalDropped, 2);
  Mmfs2Host_JournalSetCapacity(16384);
}

TEST_F(SurfaceTest, OperationsFailOnRequest) {
  // The request covers one call: the first lookup uses it up and the second works normally.
  Mmfs2Host_FailNext(kMmfs2LookUpWindowSurface, 1);
  EXPECT_EQ(LookUpWindowSurface(kWindow, 0), nullptr);
  EXPECT_EQ(LookUpWindowSurface(kWindow, 0), window_);

  Mmfs2Host_FailNext(kMmfs2CreateSurfaceFromPrototype, 1);
  // Only the creation step fails; the object was constructed before it, so its destructor still
  // has something valid to end.
  RenderSurface refused(4, 4);
  EXPECT_FALSE(refused.created());
  EXPECT_EQ(mmfs2host::Stats().renderTargets, 0);
  RenderSurface accepted(4, 4);
  EXPECT_TRUE(accepted.created());

  Mmfs2Host_FailNext(kMmfs2BlitSurface, 2);
  // A new request replaces the pending one for the same operation, so zero removes the two
  // failures asked for just above.
  Mmfs2Host_FailNext(kMmfs2BlitSurface, 0);
  EXPECT_EQ(Surface_Blit(accepted.get(), window_, 0, 0, 0, 0, 0, 0), 1) << "0 cancels";
}

TEST_F(SurfaceTest, PixelsAreSavedAsPng) {
  RenderSurface surface(5, 3);
  // The four bytes all differ, so swapped channels would show. Read as ARGB they are alpha 0x80,
  // red 0x10, green 0x20, blue 0x30, which the file must give back as 10, 20, 30, 80 in RGBA
  // order, with the colours not scaled by alpha.
  ASSERT_EQ(Surface_BeginRendering(surface.get(), 1, 0x80102030u), 1);
  Surface_EndRendering(surface.get());
  wchar_t directory[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  // GetTempPathW returns a path that ends in a backslash, so the file name can be appended
  // directly.
  std::wstring path = std::wstring(directory) + L"mmfs2_surface_test.png";
  ASSERT_EQ(Mmfs2Host_SaveSurfacePng(surface.get(), path.c_str()), 1) << Mmfs2Host_LastError();

  FILE* file = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(file, nullptr);
  int width = 0, height = 0, components = 0;
  // The final 4 asks for RGBA whatever the file contains. The returned buffer belongs to the
  // caller and is released with stbi_image_free.
  unsigned char* rgba = stbi_load_from_file(file, &width, &height, &components, 4);
  fclose(file);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(rgba[0], 0x10);
  EXPECT_EQ(rgba[1], 0x20);
  EXPECT_EQ(rgba[2], 0x30);
  EXPECT_EQ(rgba[3], 0x80);
  stbi_image_free(rgba);
  DeleteFileW(path.c_str());

  EXPECT_EQ(Mmfs2Host_SaveSurfacePng(nullptr, path.c_str()), 0);
  EXPECT_EQ(Mmfs2Host_SaveSurfacePng(surface.get(), L"Z:\\no\\such\\folder\\x.png"), 0);
  EXPECT_STRNE(Mmfs2Host_LastError(), "");
}

TEST_F(SurfaceTest, DestroyingAWindowDropsItsSurfaceAndRegistrations) {
  ASSERT_EQ(Mmfs2Host_CreateWindowSurface(2, 16, 16, 5, 32), 1);
  void* second = LookUpWindowSurface(2, 0);
  // The registration is left in place on purpose: destroying its window must remove it without a
  // separate call.
  ASSERT_EQ(Surface_AddDeviceLostHandler(second, IgnoreLoss, 1), 1);
  EXPECT_EQ(mmfs2host::Stats().handlers, 1);
  EXPECT_EQ(Mmfs2Host_DestroyWindowSurface(2), 1);
  EXPECT_EQ(LookUpWindowSurface(2, 0), nullptr);
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);
  EXPECT_EQ(Mmfs2Host_DestroyWindowSurface(2), 0);
  // The fixture's own window is untouched, and the refused second destroy did not count down
  // again.
  EXPECT_EQ(mmfs2host::Stats().windows, 1);
}

}  // namespace
