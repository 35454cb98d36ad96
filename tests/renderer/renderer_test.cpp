// Drawing of the Direct3D 9 backend, checked by pixels.
#include <cmath>
#include <string>

#include "renderer_fixture.h"

namespace renderer_test {
namespace {

using Effekseer::AlphaBlend;
using Effekseer::NodeInstance;
using Effekseer::NodeRenderParameter;
using Effekseer::RenderKind;

const Effekseer::Color kWhite = MakeColor(255, 255, 255);

NodeInstance Instance(const Effekseer::Matrix44& transform, Effekseer::Color color = kWhite) {
  NodeInstance instance;
  instance.transform = transform;
  instance.color = color;
  return instance;
}

NodeRenderParameter Parameter(RenderKind kind, AlphaBlend blend = AlphaBlend::Blend,
                              Effekseer::Texture* texture = nullptr) {
  NodeRenderParameter parameter;
  parameter.kind = kind;
  parameter.blend = blend;
  parameter.texture = texture;
  return parameter;
}

class RendererTest : public RendererFixture {};

// ---------------------------------------------------------------------------
// Creation and the device's reference count

TEST_F(RendererTest, CreateRefusesANullDevice) {
  EXPECT_EQ(EffekseerRendererDX9::Renderer::Create(nullptr, 100), nullptr);
}

TEST_F(RendererTest, CreateFailsWhenTheFailureProbeAsks) {
  const ULONG before = DeviceRefCount();
  Effekseer::SetFailureProbe(
      [](const char* operation) { return std::string(operation) == "Renderer::Create" ? 1 : 0; });
  EXPECT_EQ(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr);
  EXPECT_EQ(DeviceRefCount(), before);
  Effekseer::SetFailureProbe(nullptr);
  EXPECT_NE(EffekseerRendererDX9::Renderer::Create(device_, 100), nullptr);
}

TEST_F(RendererTest, SquareCountIsKeptWithinWhatTheBufferCanHold) {
  const struct {
    int32_t asked, kept;
  } cases[] = {{5000, 5000}, {1, 1}, {0, 1}, {-7, 1}, {20000, 20000}, {1 << 30, 65536}};
  for (const auto& c : cases) {
    auto renderer = EffekseerRendererDX9::Renderer::Create(device_, c.asked);
    ASSERT_NE(renderer, nullptr) << c.asked;
    EXPECT_EQ(renderer->GetSquareMaxCount(), c.kept) << c.asked;
  }
}

TEST_F(RendererTest, DeviceReferenceCountReturnsToWhereItStarted) {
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
    const char obj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    auto mesh = models->Load(WriteTempFile("count.obj", obj, sizeof obj - 1).c_str());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(mesh, nullptr);
    NodeRenderParameter parameter = Parameter(RenderKind::Sprite, AlphaBlend::Blend, texture.Get());
    parameter.model = mesh.Get();
    DrawFrame(*renderer, [&] {
      DrawNode(*sprite, parameter, {Instance(Transform(0, 0))});
      DrawNode(*model, parameter, {Instance(Transform(0, 0))});
    });
    renderer->OnLostDevice();
    renderer->OnResetDevice();
    // Released in the extension's teardown order: renderer before the rest.
    renderer.Reset();
  }
  EXPECT_EQ(DeviceRefCount(), before);
}

// ---------------------------------------------------------------------------
// Sprites under the extension's camera

TEST_F(RendererTest, SpriteShowsAtTheExpectedPixel) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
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
    EXPECT_TRUE(IsBackground(px + (px < kWidth / 2 ? 12 : -12), py));
    EXPECT_TRUE(IsBackground(px, py + (py < kHeight / 2 ? 12 : -12)));
    // +x is to the left: the mirrored position stays dark.
    if (p.x != 0) {
      EXPECT_TRUE(IsBackground(PixelX(-p.x), py));
    }
  }
}

TEST_F(RendererTest, SpriteIsSizedByScaleAndTurnedByZRotation) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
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
    EXPECT_EQ(!IsBackground(kWidth / 2 + c.dx, kHeight / 2 + c.dy), c.lit)
        << "scale " << c.scale << " rotation " << c.rotation << " offset (" << c.dx << ", " << c.dy << ")";
  }
}

TEST_F(RendererTest, EachBlendKindGivesItsColour) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  const Rgb background = {100, 150, 200};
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
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), c.expected))
        << c.name << ": " << Pixel(kWidth / 2, kHeight / 2) << " expected " << c.expected;
    EXPECT_TRUE(IsBackground(2, 2)) << c.name;
  }
}

