// Drawing: the guard, the window choice, the ink word, and effects showing where
// the camera model puts them, read back from the window surface.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "rt_host.h"

namespace {

using rt::Host;

// Flattens the journal into the operation codes in call order, so comparing the whole vector
// checks the order of the calls and that no other call came between them. The journal keeps
// growing, so callers clear it right before the call they study.
std::vector<int> Operations() {
  std::vector<int> ops;
  for (const Mmfs2JournalEntry& e : mmfs2host::Journal()) ops.push_back(e.operation);
  return ops;
}

// gtest builds a new fixture for each test, so the effect file is written again before a test body
// runs and before its Host exists.
class Drawing : public ::testing::Test {
 protected:
  std::wstring file_ = rt::WriteSpriteEffect("square", {});  // 20 x 20 pixels, white
};

// Creating an object already makes journal entries, so the journal is cleared after Create. What
// must stay empty is the whole list: without an update, Display does not even look up the window
// surface.
TEST_F(Drawing, NothingIsDrawnBeforeTheFirstUpdate) {
  Host host;
  void* rd = host.Create();
  Mmfs2Host_JournalClear();
  host.Display(rd);
  EXPECT_TRUE(Operations().empty());
}

// The window surface is looked up before rendering begins, and the blit comes after rendering has
// ended. The object is updated but plays nothing, so these four calls are what a display costs
// even with no effect on it.
TEST_F(Drawing, AnObjectRendersIntoItsSurfaceThenBlitsIt) {
  Host host;
  void* rd = host.Create();
  host.Handle(rd);
  Mmfs2Host_JournalClear();
  host.Display(rd);
  EXPECT_EQ(Operations(), (std::vector<int>{kMmfs2LookUpWindowSurface, kMmfs2BeginSurfaceRendering,
                                            kMmfs2EndSurfaceRendering, kMmfs2BlitSurface}));
  const auto begin = mmfs2host::Journal(kMmfs2BeginSurfaceRendering);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].surface, reinterpret_cast<std::uintptr_t>(Host::SurfaceOf(rd)));
  EXPECT_EQ(begin[0].args[0], 1u);
  EXPECT_EQ(begin[0].args[1], 0xFF000000u);
}

// One setting of the enclosing window and the id of the window whose surface must receive the
// blit.
struct WindowCase {
  bool linked;
  std::uint32_t options;
  std::uintptr_t window;
};

// The enclosing window is chosen only when the link exists and bit 0x4000000 is set. 0xFBFFFFFF is
// that bit's complement, so with a link and all the other bits set the blit still goes to the
// object's own window.
TEST_F(Drawing, TheBlitGoesToTheEnclosingWindowOnlyWithLinkAndBit) {
  const WindowCase cases[] = {
      {false, 0, rt::kWindowId},
      {true, 0, rt::kWindowId},
      {false, 0x4000000, rt::kWindowId},
      {true, 0x4000000, rt::kEnclosingWindowId},
      {true, 0xFBFFFFFF, rt::kWindowId},  // every other bit
      {true, 0xFFFFFFFF, rt::kEnclosingWindowId},
  };
  Host host;
  void* rd = host.Create();
  host.Handle(rd);
  for (const WindowCase& c : cases) {
    // One object serves all the cases, so each case sets link and options together and nothing
    // carries over from the one before. The journal is cleared afterwards, which leaves exactly
    // this case's blit in it.
    host.SetEnclosing(c.linked, c.options);
    Mmfs2Host_JournalClear();
    host.Display(rd);
    const auto blits = mmfs2host::Journal(kMmfs2BlitSurface);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].args[0], reinterpret_cast<std::uintptr_t>(host.WindowSurface(c.window)))
        << c.linked << " " << std::hex << c.options;
  }
}

// An ink word and its parameter as the object holds them, then the operation and flags the blit
// must receive.
struct InkCase {
  std::uint32_t word, parameter;
  std::uint32_t operation, flags;
};

