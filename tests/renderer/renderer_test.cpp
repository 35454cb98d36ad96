// Drawing of the Direct3D 9 backend, checked by pixels.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include <algorithm>
#include <vector>

#include "dx9/renderer_dx9.h"
#include "instance_batches.h"
#include "renderer_fixture.h"

namespace renderer_test {
namespace {

using Effekseer::AlphaBlend;
using Effekseer::NodeInstance;
using Effekseer::NodeRenderParameter;
using Effekseer::RenderKind;

// White leaves a texture's colours as they are when multiplied in, so tests that do not care about
// colour can leave it out.
const Effekseer::Color kWhite = MakeColor(255, 255, 255);

NodeInstance Instance(const Effekseer::Matrix44& transform, Effekseer::Color color = kWhite) {
  NodeInstance instance;
  instance.transform = transform;
  instance.color = color;
  return instance;
}

// Fields not set here keep the defaults of NodeRenderParameter. The texture is a plain pointer, so
// the caller's own reference has to last until the drawing is done.
NodeRenderParameter Parameter(RenderKind kind, AlphaBlend blend = AlphaBlend::Blend,
                              Effekseer::Texture* texture = nullptr) {
  NodeRenderParameter parameter;
  parameter.kind = kind;
  parameter.blend = blend;
  parameter.texture = texture;
  return parameter;
}

// The derived class only gives the suite its name. The instantiation below runs each test twice,
// once per kind of vertex processing, with the kind as the last part of the test's name.
class RendererTest : public RendererFixture {};
INSTANTIATE_TEST_SUITE_P(Devices, RendererTest, testing::Values(VertexProcessing::Hardware, VertexProcessing::Software),
                         VertexProcessingName);

// One call of the device answers `refusal` for as long as this lives: the device's
// own table of methods, copied with that slot replaced (IDirect3DDevice9 has 119).
HRESULT refusal = S_OK;
HRESULT __stdcall RefuseCreate(IDirect3DDevice9*, UINT, DWORD, DWORD, D3DPOOL, void**, HANDLE*) { return refusal; }
HRESULT __stdcall RefuseBegin(IDirect3DDevice9*) { return refusal; }

// A virtual method's slot in the table: GCC's pointer to one holds 1 + its byte offset.
template <class Method>
std::size_t SlotOf(Method method) {
  std::uintptr_t raw;
  std::memcpy(&raw, &method, sizeof raw);
  return (raw & 1) == 1 ? (raw - 1) / sizeof(void*) : SIZE_MAX;
}

class RefusedCall {
 public:
  RefusedCall(IDirect3DDevice9* device, std::size_t slot, void* replacement) : device_(device) {
    original_ = *reinterpret_cast<void***>(device_);
    std::copy(original_, original_ + kSlots, table_);
    if (slot < kSlots) table_[slot] = replacement;
    *reinterpret_cast<void***>(device_) = table_;
  }
  ~RefusedCall() { *reinterpret_cast<void***>(device_) = original_; }