TEST_F(RendererTest, CameraAndProjectionAreTakenAtBeginRendering) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  DrawFrame(*renderer_, [&] {
    Effekseer::Matrix44 moved = renderer_->GetCameraMatrix();
    moved.Values[3][0] = 1.0f;  // one unit to the side, too late for this drawing
    renderer_->SetCameraMatrix(moved);
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))});
  });
  EXPECT_FALSE(IsBackground(kWidth / 2, kHeight / 2));
  DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))}); });
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
  EXPECT_FALSE(IsBackground(kWidth / 2 + 20, kHeight / 2));
}

// ---------------------------------------------------------------------------
// Batching

TEST_F(RendererTest, MoreQuadsThanTheBufferHoldsAreAllDrawn) {
  renderer_ = MakeRenderer(4);
  auto sprite = renderer_->CreateSpriteRenderer();
  std::vector<NodeInstance> row;
  for (int i = 0; i < 10; ++i) row.push_back(Instance(Transform(-1.35f + 0.3f * i, 0, kDepth, 0.2f)));
  renderer_->ResetDrawCallCount();
  DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), row); });
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(IsBackground(PixelX(-1.35f + 0.3f * i), kHeight / 2)) << "sprite " << i;
  }
  EXPECT_EQ(renderer_->GetDrawCallCount(), 3);  // 4 + 4 + 2
}

TEST_F(RendererTest, OneDrawCallPerBatchOfTextureAndBlend) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  auto loader = renderer_->CreateTextureLoader();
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
  for (const auto& c : cases) {
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] {
      for (const Node& node : c.nodes) {
        std::vector<NodeInstance> instances(node.sprites, Instance(Transform(0, 0, kDepth, 0.3f)));
        DrawNode(*sprite, Parameter(RenderKind::Sprite, node.blend, node.texture), instances);
      }
    });
    EXPECT_EQ(renderer_->GetDrawCallCount(), c.drawCalls) << "case with " << c.nodes.size() << " nodes";
  }
}

// ---------------------------------------------------------------------------
// Rings, strips, models

TEST_F(RendererTest, RingIsAnAnnulusInTheTransformPlane) {
  renderer_ = MakeRenderer(8);  // fewer squares than segments: the ring is split
  auto ring = renderer_->CreateRingRenderer();
  NodeRenderParameter parameter = Parameter(RenderKind::Ring);
  parameter.ringInnerRatio = 0.5f;
  parameter.ringSegments = 32;
  // Scale 2: outer radius 20 pixels, inner 10.
  DrawFrame(*renderer_, [&] { DrawNode(*ring, parameter, {Instance(Transform(0, 0, kDepth, 2.0f))}); });
  const int cx = kWidth / 2, cy = kHeight / 2;
  EXPECT_TRUE(IsBackground(cx, cy));
  EXPECT_TRUE(IsBackground(cx + 5, cy));
  for (const auto& d : {std::pair{15, 0}, {-15, 0}, {0, 15}, {0, -15}, {10, 10}}) {
    EXPECT_FALSE(IsBackground(cx + d.first, cy + d.second)) << d.first << ", " << d.second;
  }
  EXPECT_TRUE(IsBackground(cx + 23, cy));
  EXPECT_TRUE(IsBackground(cx + 16, cy + 16));
}

TEST_F(RendererTest, RibbonAndTrackAreStripsThroughTheInstancesInOrder) {
  renderer_ = MakeRenderer(kSquares);
  struct Kind {
    const char* name;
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
    const std::vector<NodeInstance> points = {
        Instance(Transform(-1, 0, kDepth, 1, across)), Instance(Transform(0, 0, kDepth, 1, across)),
        Instance(Transform(1, 0, kDepth, 1, across)), Instance(Transform(1, 0.8f, kDepth, 1, across))};
    renderer_->ResetDrawCallCount();
    DrawFrame(*renderer_, [&] { DrawNode(*kind.node, parameter, points); });
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(renderer_->GetDrawCallCount(), 1);
    EXPECT_FALSE(IsBackground(PixelX(-0.5f), PixelY(0)));
    EXPECT_FALSE(IsBackground(PixelX(0.5f), PixelY(0) + 3));
    EXPECT_TRUE(IsBackground(PixelX(0), PixelY(0) + 8));  // beyond half the width
    EXPECT_TRUE(IsBackground(PixelX(-1.3f), PixelY(0)));  // before the first point
    EXPECT_TRUE(IsBackground(PixelX(0), PixelY(0.8f)));   // no segment closes the L
  }
  // One point is no strip.
  auto ribbon = renderer_->CreateRibbonRenderer();
  renderer_->ResetDrawCallCount();
  DrawFrame(*renderer_, [&] { DrawNode(*ribbon, Parameter(RenderKind::Ribbon), {Instance(Transform(0, 0))}); });
  EXPECT_EQ(renderer_->GetDrawCallCount(), 0);
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
}