// The low 16 bits of the word are the operation and bit 0x20000000 becomes flag 1; the other bits
// are ignored. 0x20000003 gives operation 3 and flag 1, while 0xDFFFFFFF, which lacks just that
// bit, gives 0xFFFF and 0. The parameter goes through unchanged, even 0xFFFFFFFF.
TEST_F(Drawing, TheInkWordGivesTheOperationAndTheBlitFlag) {
  const InkCase cases[] = {
      {0x20000003, 77, 3, 1},       {0x00010003, 5, 3, 0},          {0x00000000, 0, 0, 0},
      {0xDFFFFFFF, 128, 0xFFFF, 0}, {0xFFFF0002, 0xFFFFFFFF, 2, 1},
  };
  Host host;
  void* rd = host.Create();
  host.Handle(rd);
  for (const InkCase& c : cases) {
    host.SetInk(rd, c.word, c.parameter);
    Mmfs2Host_JournalClear();
    host.Display(rd);
    const auto blits = mmfs2host::Journal(kMmfs2BlitSurface);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].surface, reinterpret_cast<std::uintptr_t>(Host::SurfaceOf(rd)));
    EXPECT_EQ(blits[0].args[1], 0u);
    EXPECT_EQ(blits[0].args[2], 0u);
    EXPECT_EQ(blits[0].args[3], 0u) << "blit mode";
    EXPECT_EQ(blits[0].args[4], c.operation) << std::hex << c.word;
    EXPECT_EQ(blits[0].args[5], c.parameter) << std::hex << c.word;
    EXPECT_EQ(blits[0].args[6], c.flags) << std::hex << c.word;
  }
}

// The failed lookup is still journaled, so it heads the expected list. The object renders into its
// own surface all the same, and the blit is left out because it has no destination.
TEST_F(Drawing, NoWindowSurfaceAtDisplaySkipsOnlyTheBlit) {
  Host host;
  void* rd = host.Create();
  host.Handle(rd);
  Mmfs2Host_JournalClear();
  Mmfs2Host_FailNext(kMmfs2LookUpWindowSurface, 1);
  host.Display(rd);
  EXPECT_EQ(Operations(),
            (std::vector<int>{kMmfs2LookUpWindowSurface, kMmfs2BeginSurfaceRendering, kMmfs2EndSurfaceRendering}));
}

// No scroll is set, so the place given to Play is also the window pixel. The one pixel of
// tolerance covers how the square's edges fall on the pixel grid.
TEST_F(Drawing, AnEffectStartedAtTheMiddleShowsThereAsATwentyPixelSquare) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 0, file_);
  host.Play(rd, 0, 320, 240);
  host.Frame();
  const rt::Box box = rt::LitBox(host.WindowPixels());
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR(box.centerX(), 320.0f, 1.0f);
  EXPECT_NEAR(box.centerY(), 240.0f, 1.0f);
  EXPECT_NEAR(box.width(), 20, 1);
  EXPECT_NEAR(box.height(), 20, 1);
}

// A layer coefficient, a scroll position and the place where the effect is played, with the window
// pixel expected for its centre.
struct PlacementCase {
  float coefficient;
  int scrollX, scrollY, x, y;
  float pixelX, pixelY;  // window pixel of the effect's centre; NAN: off the window
};