 private:
  static constexpr std::size_t kSlots = 119;
  IDirect3DDevice9* device_;
  void** original_;
  void* table_[kSlots];
};

std::vector<std::string> journal;
void KeepLine(const char* line) { journal.push_back(line); }

EffekseerRendererDX9::RendererImpl& Impl(const EffekseerRendererDX9::RendererRef& renderer) {
  return *static_cast<EffekseerRendererDX9::RendererImpl*>(renderer.Get());
}

// The squares of buffer that hold `sprites` sprites: two records a square where
// the renderer instances them.
int32_t SquaresFor(const EffekseerRendererDX9::RendererRef& renderer, int32_t sprites) {
  return Impl(renderer).CanInstance() ? (sprites + 1) / 2 : sprites;
}

// ---------------------------------------------------------------------------
// Creation and the device's reference count

TEST_P(RendererTest, CreateRefusesANullDevice) {
  EXPECT_EQ(EffekseerRendererDX9::Renderer::Create(nullptr, 100), nullptr);
}

// A device call that fails while the renderer is made is named in the journal with
// what the device answered, and the device is left as it was.
TEST_P(RendererTest, CreateSaysWhichDeviceCallFailedAndItsAnswer) {
  const struct {
    std::size_t slot;
    void* replacement;
    HRESULT answer;
    const char* said;
  } cases[] = {
      {SlotOf(&IDirect3DDevice9::CreateVertexBuffer), reinterpret_cast<void*>(&RefuseCreate), E_OUTOFMEMORY,
       "call=IDirect3DDevice9::CreateVertexBuffer hr=0x8007000e (E_OUTOFMEMORY)"},
      {SlotOf(&IDirect3DDevice9::CreateIndexBuffer), reinterpret_cast<void*>(&RefuseCreate), D3DERR_OUTOFVIDEOMEMORY,
       "call=IDirect3DDevice9::CreateIndexBuffer hr=0x8876017c (D3DERR_OUTOFVIDEOMEMORY)"},
      {SlotOf(&IDirect3DDevice9::BeginStateBlock), reinterpret_cast<void*>(&RefuseBegin), D3DERR_INVALIDCALL,
       "call=IDirect3DDevice9::BeginStateBlock hr=0x8876086c (D3DERR_INVALIDCALL)"},
  };
  const ULONG before = DeviceRefCount();
  Effekseer::SetJournalSink(&KeepLine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    journal.clear();
    refusal = c.answer;
    {
      const RefusedCall refused(device_, c.slot, c.replacement);
      EXPECT_EQ(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr);
    }
    EXPECT_EQ(DeviceRefCount(), before);
    std::vector<std::string> creates;
    for (const std::string& line : journal)
      if (line.rfind("Renderer::Create ", 0) == 0) creates.push_back(line);
    EXPECT_EQ(creates,
              std::vector<std::string>{std::string("Renderer::Create failed reason=device objects ") + c.said});
  }
  Effekseer::SetJournalSink(nullptr);
  EXPECT_NE(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr) << "the device is whole again";
}

// An unchanged reference count shows that the failing path keeps no hold on the device. The second
// creation, with the probe taken away, shows that the probe alone caused the failure.
TEST_P(RendererTest, CreateFailsWhenTheFailureProbeAsks) {
  const ULONG before = DeviceRefCount();
  // The probe is global and answers nonzero just for this one operation name, so other operations
  // go on as usual. TearDown clears it as well, should the test end early.
  Effekseer::SetFailureProbe(
      [](const char* operation) { return std::string(operation) == "Renderer::Create" ? 1 : 0; });
  EXPECT_EQ(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr);
  EXPECT_EQ(DeviceRefCount(), before);
  Effekseer::SetFailureProbe(nullptr);
  EXPECT_NE(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr);
}

TEST_P(RendererTest, SquareCountIsKeptWithinWhatTheBufferCanHold) {
  const struct {
    int32_t asked, kept;
  } cases[] = {{5000, 5000}, {1, 1}, {0, 1}, {-7, 1}, {20000, 20000}, {1000000, 1000000}, {1 << 30, 1 << 20}};
  for (const auto& c : cases) {
    auto renderer = EffekseerRendererDX9::Renderer::Create(device_, c.asked);
    ASSERT_NE(renderer, nullptr) << c.asked;
    EXPECT_EQ(renderer->GetSquareMaxCount(), c.kept) << c.asked;
    // One buffer holds them (it grows for a larger object's nodes).
    EXPECT_EQ(Impl(renderer).BufferSquares(), SquaresFor(renderer, c.kept)) << c.asked;
    EXPECT_EQ(Impl(renderer).BufferCount(), 1) << c.asked;
  }
}

TEST_P(RendererTest, DeviceReferenceCountReturnsToWhereItStarted) {
  // The inner block ends the life of the renderer, loaders, node renderers, texture and mesh
  // before the count is taken again, so a reference left behind by one of them shows as a higher
  // number.
  const ULONG before = DeviceRefCount();
  {
    auto renderer = MakeRenderer(kSquares);
    ASSERT_NE(renderer, nullptr);
    EXPECT_GT(DeviceRefCount(), before);  // the renderer holds its own reference
    auto textures = renderer->CreateTextureLoader();
    auto models = renderer->CreateModelLoader();
    auto sprite = renderer->CreateSpriteRenderer();
    auto ring = renderer->CreateRingRenderer();
    auto model = renderer->CreateModelRenderer();
    auto texture = textures->Load(WriteTempPng("count.png", 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF)).c_str());
    // The smallest model that loads: three vertices and one face, whose indices count from 1. The
    // size passed below leaves out the string's closing zero.
    const char obj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    auto mesh = models->Load(WriteTempFile("count.obj", obj, sizeof obj - 1).c_str());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(mesh, nullptr);
    NodeRenderParameter parameter = Parameter(RenderKind::Sprite, AlphaBlend::Blend, texture.Get());
    parameter.model = mesh.Get();
    // Drawing comes before the count is compared because references may also be taken during a
    // frame, for instance when the device's state is recorded.
    DrawFrame(*renderer, [&] {
      DrawNode(*sprite, parameter, {Instance(Transform(0, 0))});
      DrawNode(*model, parameter, {Instance(Transform(0, 0))});
    });
    // A loss and a reset release and remake device objects, so the comparison at the end covers
    // that path too.
    renderer->OnLostDevice();
    renderer->OnResetDevice();
    // Released in the extension's teardown order: renderer before the rest.
    renderer.Reset();
  }
  EXPECT_EQ(DeviceRefCount(), before);
}

// ---------------------------------------------------------------------------
// Sprites under the extension's camera

TEST_P(RendererTest, SpriteShowsAtTheExpectedPixel) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  // (1, 0.5) is expected at pixel (32 - 20, 24 - 10) = (12, 14), which tells both the mirrored x
  // and the upward y from their opposites.
  const struct { float x, y; } positions[] = {{0, 0}, {1, 0.5f}, {-1, -0.5f}, {0.8f, -0.4f}};
  for (const auto& p : positions) {
    DrawFrame(*renderer_, [&] {
      DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(p.x, p.y), MakeColor(255, 0, 0))});
    });
    const int px = PixelX(p.x), py = PixelY(p.y);
    SCOPED_TRACE(testing::Message() << "sprite at (" << p.x << ", " << p.y << ") expected at pixel (" << px << ", "
                                    << py << ")");
    EXPECT_TRUE(Near(Pixel(px, py), {255, 0, 0})) << Pixel(px, py);
    // A unit square is 20 pixels wide: lit 8 pixels from its centre, not 12.
    EXPECT_FALSE(IsBackground(px + 8, py - 8));
    // The probe steps towards the middle of the picture. From a sprite at pixel 52 a step of +12
    // would reach 64, outside the picture, where IsBackground is false and the check would fail.
    EXPECT_TRUE(IsBackground(px + (px < kWidth / 2 ? 12 : -12), py));
    EXPECT_TRUE(IsBackground(px, py + (py < kHeight / 2 ? 12 : -12)));
    // +x is to the left: the mirrored position stays dark.
    if (p.x != 0) {
      EXPECT_TRUE(IsBackground(PixelX(-p.x), py));
    }
  }
}

TEST_P(RendererTest, SpriteIsSizedByScaleAndTurnedByZRotation) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  // In radians this is 45 degrees, so the case with twice the value turns the square by 90
  // degrees, back onto itself, and its corner region is lit again.
  const float quarterTurn = 0.78539816f;
  // Offsets from the centre in pixels; a unit square reaches 10 pixels, turned
  // by 45 degrees its corners reach 14 along the axes and its sides cut the
  // diagonal at 7.
  const struct {
    float scale, rotation;
    int dx, dy;
    bool lit;
  } cases[] = {
      {1, 0, 8, 8, true},
      {1, 0, 13, 0, false},
      {2, 0, 18, 0, true},
      {2, 0, 0, 18, true},
      {0.5f, 0, 8, 0, false},
      {1, quarterTurn, 13, 0, true},
      {1, quarterTurn, 0, 13, true},
      {1, quarterTurn, 8, 8, false},
      {1, 2 * quarterTurn, 8, 8, true},
  };
  for (const auto& c : cases) {
    DrawFrame(*renderer_, [&] {
      DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0, kDepth, c.scale, c.rotation))});
    });
    // The lit and dark cases bracket the edge. At scale 2 the square reaches 20 pixels, so 18 is
    // lit; at 0.5 it reaches 5, so 8 is dark. Turned by 45 degrees it covers offsets whose dx and
    // dy add up to about 14, which takes in (13, 0) but not (8, 8).
    EXPECT_EQ(!IsBackground(kWidth / 2 + c.dx, kHeight / 2 + c.dy), c.lit)
        << "scale " << c.scale << " rotation " << c.rotation << " offset (" << c.dx << ", " << c.dy << ")";
  }
}