TEST_F(RendererTest, ModelIsDrawnWithTheTransformAndColour) {
  renderer_ = MakeRenderer(kSquares);
  auto loader = renderer_->CreateModelLoader();
  // A unit square in the xy plane, centred on the origin, with a material line
  // that is ignored.
  const char obj[] =
      "mtllib none.mtl\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
  auto model = loader->Load(WriteTempFile("square.obj", obj, sizeof obj - 1).c_str());
  ASSERT_NE(model, nullptr);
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
  EXPECT_EQ(renderer_->GetDrawCallCount(), 2);
  EXPECT_TRUE(Near(Pixel(PixelX(1), PixelY(0)), {0, 255, 0})) << Pixel(PixelX(1), PixelY(0));
  EXPECT_TRUE(IsBackground(PixelX(1) + 12, PixelY(0)));
  EXPECT_TRUE(Near(Pixel(PixelX(-0.5f), PixelY(0)), {0, 0, 255})) << Pixel(PixelX(-0.5f), PixelY(0));
  EXPECT_TRUE(IsBackground(PixelX(-0.5f) + 7, PixelY(0)));
}

// ---------------------------------------------------------------------------
// Loaders

TEST_F(RendererTest, TexturedSpriteShowsTheImage) {
  renderer_ = MakeRenderer(kSquares);
  auto loader = renderer_->CreateTextureLoader();
  // 8 x 8: red, green in the top half, blue, white below (RGBA bytes, little-endian).
  std::vector<uint32_t> image(64);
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
  const int cx = kWidth / 2, cy = kHeight / 2;
  // The image reads left to right on screen although effect-space x runs leftwards.
  EXPECT_TRUE(Near(Pixel(cx - 5, cy - 5), {255, 0, 0})) << Pixel(cx - 5, cy - 5);
  EXPECT_TRUE(Near(Pixel(cx + 5, cy - 5), {0, 255, 0})) << Pixel(cx + 5, cy - 5);
  EXPECT_TRUE(Near(Pixel(cx - 5, cy + 5), {0, 0, 255})) << Pixel(cx - 5, cy + 5);
  EXPECT_TRUE(Near(Pixel(cx + 5, cy + 5), {255, 255, 255})) << Pixel(cx + 5, cy + 5);
}

TEST_F(RendererTest, LoadersRefuseMissingAndUnreadableFiles) {
  renderer_ = MakeRenderer(kSquares);
  auto textures = renderer_->CreateTextureLoader();
  auto models = renderer_->CreateModelLoader();
  const char text[] = "not an image\n";
  const char outOfRange[] = "v 0 0 0\nv 1 0 0\nf 1 2 3\n";
  const char noFaces[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::u16string missing = u"C:\\no\\such\\folder\\file.png";
  EXPECT_EQ(textures->Load(missing.c_str()), nullptr);
  EXPECT_EQ(textures->Load(nullptr), nullptr);
  EXPECT_EQ(textures->Load(WriteTempFile("text.png", text, sizeof text - 1).c_str()), nullptr);
  EXPECT_EQ(textures->Load(WriteTempFile("empty.png", "", 0).c_str()), nullptr);
  EXPECT_EQ(models->Load(u"C:\\no\\such\\folder\\model.obj"), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("range.obj", outOfRange, sizeof outOfRange - 1).c_str()), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("nofaces.obj", noFaces, sizeof noFaces - 1).c_str()), nullptr);
  EXPECT_EQ(models->Load(WriteTempFile("empty.obj", "", 0).c_str()), nullptr);
}