// The shift is not simply scroll times coefficient. In these cases the scroll counts 0, 1, 1 and 4
// times for coefficients 0, 0.5, 1 and 2: at 0.5 a scroll of 100 moves x from 320 to 220, at 2 it
// moves it to 320 - 400 = -80.
TEST_F(Drawing, EffectsShowWhereTheCameraModelPutsThem) {
  const PlacementCase cases[] = {
      {1.0f, 100, 50, 320, 240, 220, 190}, {0.5f, 100, 50, 320, 240, 220, 190}, {0.0f, 100, 50, 320, 240, 320, 240},
      {2.0f, 100, 50, 320, 240, NAN, NAN},  // (-80, 40): left of the window
      {2.0f, 100, 50, 400, 240, 0, 40},    {1.0f, 0, 0, 100, 50, 100, 50},      {1.0f, -60, 30, 500, 400, 560, 370},
  };
  Host host;
  for (const PlacementCase& c : cases) {
    host.SetLayer(2, c.coefficient, c.coefficient);
    host.SetScroll(c.scrollX, c.scrollY);
    void* rd = host.Create(5000, 2);
    host.Load(rd, 0, file_);
    host.Play(rd, 0, c.x, c.y);
    host.Frame();
    const rt::Box box = rt::LitBox(host.WindowPixels());
    host.Destroy(rd);  // each case in a generation of its own
    // NAN compares unequal to everything, itself included, so the off-window case needs isnan and
    // has to be sorted out before the numeric comparisons below.
    if (std::isnan(c.pixelX)) {
      EXPECT_TRUE(box.empty()) << c.coefficient << " at " << box.centerX() << "," << box.centerY();
      continue;
    }
    ASSERT_FALSE(box.empty()) << c.coefficient;
    // The square would cover columns -10 to 9, and the window keeps 0 to 9. The lit box is then
    // centred near 4.5, not 0, so its edges are checked instead of centerX. A new case with pixelX
    // 0 also takes this branch.
    if (c.pixelX == 0) {  // half of it is off the window's left edge
      EXPECT_NEAR(box.left, 0, 1);
      EXPECT_NEAR(box.right, 9, 1);
      EXPECT_NEAR(box.centerY(), c.pixelY, 1.0f);
      continue;
    }
    EXPECT_NEAR(box.centerX(), c.pixelX, 1.0f) << c.coefficient << " (" << c.x << "," << c.y << ")";
    EXPECT_NEAR(box.centerY(), c.pixelY, 1.0f) << c.coefficient << " (" << c.x << "," << c.y << ")";
  }
}

// Both effects are played at the same place, so the difference in pixels comes from the layers
// alone: coefficient 1 shifts red by the scroll to (220, 190), coefficient 0 leaves green at (320,
// 240).
TEST_F(Drawing, TwoObjectsOnTwoLayersDrawEachWithItsOwnCamera) {
  const std::wstring red = rt::WriteSpriteEffect("red", {1.0f, 100000.0f, 0.0f, 255, 0, 0});
  const std::wstring green = rt::WriteSpriteEffect("green", {1.0f, 100000.0f, 0.0f, 0, 255, 0});
  Host host;
  host.SetLayer(1, 1.0f, 1.0f);
  host.SetLayer(2, 0.0f, 0.0f);
  host.SetScroll(100, 50);
  void* scrolling = host.Create(5000, 1);
  void* fixed = host.Create(5000, 2);
  host.Load(scrolling, 0, red);
  // Slot 1 is loaded through one object and played by the other: the slots are shared by the
  // objects, not owned by the one that loads them.
  host.Load(scrolling, 1, green);
  host.Play(scrolling, 0, 320, 240);
  host.Play(fixed, 1, 320, 240);
  host.Frame();
  const mmfs2host::Pixels pixels = host.WindowPixels();
  // LitBox gives one box for the whole picture, so each colour is measured on a copy of its own
  // with the other channels masked away.
  mmfs2host::Pixels redOnly = pixels, greenOnly = pixels;
  for (auto& p : redOnly.data) p &= 0xFFFF0000u;
  for (auto& p : greenOnly.data) p &= 0xFF00FF00u;
  const rt::Box r = rt::LitBox(redOnly), g = rt::LitBox(greenOnly);
  ASSERT_FALSE(r.empty());
  ASSERT_FALSE(g.empty());
  EXPECT_NEAR(r.centerX(), 220.0f, 1.0f);
  EXPECT_NEAR(r.centerY(), 190.0f, 1.0f);
  EXPECT_NEAR(g.centerX(), 320.0f, 1.0f);
  EXPECT_NEAR(g.centerY(), 240.0f, 1.0f);
}