TEST_P(RendererTest, EachBlendKindGivesItsColour) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  // No channel is zero, so the background's share shows in each result. On black, alpha blending
  // and adding would give the same colour and could not be told apart.
  const Rgb background = {100, 150, 200};
  // The alpha is about 0.502. Red under alpha blending is 200 * 0.502 + 100 * 0.498 = 150, and
  // under adding 100 + 100 = 200. Multiplying leaves alpha out: 100 * 200 / 255 = 78.
  const Effekseer::Color source = MakeColor(200, 100, 50, 128);  // alpha 128/255
  const struct {
    AlphaBlend blend;
    const char* name;
    Rgb expected;
  } cases[] = {
      {AlphaBlend::Blend, "alpha blend", {150, 125, 125}},  // s*a + d*(1-a)
      {AlphaBlend::Add, "additive", {200, 200, 225}},       // d + s*a
      {AlphaBlend::Sub, "subtractive", {0, 100, 175}},      // d - s*a, clamped at 0
      {AlphaBlend::Mul, "multiplicative", {78, 59, 39}},    // d * s
  };
  for (const auto& c : cases) {
    DrawFrame(
        *renderer_,
        [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite, c.blend), {Instance(Transform(0, 0), source)}); },
        background);
    // The tolerance of Near takes up the rounding of the 8-bit channels, which may differ between
    // adapters.
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), c.expected))
        << c.name << ": " << Pixel(kWidth / 2, kHeight / 2) << " expected " << c.expected;
    // A corner the sprite does not cover must keep the clear colour under each blend kind.
    EXPECT_TRUE(IsBackground(2, 2)) << c.name;
  }
}

TEST_P(RendererTest, CameraAndProjectionAreTakenAtBeginRendering) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  // The callback runs after the renderer's BeginRendering, so the change made in it must wait for
  // the next frame. The moved camera stays set, and the second DrawFrame below picks it up.
  DrawFrame(*renderer_, [&] {
    Effekseer::Matrix44 moved = renderer_->GetCameraMatrix();
    moved.Values[3][0] = 1.0f;  // one unit to the side, too late for this drawing
    renderer_->SetCameraMatrix(moved);
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))});
  });
  EXPECT_FALSE(IsBackground(kWidth / 2, kHeight / 2));
  DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))}); });
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
  // The camera's x offset of 1 is added after the mirroring, so the sprite moves one unit, 20
  // pixels, to the right and its old place at the centre is empty.
  EXPECT_FALSE(IsBackground(kWidth / 2 + 20, kHeight / 2));
}

TEST_P(RendererTest, SpritesDrawTheSameInBatchesOfAnySize) {
  // Sprites are built four at a time, and one at a time where a batch ends or a
  // sprite of the four is turned out of the plane: every way gives the same pixels.
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  std::vector<NodeInstance> sprites;
  for (int i = 0; i < 11; ++i) {
    // Position, size, angle and colour differ from sprite to sprite, so an element taken from the
    // wrong instance changes the picture. The centres run from -1.3 to 1.3 in x, and neighbours
    // overlap.
    Effekseer::Matrix44 m = Transform(-1.3f + 0.26f * i, 0.5f * std::sin(1.7f * i), kDepth, 0.3f + 0.05f * i, 0.4f * i);
    // Index 5 falls in the second group of four (4 to 7), so that group has one tipped sprite
    // among three flat ones.
    if (i == 5) {  // tipped about x: no longer in the camera's plane
      Effekseer::Matrix44 tip;
      tip.RotationXYZ(0.8f, 0, 0);
      Effekseer::Matrix44::Mul(m, tip, m);
    }
    sprites.push_back(Instance(m, MakeColor(40 + 20 * i, 255 - 20 * i, 100, 128 + 10 * i)));
  }
  const InstanceBatches batches(sprites);
  std::vector<uint32_t> pictures[3];
  // Eleven sprites in batches of 4 split into 4, 4 and 3, which leaves a rest to be built singly.
  // Batches of 1 never fill a group of four, so that picture serves as the reference.
  const int32_t sizes[3] = {Effekseer::kMaxBatchInstances, 4, 1};
  for (int k = 0; k < 3; ++k) {
    // With additive blending a sprite adds to what lies under it instead of hiding it, so a fault
    // in a covered sprite still shows.
    DrawFrame(*renderer_, [&] { batches.Draw(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Add), sizes[k]); });
    // Copied, because the next DrawFrame overwrites pixels_.
    pictures[k] = pixels_;
  }
  // The comparison is exact, without the colour tolerance: the ways of building a sprite must
  // agree to the bit in the finished picture.
  EXPECT_EQ(pictures[0], pictures[2]);
  EXPECT_EQ(pictures[1], pictures[2]);
  // Three empty pictures would be equal too. The count, out of 64 * 48 = 3072 pixels, rules that
  // out.
  int lit = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit += !IsBackground(x, y);
  EXPECT_GT(lit, 300);  // the sprites are there
}

// ---------------------------------------------------------------------------
// Batching

TEST_P(RendererTest, MoreQuadsThanTheBufferHoldsAreAllDrawnInFullBuffers) {
  // Buffers of a few squares: a batch ends only with a full buffer, however the
  // sprites come in: one node, several nodes, batches smaller than the buffer or
  // not dividing it; with one buffer (what it holds is drawn when it is full) and
  // with several taken in turn (all written before the first draw).
  const struct {
    int32_t squares;
    std::vector<int> nodes;
    int32_t batch;
    int drawCalls;
  } cases[] = {
      {4, {10}, Effekseer::kMaxBatchInstances, 3},       // 4 + 4 + 2
      {5, {3, 3, 3}, Effekseer::kMaxBatchInstances, 2},  // 5 + 4
      {4, {10}, 3, 3},
      {6, {4, 4, 4}, 4, 2},
      // More than all the buffers of a small renderer hold (64 of 4 squares): what
      // they hold is drawn, then they are filled again.
      {4, {300}, Effekseer::kMaxBatchInstances, 75},
  };
  for (const auto& c : cases)
    for (int buffers : {1, 64}) {
      renderer_ = MakeRenderer(c.squares);
      ASSERT_TRUE(Impl(renderer_).SetBufferPolicy({SquaresFor(renderer_, c.squares), buffers, true}));
      auto sprite = renderer_->CreateSpriteRenderer();
      std::vector<std::vector<NodeInstance>> nodes;
      int drawn = 0;
      for (int count : c.nodes) {
        nodes.emplace_back();
        for (int i = 0; i < count; ++i, ++drawn)
          nodes.back().push_back(Instance(Transform(-1.35f + 0.3f * (drawn % 10), 0, kDepth, 0.2f)));
      }
      renderer_->ResetDrawCallCount();
      DrawFrame(*renderer_, [&] {
        for (const auto& node : nodes) InstanceBatches(node).Draw(*sprite, Parameter(RenderKind::Sprite), c.batch);
      });
      SCOPED_TRACE(testing::Message() << buffers << " buffers of " << c.squares << " squares, " << c.nodes.size()
                                      << " nodes, batches of " << c.batch);
      for (int i = 0; i < std::min(drawn, 10); ++i)
        EXPECT_FALSE(IsBackground(PixelX(-1.35f + 0.3f * i), kHeight / 2)) << "sprite " << i;
      EXPECT_EQ(renderer_->GetDrawCallCount(), c.drawCalls);
    }
}