// Paths go through the file interface the loader was given.
TEST_F(RendererTest, LoadersOpenThroughTheirFileInterface) {
  struct Counting : Effekseer::DefaultFileInterface {
    int opened = 0;
    Effekseer::FileReaderRef OpenRead(const char16_t* path) override {
      ++opened;
      return DefaultFileInterface::OpenRead(path);
    }
  };
  renderer_ = MakeRenderer(kSquares);
  auto files = Effekseer::MakeRefPtr<Counting>();
  auto textures = renderer_->CreateTextureLoader(files);
  auto models = renderer_->CreateModelLoader(files);
  const char obj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  EXPECT_NE(textures->Load(WriteTempPng("via.png", 1, 1, {0xFF00FF00}).c_str()), nullptr);
  EXPECT_NE(models->Load(WriteTempFile("via.obj", obj, sizeof obj - 1).c_str()), nullptr);
  EXPECT_EQ(files->opened, 2);
}

// ---------------------------------------------------------------------------
// Device state and device loss

TEST_F(RendererTest, DeviceStateIsRestoredAfterDrawing) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } host[] = {{D3DRS_CULLMODE, D3DCULL_CW},    {D3DRS_LIGHTING, TRUE},         {D3DRS_ZENABLE, D3DZB_TRUE},
              {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_FOGENABLE, TRUE}};
  for (const auto& h : host) device_->SetRenderState(h.state, h.value);
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device_->SetFVF(D3DFVF_XYZRHW);
  DrawFrame(*renderer_,
            [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Add), {Instance(Transform(0, 0))}); });
  EXPECT_FALSE(IsBackground(kWidth / 2, kHeight / 2));  // drawn although the host left culling and lighting on
  for (const auto& h : host) {
    DWORD value = 0;
    device_->GetRenderState(h.state, &value);
    EXPECT_EQ(value, h.value) << "render state " << h.state;
  }
  DWORD op = 0, fvf = 0;
  device_->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  device_->GetFVF(&fvf);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_ADD));
  EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW));
}

TEST_F(RendererTest, LostAndResetCycleGivesTheSamePicture) {
  renderer_ = MakeRenderer(16);
  auto sprite = renderer_->CreateSpriteRenderer();
  auto ring = renderer_->CreateRingRenderer();
  auto track = renderer_->CreateTrackRenderer();
  auto textures = renderer_->CreateTextureLoader();
  auto texture = textures->Load(WriteTempPng("lost.png", 2, 1, {0xFF2040FF, 0xFFFFFFFF}).c_str());
  ASSERT_NE(texture, nullptr);
  auto scene = [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite, AlphaBlend::Blend, texture.Get()),
             {Instance(Transform(0.8f, 0.4f)), Instance(Transform(-0.8f, 0.2f, kDepth, 0.7f, 0.3f))});
    DrawNode(*ring, Parameter(RenderKind::Ring, AlphaBlend::Add),
             {Instance(Transform(0, -0.3f, kDepth, 1.5f), MakeColor(0, 128, 255))});
    DrawNode(*track, Parameter(RenderKind::Track),
             {Instance(Transform(-1.4f, -0.9f)), Instance(Transform(1.4f, -0.6f))});
  };
  DrawFrame(*renderer_, scene);
  const std::vector<uint32_t> before = pixels_;

  // Every DEFAULT-pool object must be gone for the device to reset: the test's
  // own targets and all of the renderer's. Losing twice is harmless.
  ReleaseTargets();
  renderer_->OnLostDevice();
  renderer_->OnLostDevice();
  EXPECT_FALSE(renderer_->BeginRendering());
  ASSERT_TRUE(ResetDevice());
  ASSERT_TRUE(CreateTargets());
  renderer_->OnResetDevice();

  DrawFrame(*renderer_, scene);
  EXPECT_EQ(pixels_, before);
  EXPECT_FALSE(IsBackground(PixelX(0.8f), PixelY(0.4f)));
}

TEST_F(RendererTest, LossDuringDrawingDropsTheFrameAndRestoresState) {
  renderer_ = MakeRenderer(kSquares);
  auto sprite = renderer_->CreateSpriteRenderer();
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  DrawFrame(*renderer_, [&] {
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))});
    renderer_->OnLostDevice();
    DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(1, 0))});  // ignored
  });
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));
  EXPECT_FALSE(renderer_->EndRendering());
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  renderer_->OnResetDevice();
  DrawFrame(*renderer_, [&] { DrawNode(*sprite, Parameter(RenderKind::Sprite), {Instance(Transform(0, 0))}); });
  EXPECT_FALSE(IsBackground(kWidth / 2, kHeight / 2));
}

}  // namespace
}  // namespace renderer_test