// Once the address space is full a vertex buffer's Lock can succeed with no
// pointer: that batch is dropped with a journal line, and the frame goes on.
TEST_F(Drawing, ALockThatGivesNoPointerDropsItsBatchAndTheNextFrameDraws) {
  // Three frames are compared: one that draws, one whose lock gives no pointer, and one that draws
  // again. The first proves that the effect lights the centre pixel, without which a dark second
  // frame would mean nothing.
  const std::wstring white = rt::WriteSpriteEffect("nolock", {});
  Host host;
  void* rd = host.Create();
  host.Load(rd, 0, white);
  host.Play(rd, 0, 320, 240);
  host.Frame();
  ASSERT_EQ(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0xFFFFFFu);
  // Cleared here so that the count of dropped batches covers the failing frame alone.
  rt::ClearEffectJournal();
  // The count of 1 is used up by the next frame's lock, which is why the third frame draws with
  // nothing to undo.
  ASSERT_EQ(Mmfs2Host_NullNextVertexBufferLocks(1), 1) << Mmfs2Host_LastError();
  host.Frame();
  EXPECT_EQ(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0u) << "the batch was dropped";
  const auto dropped = rt::EffectJournal("Renderer::Flush dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].find("reason=lock gave no pointer"), std::string::npos) << dropped[0];
  host.Frame();
  EXPECT_EQ(host.WindowPixels().At(320, 240) & 0xFFFFFFu, 0xFFFFFFu) << "the next lock gives a pointer";
}

// A direction of any magnitude goes the way its unit vector points: squared, its
// components overflow or underflow a float, yet the sprite moves as [0, 1, 0] or
// [-1, 0, 0] moves it.
TEST_F(Drawing, DirectionsTooLongOrTooShortToSquareMoveAsTheirUnitVector) {
  // 1e20 squared is 1e40, above the largest float (about 3.4e38), and 1e-30 squared is 1e-60,
  // which rounds to 0, so a plain length would be infinite or zero. In the last case even the sum
  // of the components overflows. Its unit entry, {1, 1, 0}, is 1.41 long and is itself normalised
  // by the runtime, so it stands for the same diagonal.
  const struct {
    const char* name;
    float vector[3];
    float unit[3];
  } cases[] = {
      {"[0, 1e20, 0]", {0, 1e20f, 0}, {0, 1, 0}},
      {"[0, 1e-30, 0]", {0, 1e-30f, 0}, {0, 1, 0}},
      {"[-1e30, 1, 0]", {-1e30f, 1, 0}, {-1, 0, 0}},
      {"[3e38, 3e38, 0]", {3e38f, 3e38f, 0}, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // seen[0] comes from the extreme vector and seen[1] from the plain one, which is the
    // reference.
    rt::Box seen[2];
    for (int k = 0; k < 2; ++k) {
      rt::SpriteEffect effect;
      const float* vector = k == 0 ? c.vector : c.unit;
      for (int i = 0; i < 3; ++i) effect.direction[i] = vector[i];
      effect.directionSpeed = 0.2f;  // 4 px a frame
      // The names carry the run and the index of the case, such as direction1_2, so no two effects
      // of this test share a file.
      const std::wstring file = rt::WriteSpriteEffect(
          std::string("direction") + std::to_string(k) + "_" + std::to_string(&c - cases), effect);
      Host host;
      void* rd = host.Create();
      host.Load(rd, 0, file);
      host.Play(rd, 0, 320, 240);
      host.Frames(10);
      seen[k] = rt::LitBox(host.WindowPixels());
    }
    // The reference is checked first: if it shows nothing, the fault is not in the extreme vector.
    // An empty box also has no centre worth comparing.
    ASSERT_FALSE(seen[1].empty());
    ASSERT_FALSE(seen[0].empty()) << "nothing shows (NaN velocities?)";
    // Ten frames at 4 pixels are about 40 pixels of travel. Asking for more than 20 rules out a
    // pass in which both sprites merely stand still at the start.
    EXPECT_GT(std::fabs(seen[1].centerX() - 320.0f) + std::fabs(seen[1].centerY() - 240.0f), 20.0f) << "it moved";
    EXPECT_NEAR(seen[0].centerX(), seen[1].centerX(), 1.0f);
    EXPECT_NEAR(seen[0].centerY(), seen[1].centerY(), 1.0f);
  }
}

// A device of hardware vertex processing draws sprites from one record each (its
// journal line says so), one of software vertex processing draws them as quads:
// the same frames, byte for byte, for sprites of every kind seen through a
// scrolled layer's camera.
TEST_F(Drawing, SpritesFromRecordsShowTheFramesOfSpritesAsQuads) {
  const std::wstring file = rt::WriteEveryKindOfSprite("every_sprite");
  const struct {
    int processing;
    const char* sprites;
  } devices[] = {{kMmfs2VertexProcessingHardware, "sprites=records"},
                 {kMmfs2VertexProcessingSoftware, "sprites=quads"}};
  // Declared outside the loop because the pictures must outlive the Host they were read from.
  std::vector<mmfs2host::Pixels> frames[2];
  for (int k = 0; k < 2; ++k) {
    // Chosen before the Host and its object exist, since the renderer reports its way of drawing
    // sprites in the line it journals at creation.
    ASSERT_EQ(Mmfs2Host_SetVertexProcessing(devices[k].processing), 1);
    Host host;
    host.SetLayer(2, 1.0f, 1.0f);
    host.SetScroll(37, -11);
    void* rd = host.Create(20000, 2);
    host.Load(rd, 0, file);
    host.Play(rd, 0, 320, 240);
    for (int frame = 1; frame <= 60; ++frame) {
      host.Frame();
      // Keeps frames 15, 30, 45 and 60, so sprites are compared at several ages and not just at
      // one moment.
      if (frame % 15 == 0) frames[k].push_back(host.WindowPixels());
    }
    const std::vector<std::string> created = rt::EffectJournal("Renderer::Create @");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].find(devices[k].sprites), std::string::npos) << created[0];
  }
  // The setting is made outside the Host and outlasts it, so it is put back to automatic for the
  // tests that follow.
  Mmfs2Host_SetVertexProcessing(kMmfs2VertexProcessingAuto);
  ASSERT_EQ(frames[0].size(), frames[1].size());
  for (std::size_t f = 0; f < frames[0].size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(15 * (f + 1)));
    // Two blank pictures would also be equal, so a minimum of lit pixels is required before the
    // comparison counts.
    ASSERT_GT(rt::LitBox(frames[0][f], 16).count, 2000) << "the sprites are there";
    ASSERT_EQ(frames[0][f].data.size(), frames[1][f].data.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames[0][f].data.size(); ++i)
      differing += frames[0][f].data[i] != frames[1][f].data[i];
    EXPECT_EQ(differing, 0u) << "pixels that differ";
  }
}