TEST_P(RendererTest, OneDrawCallPerBatchOfTextureAndBlend) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  auto loader = renderer_->CreateTextureLoader();
  // Both textures hold the same single white pixel. They are separate objects all the same, and a
  // change from one to the other has to start a new batch.
  auto textureA = loader->Load(WriteTempPng("a.png", 1, 1, {0xFFFFFFFF}).c_str());
  auto textureB = loader->Load(WriteTempPng("b.png", 1, 1, {0xFFFFFFFF}).c_str());
  ASSERT_NE(textureA, nullptr);
  ASSERT_NE(textureB, nullptr);
  struct Node {
    AlphaBlend blend;
    Effekseer::Texture* texture;
    int sprites;
  };
  const AlphaBlend B = AlphaBlend::Blend, A = AlphaBlend::Add;
  // Plain pointers for the table below; textureA and textureB keep the textures alive until the
  // test ends.
  Effekseer::Texture* ta = textureA.Get();
  Effekseer::Texture* tb = textureB.Get();
  const struct {
    std::vector<Node> nodes;
    int drawCalls;
  } cases[] = {
      {{{B, nullptr, 3}}, 1},
      {{{B, nullptr, 2}, {B, nullptr, 5}}, 1},  // same state: one batch
      {{{B, nullptr, 2}, {A, nullptr, 2}}, 2},
      {{{B, nullptr, 1}, {A, nullptr, 1}, {B, nullptr, 1}}, 3},  // order is kept
      {{{B, ta, 2}, {B, ta, 2}, {B, tb, 1}, {B, nullptr, 1}}, 3},
      {{}, 0},
  };
  // Going back to an earlier state does not join the earlier batch: the case with Blend, Add and
  // Blend again needs 3 calls, since merging the outer two would change what is drawn over what. A
  // frame without nodes makes no call.
  for (const auto& c : cases) {
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] {
      for (const Node& node : c.nodes) {
        // The copies lie on top of each other, which does not matter here because only the calls
        // are counted.
        std::vector<NodeInstance> instances(node.sprites, Instance(Transform(0, 0, kDepth, 0.3f)));
        DrawNode(*sprite, Parameter(RenderKind::Sprite, node.blend, node.texture), instances);
      }
    });
    EXPECT_EQ(renderer_->GetDrawCallCount(), c.drawCalls) << "case with " << c.nodes.size() << " nodes";
  }
}

TEST_P(RendererTest, DrawingsAppendToTheBufferAndAreSplitOnlyWhenLargerThanTheRest) {
  // 10 squares a buffer: drawings of 3 follow each other in it; one of 8, which
  // the rest would split, starts it again; one of 12 takes its rest and a second
  // buffer, made for it (two draw calls); the next ones take turns in the two.
  renderer_ = MakeRenderer(10);
  auto* impl = &Impl(renderer_);
  ASSERT_TRUE(impl->SetBufferPolicy({SquaresFor(renderer_, 10), 64, true}));
  auto sprite = renderer_->CreateSpriteRenderer();
  const struct {
    int sprites;
    int drawCalls;
    int buffers;
  } frames[] = {{3, 1, 1}, {3, 1, 1}, {8, 1, 1}, {12, 2, 2}, {9, 1, 2}, {9, 1, 2}, {0, 0, 2}};
  for (const auto& f : frames) {
    std::vector<NodeInstance> instances;
    for (int i = 0; i < f.sprites; ++i)
      instances.push_back(Instance(Transform(-1.35f + 0.3f * (i % 10), 0, kDepth, 0.2f)));
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), instances); });
    SCOPED_TRACE(testing::Message() << f.sprites << " sprites");
    EXPECT_EQ(renderer_->GetDrawCallCount(), f.drawCalls);
    EXPECT_EQ(impl->BufferCount(), f.buffers);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(IsBackground(PixelX(-1.35f + 0.3f * i), kHeight / 2), i >= f.sprites) << "sprite " << i;
  }
}

TEST_P(RendererTest, ASmallRendererDrawsALargerDrawingInOneCall) {
  // The first object's count sizes the renderer; a later object's 300 sprites
  // through a renderer of 8 grow its buffer, and are drawn with one call.
  renderer_ = MakeRenderer(8);
  auto sprite = renderer_->CreateSpriteRenderer();
  std::vector<NodeInstance> instances;
  for (int i = 0; i < 300; ++i) instances.push_back(Instance(Transform(-1.35f + 0.3f * (i % 10), 0, kDepth, 0.2f)));
  for (int frame = 0; frame < 3; ++frame) {
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), instances); });
    EXPECT_EQ(renderer_->GetDrawCallCount(), 1) << "frame " << frame;
    EXPECT_EQ(Impl(renderer_).BufferSquares(), SquaresFor(renderer_, 300));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(IsBackground(PixelX(-1.35f + 0.3f * i), kHeight / 2)) << "sprite " << i;
  }
}

std::vector<std::string> gJournal;
void KeepJournal(const char* line) { gJournal.emplace_back(line); }

TEST_P(RendererTest, ABufferThatCannotBeLockedDropsItsQuadsWithAJournalLineAndTheFrameGoesOn) {
  // Two buffers' worth of sprites, then a second node: the second buffer's lock
  // is refused, so its sprites and the later node's are dropped; the first
  // buffer's are drawn, and the next frame draws everything again.
  renderer_ = MakeRenderer(4);
  ASSERT_TRUE(Impl(renderer_).SetBufferPolicy({SquaresFor(renderer_, 4), 64, true}));
  auto sprite = renderer_->CreateSpriteRenderer();
  std::vector<NodeInstance> row, later;
  for (int i = 0; i < 8; ++i) row.push_back(Instance(Transform(-1.35f + 0.3f * i, 0.5f, kDepth, 0.2f)));
  later.push_back(Instance(Transform(0, -0.5f, kDepth, 0.2f)));
  auto scene = [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite), row);
    DrawNode(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Add), later);
  };
  static int locks;
  locks = 0;
  gJournal.clear();
  Effekseer::SetJournalSink(KeepJournal);
  Effekseer::SetFailureProbe(
      [](const char* operation) { return std::string(operation) == "Renderer::Lock" && ++locks == 2 ? 1 : 0; });
  renderer_->ResetDrawCallCount();
  DrawFrame(*renderer_, scene);
  Effekseer::SetFailureProbe(nullptr);
  Effekseer::SetJournalSink(nullptr);
  EXPECT_EQ(renderer_->GetDrawCallCount(), 1);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(IsBackground(PixelX(-1.35f + 0.3f * i), PixelY(0.5f)), i >= 4) << "sprite " << i;
  EXPECT_TRUE(IsBackground(PixelX(0), PixelY(-0.5f)));
  bool said = false;
  for (const std::string& line : gJournal)
    said = said || (line.rfind("Renderer::Flush dropped quads=", 0) == 0 &&
                    line.find("reason=lock failed") != std::string::npos);
  EXPECT_TRUE(said) << testing::PrintToString(gJournal);

  renderer_->ResetDrawCallCount();
  DrawFrame(*renderer_, scene);
  EXPECT_EQ(renderer_->GetDrawCallCount(), 3);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(IsBackground(PixelX(-1.35f + 0.3f * i), PixelY(0.5f))) << "sprite " << i;
  EXPECT_FALSE(IsBackground(PixelX(0), PixelY(-0.5f)));
}