// What the host had set on the device for its own drawing is there again after
// DisplayRunObject, instanced sprites drawn between: both streams with their
// offsets, strides and frequencies, the layout, the shaders and their constants.
// The surface library's blit at the end is the host's own (and wine's state block
// of everything it keeps around it gives the streams back at offset 0): refused
// here, so that what is read back is what the extension left.
TEST_F(Drawing, TheHostsStreamsShadersAndConstantsAreGivenBackAfterDisplay) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 0, rt::WriteEveryKindOfSprite("every_sprite"));
  host.Play(rd, 0, 320, 240);
  // Frames are run first so that the renderer exists and sprites are alive by the time the host's
  // state is set.
  host.Frames(3);
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  ASSERT_NE(device, nullptr);
  // Drawing from records is what uses instancing and so disturbs the stream frequencies. With
  // quads the test would pass without checking that they are restored.
  ASSERT_NE(rt::EffectJournal("Renderer::Create @")[0].find("sprites=records"), std::string::npos);
  IDirect3DVertexBuffer9 *first = nullptr, *second = nullptr;
  IDirect3DVertexDeclaration9* layout = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  // The layout reads from both streams, matching the two buffers bound below.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  // These shaders just have to be accepted by the device and bound. The test draws nothing with
  // them and compares their pointers.
  const DWORD vs11[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
  const DWORD ps11[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
  // The buffers are never filled, because the test looks at the bindings and not at their
  // contents.
  ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &second, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &layout), D3D_OK);
  ASSERT_EQ(device->CreateVertexShader(vs11, &vertexShader), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(ps11, &pixelShader), D3D_OK);
  constexpr int kConstants = 72;
  float constants[kConstants * 4];
  // 72 registers of four floats hold 288 different values, from -7 to 136.5 in steps of 0.5, so a
  // register that is lost, shifted or swapped shows up. Halves are exact in a float, which suits
  // the bytewise comparison later.
  for (int i = 0; i < kConstants * 4; ++i) constants[i] = 0.5f * static_cast<float>(i) - 7.0f;

  // The update is done before the host's state is set, so that Display alone stands between
  // setting and reading it.
  host.Handle(rd);
  // Offset and stride are nonzero and differ between the two streams, so a value reset to 0 or
  // taken from the other stream is noticed.
  device->SetStreamSource(0, first, 16, 32);
  device->SetStreamSource(1, second, 8, 16);
  // Stream 0 is repeated for three instances and stream 1 advances once per instance. Both differ
  // from the default frequency of 1, so a restore that merely resets them fails.
  device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3u);
  device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
  device->SetVertexDeclaration(layout);
  device->SetVertexShader(vertexShader);
  device->SetPixelShader(pixelShader);
  device->SetVertexShaderConstantF(0, constants, kConstants);
  Mmfs2Host_FailNext(kMmfs2BlitSurface, 1);
  host.Display(rd);
  ASSERT_TRUE(mmfs2host::Journal(kMmfs2BeginSurfaceRendering).size() >= 1u) << "the extension drew";

  for (UINT stream = 0; stream < 2; ++stream) {
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0, frequency = 0;
    // The device adds a reference to the buffer it returns, which is why it is released at the end
    // of the loop body.
    device->GetStreamSource(stream, &bound, &offset, &stride);
    device->GetStreamSourceFreq(stream, &frequency);
    EXPECT_EQ(bound, stream == 0 ? first : second) << "stream " << stream;
    EXPECT_EQ(offset, stream == 0 ? 16u : 8u) << "stream " << stream;
    EXPECT_EQ(stride, stream == 0 ? 32u : 16u) << "stream " << stream;
    EXPECT_EQ(frequency, stream == 0 ? (D3DSTREAMSOURCE_INDEXEDDATA | 3u) : (D3DSTREAMSOURCE_INSTANCEDATA | 1u))
        << "stream " << stream;
    if (bound) bound->Release();
  }
  IDirect3DVertexDeclaration9* boundLayout = nullptr;
  IDirect3DVertexShader9* boundVertexShader = nullptr;
  IDirect3DPixelShader9* boundPixelShader = nullptr;
  // These getters add a reference too. The loop after the comparisons gives it back and leaves the
  // test's own references alone.
  device->GetVertexDeclaration(&boundLayout);
  device->GetVertexShader(&boundVertexShader);
  device->GetPixelShader(&boundPixelShader);
  EXPECT_EQ(boundLayout, layout);
  EXPECT_EQ(boundVertexShader, vertexShader);
  EXPECT_EQ(boundPixelShader, pixelShader);
  // Starts at zero while the first expected value is -7, so a read that fills nothing cannot pass
  // for a match.
  float after[kConstants * 4] = {};
  device->GetVertexShaderConstantF(0, after, kConstants);
  EXPECT_EQ(std::memcmp(after, constants, sizeof after), 0) << "the vertex shader's constants";
  for (IUnknown* bound : std::initializer_list<IUnknown*>{boundLayout, boundVertexShader, boundPixelShader})
    if (bound) bound->Release();

  // Unbound before they go.
  device->SetStreamSourceFreq(0, 1);
  // A frequency of 1 is the ordinary, non-instanced state. Left as they were, the instancing
  // settings would apply to whatever is drawn next on this device.
  device->SetStreamSourceFreq(1, 1);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetStreamSource(1, nullptr, 0, 0);
  device->SetVertexDeclaration(nullptr);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  // Drops the references from the Create calls. With the bindings cleared above, the device no
  // longer holds these objects as current state.
  for (IUnknown* own : std::initializer_list<IUnknown*>{first, second, layout, vertexShader, pixelShader})
    own->Release();
}

}  // namespace