// ---------------------------------------------------------------------------
// Rings, strips, models

TEST_P(RendererTest, RingIsAnAnnulusInTheTransformPlane) {
  renderer_ = MakeRenderer(8);  // fewer squares than segments: the ring is split
  auto ring = renderer_->CreateRingRenderer();
  NodeRenderParameter parameter = Parameter(RenderKind::Ring);
  // The inner edge lies at half the outer radius. With 32 segments and room for 8 squares, the
  // ring cannot fit into one buffer.
  parameter.ringInnerRatio = 0.5f;
  parameter.ringSegments = 32;
  // Scale 2: outer radius 20 pixels, inner 10.
  DrawFrame(*renderer_, [&] { DrawNode(*ring, parameter, {Instance(Transform(0, 0, kDepth, 2.0f))}); });
  const int cx = kWidth / 2, cy = kHeight / 2;
  EXPECT_TRUE(IsBackground(cx, cy));
  EXPECT_TRUE(IsBackground(cx + 5, cy));
  // The probes along the axes lie midway between the radii 10 and 20, and (10, 10) is about 14
  // from the centre. A gap where the ring is split between buffers could show at one of them.
  for (const auto& d : {std::pair{15, 0}, {-15, 0}, {0, 15}, {0, -15}, {10, 10}}) {
    EXPECT_FALSE(IsBackground(cx + d.first, cy + d.second)) << d.first << ", " << d.second;
  }
  EXPECT_TRUE(IsBackground(cx + 23, cy));
  // This point is within 20 pixels in x and in y but about 22.6 from the centre, so it is dark for
  // a ring and would be lit for a square frame.
  EXPECT_TRUE(IsBackground(cx + 16, cy + 16));
}

TEST_P(RendererTest, RibbonAndTrackAreStripsThroughTheInstancesInOrder) {
  renderer_ = MakeRenderer(kSquares);
  struct Kind {
    const char* name;
    // Held as the base type so that both kinds of renderer fit one table and go through the same
    // checks.
    Effekseer::RefPtr<Effekseer::NodeRenderer> node;
    RenderKind kind;
  };
  const Kind kinds[] = {
      {"ribbon", Effekseer::RefPtr<Effekseer::NodeRenderer>(renderer_->CreateRibbonRenderer()), RenderKind::Ribbon},
      {"track", Effekseer::RefPtr<Effekseer::NodeRenderer>(renderer_->CreateTrackRenderer()), RenderKind::Track}};
  for (const Kind& kind : kinds) {
    NodeRenderParameter parameter = Parameter(kind.kind);
    parameter.stripWidth = 0.5f;  // 10 pixels
    // An L: right to left along y = 0, then up. A ribbon's edge is its
    // instances' x axis, here turned a quarter to stand across the path; a
    // track's edge faces the camera whatever the rotation.
    const float across = 1.5707963f;
    // On screen the level part runs from pixel 52 to pixel 12 at height 24. All four points share
    // one rotation, so a ribbon's edges lie along the upright part and give it no area; the checks
    // for lit pixels therefore stay on the level part.
    const std::vector<NodeInstance> points = {
        Instance(Transform(-1, 0, kDepth, 1, across)), Instance(Transform(0, 0, kDepth, 1, across)),
        Instance(Transform(1, 0, kDepth, 1, across)), Instance(Transform(1, 0.8f, kDepth, 1, across))};
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] { DrawNode(*kind.node, parameter, points); });
    SCOPED_TRACE(kind.name);
    // The strip goes out in a single call, although it has three segments.
    EXPECT_EQ(renderer_->GetDrawCallCount(), 1);
    EXPECT_FALSE(IsBackground(PixelX(-0.5f), PixelY(0)));
    // Half the width is 5 pixels, so 3 below the path is still inside the strip, while the 8 of
    // the next check is outside.
    EXPECT_FALSE(IsBackground(PixelX(0.5f), PixelY(0) + 3));
    EXPECT_TRUE(IsBackground(PixelX(0), PixelY(0) + 8));  // beyond half the width
    EXPECT_TRUE(IsBackground(PixelX(-1.3f), PixelY(0)));  // before the first point
    EXPECT_TRUE(IsBackground(PixelX(0), PixelY(0.8f)));   // no segment closes the L
  }
  // One point is no strip.
  auto ribbon = renderer_->CreateRibbonRenderer();
  renderer_->ResetDrawCallCount();
  // The renderer must accept the node and simply add nothing: neither a call nor a pixel.
  DrawFrame(*renderer_, [&] { DrawNode(*ribbon, Parameter(RenderKind::Ribbon), {Instance(Transform(0, 0))}); });
  EXPECT_EQ(renderer_->GetDrawCallCount(), 0);
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
}

TEST_P(RendererTest, ModelIsDrawnWithTheTransformAndColour) {
  renderer_ = MakeRenderer(kSquares);
  auto loader = renderer_->CreateModelLoader();
  // A unit square in the xy plane, centred on the origin, with a material line
  // that is ignored.
  const char obj[] =
      "mtllib none.mtl\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
  auto model = loader->Load(WriteTempFile("square.obj", obj, sizeof obj - 1).c_str());
  ASSERT_NE(model, nullptr);
  // The four-cornered face becomes two triangles. Corners with the same position, texture
  // coordinate and normal are shared, which gives 4 vertices for the 6 indices.
  EXPECT_EQ(model->GetVertices().size(), 4u);
  EXPECT_EQ(model->GetIndices().size(), 6u);
  auto node = renderer_->CreateModelRenderer();
  NodeRenderParameter parameter = Parameter(RenderKind::Model);
  parameter.model = model.Get();
  renderer_->ResetDrawCallCount();
  DrawFrame(*renderer_, [&] {
    DrawNode(*node, parameter,
             {Instance(Transform(1, 0), MakeColor(0, 255, 0)),
              Instance(Transform(-0.5f, 0, kDepth, 0.5f), MakeColor(0, 0, 255))});
  });
  // Unlike sprites, the two instances of one model take a draw call each.
  EXPECT_EQ(renderer_->GetDrawCallCount(), 2);
  EXPECT_TRUE(Near(Pixel(PixelX(1), PixelY(0)), {0, 255, 0})) << Pixel(PixelX(1), PixelY(0));
  // The first square is centred at pixel 12 and reaches 10 to each side, so 12 away is dark. The
  // second, at half scale, reaches 5 from pixel 42, so 7 away is dark.
  EXPECT_TRUE(IsBackground(PixelX(1) + 12, PixelY(0)));
  EXPECT_TRUE(Near(Pixel(PixelX(-0.5f), PixelY(0)), {0, 0, 255})) << Pixel(PixelX(-0.5f), PixelY(0));
  EXPECT_TRUE(IsBackground(PixelX(-0.5f) + 7, PixelY(0)));
}

// ---------------------------------------------------------------------------
// Loaders

TEST_P(RendererTest, TexturedSpriteShowsTheImage) {
  renderer_ = MakeRenderer(kSquares);
  auto loader = renderer_->CreateTextureLoader();
  // 8 x 8: red, green in the top half, blue, white below (RGBA bytes, little-endian).
  std::vector<uint32_t> image(64);
  // Four different colours make a flip in x, a flip in y and a swap of red and blue each give a
  // different picture.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      image[y * 8 + x] = y < 4 ? (x < 4 ? 0xFF0000FF : 0xFF00FF00) : (x < 4 ? 0xFFFF0000 : 0xFFFFFFFF);
  auto texture = loader->Load(WriteTempPng("quadrants.png", 8, 8, image).c_str());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), 8);
  EXPECT_EQ(texture->GetHeight(), 8);
  auto sprite = renderer_->CreateSpriteRenderer();
  DrawFrame(*renderer_, [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Blend, texture.Get()), {Instance(Transform(0, 0))});
  });
  // The 8 x 8 image covers 20 x 20 pixels, so an offset of 5 is the middle of a quadrant, two
  // texels from the borders where filtering could mix the colours.
  const int cx = kWidth / 2, cy = kHeight / 2;
  // The image reads left to right on screen although effect-space x runs leftwards.
  EXPECT_TRUE(Near(Pixel(cx - 5, cy - 5), {255, 0, 0})) << Pixel(cx - 5, cy - 5);
  EXPECT_TRUE(Near(Pixel(cx + 5, cy - 5), {0, 255, 0})) << Pixel(cx + 5, cy - 5);
  EXPECT_TRUE(Near(Pixel(cx - 5, cy + 5), {0, 0, 255})) << Pixel(cx - 5, cy + 5);
  EXPECT_TRUE(Near(Pixel(cx + 5, cy + 5), {255, 255, 255})) << Pixel(cx + 5, cy + 5);
}

TEST_P(RendererTest, LoadersRefuseMissingAndUnreadableFiles) {
  renderer_ = MakeRenderer(kSquares);
  auto textures = renderer_->CreateTextureLoader();
  auto models = renderer_->CreateModelLoader();
  const char text[] = "not an image\n";
  // The face asks for vertex 3, but there are only two. The loader has to notice this before an
  // index is used to reach a vertex.
  const char outOfRange[] = "v 0 0 0\nv 1 0 0\nf 1 2 3\n";
  // Well-formed vertices without a face leave nothing to draw, which counts as a failed load and
  // not as an empty model.
  const char noFaces[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::u16string missing = u"C:\\no\\such\\folder\\file.png";
  // Failure is reported by a null result alone, whether the path is null, the file cannot be
  // opened, or its contents cannot be used.
  EXPECT_EQ(textures->Load(missing.c_str()), nullptr);
  EXPECT_EQ(textures->Load(nullptr), nullptr);
  // The name ends in .png but the contents are text, so the loader must judge by what it reads.
  EXPECT_EQ(textures->Load(WriteTempFile("text.png", text, sizeof text - 1).c_str()), nullptr);
  EXPECT_EQ(textures->Load(WriteTempFile("empty.png", "", 0).c_str()), nullptr);
  EXPECT_EQ(models->Load(u"C:\\no\\such\\folder\\model.obj"), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("range.obj", outOfRange, sizeof outOfRange - 1).c_str()), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("nofaces.obj", noFaces, sizeof noFaces - 1).c_str()), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("empty.obj", "", 0).c_str()), nullptr);
}

// Paths go through the file interface the loader was given.
TEST_P(RendererTest, LoadersOpenThroughTheirFileInterface) {
  // Counts the calls and passes them on to the default interface, so the loads below really read
  // their files and can succeed.
  struct Counting : Effekseer::DefaultFileInterface {
    int opened = 0;
    Effekseer::FileReaderRef OpenRead(const char16_t* path) override {
      ++opened;
      return DefaultFileInterface::OpenRead(path);
    }
  };
  renderer_ = MakeRenderer(kSquares);
  // One object serves both loaders, and the test keeps its own reference so that it can read the
  // count afterwards.
  auto files = Effekseer::MakeRefPtr<Counting>();
  auto textures = renderer_->CreateTextureLoader(files);
  auto models = renderer_->CreateModelLoader(files);
  const char obj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  EXPECT_NE(textures->Load(WriteTempPng("via.png", 1, 1, {0xFF00FF00}).c_str()), nullptr);
  EXPECT_NE(models->Load(WriteTempFile("via.obj", obj, sizeof obj - 1).c_str()), nullptr);
  // Two loads and exactly two opens: each loader opens its file once, and neither goes round the
  // interface.
  EXPECT_EQ(files->opened, 2);
}

// ---------------------------------------------------------------------------
// Device state and device loss

// What a host may have set before a drawing: every state the renderer sets, each
// with a value unlike the renderer's, in two sets (a and b) for two frames in turn.
struct HostStates {
  struct Render {
    D3DRENDERSTATETYPE state;
    DWORD a, b;
  };
  struct Stage {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD a, b;
  };
  struct Sampler {
    DWORD sampler;
    D3DSAMPLERSTATETYPE state;
    DWORD a, b;
  };
  // On and off states have a single value unlike the renderer's, so a and b are the same there.
  // States with more choices get two different values, which shows whether a restored value comes
  // from the current frame or an earlier one.
  static const std::vector<Render>& RenderStates() {
    static const std::vector<Render> states = {
        {D3DRS_LIGHTING, TRUE, TRUE},
        {D3DRS_FOGENABLE, TRUE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CW, D3DCULL_CCW},
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_USEW},
        {D3DRS_ZWRITEENABLE, TRUE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE, TRUE},
        {D3DRS_STENCILENABLE, TRUE, TRUE},
        {D3DRS_SCISSORTESTENABLE, TRUE, TRUE},
        {D3DRS_CLIPPLANEENABLE, 1, 3},
        {D3DRS_FILLMODE, D3DFILL_WIREFRAME, D3DFILL_POINT},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT, D3DSHADE_FLAT},
        {D3DRS_COLORVERTEX, FALSE, FALSE},
        {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED, D3DCOLORWRITEENABLE_BLUE},
        {D3DRS_SRGBWRITEENABLE, TRUE, TRUE},
        {D3DRS_ALPHABLENDENABLE, FALSE, FALSE},
        {D3DRS_SEPARATEALPHABLENDENABLE, TRUE, TRUE},
        {D3DRS_BLENDOP, D3DBLENDOP_MAX, D3DBLENDOP_MIN},
        {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_DESTCOLOR},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA},
        {D3DRS_TEXTUREFACTOR, 0x12345678, 0x9ABCDEF0}};
    return states;
  }
  // Stage 1 is included because a host that leaves it on would have it applied after stage 0; a
  // renderer that uses one stage has to turn it off and then give it back.
  static const std::vector<Stage>& StageStates() {
    static const std::vector<Stage> states = {{0, D3DTSS_COLOROP, D3DTOP_ADD, D3DTOP_SUBTRACT},
                                              {0, D3DTSS_COLORARG1, D3DTA_CURRENT, D3DTA_SPECULAR},
                                              {0, D3DTSS_COLORARG2, D3DTA_SPECULAR, D3DTA_CURRENT},
                                              {0, D3DTSS_ALPHAOP, D3DTOP_ADD, D3DTOP_SUBTRACT},
                                              {0, D3DTSS_ALPHAARG1, D3DTA_CURRENT, D3DTA_SPECULAR},
                                              {0, D3DTSS_ALPHAARG2, D3DTA_SPECULAR, D3DTA_CURRENT},
                                              {0, D3DTSS_TEXCOORDINDEX, 1, 2},
                                              {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, D3DTTFF_COUNT3},
                                              {1, D3DTSS_COLOROP, D3DTOP_ADD, D3DTOP_MODULATE2X},
                                              {1, D3DTSS_ALPHAOP, D3DTOP_ADD, D3DTOP_MODULATE2X}};
    return states;
  }
  // Point filtering, wrapping and sRGB reading would alter textured drawing, so the renderer has
  // to replace them for its own use and put them back.
  static const std::vector<Sampler>& SamplerStates() {
    static const std::vector<Sampler> states = {{0, D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC},
                                                {0, D3DSAMP_MAGFILTER, D3DTEXF_POINT, D3DTEXF_POINT},
                                                {0, D3DSAMP_MIPFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
                                                {0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
                                                {0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP},
                                                {0, D3DSAMP_SRGBTEXTURE, TRUE, TRUE}};
    return states;
  }
  // Fills the sixteen elements with base, base + 1 and so on. Whole numbers this small are exact
  // in a float, so matrices can be compared byte by byte.
  static D3DMATRIX Matrix(float base) {
    D3DMATRIX m;
    for (int i = 0; i < 16; ++i) (&m._11)[i] = base + static_cast<float>(i);
    return m;
  }
  static constexpr D3DTRANSFORMSTATETYPE kTransforms[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
};

TEST_P(RendererTest, EveryStateTheHostSetIsGivenBack) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  auto ring = renderer_->CreateRingRenderer();
  auto model = renderer_->CreateModelRenderer();
  const char obj[] = "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\nf 1 2 3\n";
  // The loader is a temporary and is gone after this statement; the mesh lives on through its own
  // reference.
  auto mesh = renderer_->CreateModelLoader()->Load(WriteTempFile("state.obj", obj, sizeof obj - 1).c_str());
  ASSERT_NE(mesh, nullptr);
  // The host's own objects: a texture, a vertex and an index buffer, shaders.
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  // Device creation takes shaders as ready-made tokens, so the test needs no shader compiler.
  const DWORD vs11[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
  const DWORD ps11[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateVertexShader(vs11, &vertexShader), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(ps11, &pixelShader), D3D_OK);
  const float constantsA[4] = {1, 2, 3, 4}, constantsB[4] = {-5, 6, -7, 8};

  // Frames in turn: host values a, then b, then a with nothing drawn.
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    // Frame 1 brings new host values, so a renderer that recorded the state only once would give
    // back those of frame 0. Frame 2 opens and closes a drawing with nothing in it, which must
    // leave the state alone as well.
    const bool a = frame != 1, draws = frame < 2;
    for (const auto& h : HostStates::RenderStates()) device_->SetRenderState(h.state, a ? h.a : h.b);
    for (const auto& h : HostStates::StageStates()) device_->SetTextureStageState(h.stage, h.state, a ? h.a : h.b);
    for (const auto& h : HostStates::SamplerStates()) device_->SetSamplerState(h.sampler, h.state, a ? h.a : h.b);
    for (D3DTRANSFORMSTATETYPE t : HostStates::kTransforms) {
      // The base depends on the transform's number, so the matrices differ: in set a the view
      // matrix starts at 30 and the projection at 40. Exchanging two of them on the way back would
      // be noticed.
      const D3DMATRIX m = HostStates::Matrix((a ? 10.0f : 50.0f) * (1 + static_cast<int>(t)));
      device_->SetTransform(t, &m);
    }
    device_->SetTexture(0, a ? texture : nullptr);
    device_->SetStreamSource(0, a ? vertices : nullptr, a ? 16 : 0, a ? 32 : 0);
    device_->SetIndices(a ? indices : nullptr);
    device_->SetVertexShader(a ? vertexShader : nullptr);
    device_->SetPixelShader(a ? pixelShader : nullptr);
    device_->SetFVF(a ? D3DFVF_XYZRHW : D3DFVF_XYZ | D3DFVF_NORMAL);
    // The two arrays change places between vertex and pixel shader from one set to the other, so
    // restoring the wrong register file or the wrong frame's values shows.
    device_->SetVertexShaderConstantF(3, a ? constantsA : constantsB, 1);
    device_->SetPixelShaderConstantF(2, a ? constantsB : constantsA, 1);

    NodeRenderParameter parameter = Parameter(RenderKind::Sprite, AlphaBlend::Add);
    parameter.model = mesh.Get();
    // Sprite, ring and model follow one another within a single drawing, so the changes made by
    // each of the three have to be undone by its end.
    DrawFrame(*renderer_, [&] {
      // DrawFrame still calls the renderer's BeginRendering and EndRendering around this early
      // return.
      if (!draws) return;
      DrawNode(*sprite, parameter, {Instance(Transform(0, 0))});
      DrawNode(*ring, parameter, {Instance(Transform(1, 0))});
      DrawNode(*model, parameter, {Instance(Transform(-1, 0))});
    });
    // Drawn although the host left culling, lighting, shaders and the rest on.
    EXPECT_EQ(IsBackground(kWidth / 2, kHeight / 2), !draws);

    // From here on the device is asked for its values, and they are held against the same tables
    // that set them.
    for (const auto& h : HostStates::RenderStates()) {
      DWORD value = 0;
      device_->GetRenderState(h.state, &value);
      EXPECT_EQ(value, a ? h.a : h.b) << "render state " << h.state;
    }
    for (const auto& h : HostStates::StageStates()) {
      DWORD value = 0;
      device_->GetTextureStageState(h.stage, h.state, &value);
      EXPECT_EQ(value, a ? h.a : h.b) << "stage " << h.stage << " state " << h.state;
    }
    for (const auto& h : HostStates::SamplerStates()) {
      DWORD value = 0;
      device_->GetSamplerState(h.sampler, h.state, &value);
      EXPECT_EQ(value, a ? h.a : h.b) << "sampler " << h.sampler << " state " << h.state;
    }
    for (D3DTRANSFORMSTATETYPE t : HostStates::kTransforms) {
      const D3DMATRIX want = HostStates::Matrix((a ? 10.0f : 50.0f) * (1 + static_cast<int>(t)));
      D3DMATRIX got = {};
      device_->GetTransform(t, &got);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "transform " << t;
    }
    // The Get calls for objects add a reference to what they return; the loop at the end of the
    // frame releases them. Without it the counts would grow with each frame.
    IDirect3DBaseTexture9* boundTexture = nullptr;
    IDirect3DVertexBuffer9* boundVertices = nullptr;
    IDirect3DIndexBuffer9* boundIndices = nullptr;
    IDirect3DVertexShader9* boundVertexShader = nullptr;
    IDirect3DPixelShader9* boundPixelShader = nullptr;
    UINT offset = 0, stride = 0;
    DWORD fvf = 0;
    float vsConstant[4] = {}, psConstant[4] = {};
    device_->GetTexture(0, &boundTexture);
    device_->GetStreamSource(0, &boundVertices, &offset, &stride);
    device_->GetIndices(&boundIndices);
    device_->GetVertexShader(&boundVertexShader);
    device_->GetPixelShader(&boundPixelShader);
    device_->GetFVF(&fvf);
    device_->GetVertexShaderConstantF(3, vsConstant, 1);
    device_->GetPixelShaderConstantF(2, psConstant, 1);
    EXPECT_EQ(boundTexture, a ? static_cast<IDirect3DBaseTexture9*>(texture) : nullptr);
    EXPECT_EQ(boundVertices, a ? vertices : nullptr);
    // In set b no buffer is bound, so offset and stride have nothing to refer to and are left out.
    if (a) {
      EXPECT_EQ(offset, 16u);
      EXPECT_EQ(stride, 32u);
    }
    EXPECT_EQ(boundIndices, a ? indices : nullptr);
    EXPECT_EQ(boundVertexShader, a ? vertexShader : nullptr);
    EXPECT_EQ(boundPixelShader, a ? pixelShader : nullptr);
    EXPECT_EQ(fvf, a ? static_cast<DWORD>(D3DFVF_XYZRHW) : static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(std::memcmp(vsConstant, a ? constantsA : constantsB, sizeof vsConstant), 0);
    EXPECT_EQ(std::memcmp(psConstant, a ? constantsB : constantsA, sizeof psConstant), 0);
    for (IUnknown* bound : std::initializer_list<IUnknown*>{boundTexture, boundVertices, boundIndices,
                                                            boundVertexShader, boundPixelShader})
      if (bound) bound->Release();
  }
  // Unbound before they go: the renderer's record of the host's values holds
  // them until the renderer goes.
  device_->SetTexture(0, nullptr);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  // Gives up the references from creation. The bindings were cleared above, so the device holds
  // none through them.
  for (IUnknown* own : std::initializer_list<IUnknown*>{texture, vertices, indices, vertexShader, pixelShader})
    own->Release();
}

TEST_P(RendererTest, LostAndResetCycleGivesTheSamePicture) {
  renderer_ = MakeRenderer(16);
  auto sprite = renderer_->CreateSpriteRenderer();
  auto ring = renderer_->CreateRingRenderer();
  auto track = renderer_->CreateTrackRenderer();
  auto textures = renderer_->CreateTextureLoader();
  // The two texels differ, so a texture that came back blank or altered after the reset would
  // change the picture.
  auto texture = textures->Load(WriteTempPng("lost.png", 2, 1, {0xFF2040FF, 0xFFFFFFFF}).c_str());
  ASSERT_NE(texture, nullptr);
  // The same lambda draws both frames, using the node renderers and the texture made before the
  // loss: a host need not create them again.
  auto scene = [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Blend, texture.Get()),
             {Instance(Transform(0.8f, 0.4f)), Instance(Transform(-0.8f, 0.2f, kDepth, 0.7f, 0.3f))});
    DrawNode(*ring, Parameter(RenderKind::Ring, AlphaBlend::Add),
             {Instance(Transform(0, -0.3f, kDepth, 1.5f), MakeColor(0, 128, 255))});
    DrawNode(*track, Parameter(RenderKind::Track),
             {Instance(Transform(-1.4f, -0.9f)), Instance(Transform(1.4f, -0.6f))});
  };
  DrawFrame(*renderer_, scene);
  // Copied for the comparison at the end, since the second frame replaces pixels_.
  const std::vector<uint32_t> before = pixels_;

  // Every DEFAULT-pool object must be gone for the device to reset: the test's
  // own targets and all of the renderer's. Losing twice is harmless.
  ReleaseTargets();
  renderer_->OnLostDevice();
  renderer_->OnLostDevice();
  // Between loss and reset the renderer refuses to begin, so nothing is drawn with buffers that
  // are gone.
  EXPECT_FALSE(renderer_->BeginRendering());
  // The order matters: the device is reset first, then the test's surfaces are made again, and the
  // renderer is told last, when the device can create objects for it. The two asserts stop the
  // test before it draws into surfaces that do not exist.
  ASSERT_TRUE(ResetDevice());
  ASSERT_TRUE(CreateTargets());
  renderer_->OnResetDevice();

  DrawFrame(*renderer_, scene);
  // The pictures must match exactly, which covers blending, texture, camera and geometry together.
  EXPECT_EQ(pixels_, before);
  // Guards against two equal but empty pictures by looking at the first sprite's centre.
  EXPECT_FALSE(IsBackground(PixelX(0.8f), PixelY(0.4f)));
}

TEST_P(RendererTest, LossDuringDrawingDropsTheFrameAndRestoresState) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  // Set before the frame so that there is a host value to find again afterwards.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  DrawFrame(*renderer_, [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))});
    // Only the renderer is told of a loss; the device itself keeps working, so its state can still
    // be read and no device reset is needed below.
    renderer_->OnLostDevice();
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(1, 0))});  // ignored
  });
  // The sprite drawn before the loss is dropped too, although its own call came while the renderer
  // was still in order.
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
  // DrawFrame has already ended the drawing, so this further call finds none open and reports
  // failure.
  EXPECT_FALSE(renderer_->EndRendering());
  // The loss must not cut short the giving back of state: the host's cull mode has to be in place
  // again after the dropped frame.
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  // One notice is enough to recover, and the sprite renderer made before the loss draws again.
  renderer_->OnResetDevice();
  DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))}); });
  EXPECT_FALSE(IsBackground(kWidth / 2, kHeight / 2));
}

}  // namespace
}  // namespace renderer_test
