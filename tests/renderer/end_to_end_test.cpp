// A manager playing effects through the Direct3D 9 backend, the way the
// extension wires them: one setting with the renderer's loaders, the renderer's
// node renderers in the manager.
#include "effect_format.h"
#include "renderer_fixture.h"

namespace renderer_test {
namespace {

using Effekseer::AlphaBlend;
using Effekseer::RenderKind;

// Plays whole effects, from serialized bytes to read-back pixels. The setting supplies the loaders
// when an effect is created, the manager advances and draws what is played, and both get their
// parts from renderer_, so that has to exist first.
class EndToEndTest : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked again before the renderer is made.
    if (IsSkipped() || HasFatalFailure()) return;
    renderer_ = MakeRenderer(kSquares);
    ASSERT_NE(renderer_, nullptr);
    setting_ = Effekseer::Setting::Create();
    setting_->SetCoordinateSystem(Effekseer::CoordinateSystem::RH);
    setting_->SetTextureLoader(renderer_->CreateTextureLoader());
    setting_->SetModelLoader(renderer_->CreateModelLoader());
    manager_ = Effekseer::Manager::Create(100);
    manager_->SetSpriteRenderer(renderer_->CreateSpriteRenderer());
    manager_->SetRibbonRenderer(renderer_->CreateRibbonRenderer());
    manager_->SetRingRenderer(renderer_->CreateRingRenderer());
    manager_->SetTrackRenderer(renderer_->CreateTrackRenderer());
    manager_->SetModelRenderer(renderer_->CreateModelRenderer());
  }
  void TearDown() override {
    // The manager holds node renderers made by renderer_, so it is released before the fixture's
    // own teardown.
    manager_.Reset();
    setting_.Reset();
    RendererFixture::TearDown();
  }

  // One node that stays still for a long life, with the given look.
  Effekseer::EffectRef MakeEffect(RenderKind kind, AlphaBlend blend, Effekseer::Color color,
                                  const std::string& texture = "", const std::u16string& folder = u"") {
    Effekseer::EffectData data;
    Effekseer::NodeData node;
    node.kind = kind;
    node.blend = blend;
    node.lifeMin = node.lifeMax = 1000;
    // Equal birth and death values keep the colour independent of age, so a test can expect one
    // exact colour after any number of updates.
    node.colorBirth = node.colorDeath = color;
    node.texturePath = texture;
    data.nodes.push_back(node);
    // An index into data.nodes: 0 is the node just pushed.
    data.rootChildren.push_back(0);
    const auto body = Effekseer::WriteEffectBody(data);
    return Effekseer::Effect::Create(setting_, body.data(), static_cast<int32_t>(body.size()), 1.0f,
                                     folder.empty() ? nullptr : folder.c_str());
  }

  // Draws without updating, so two calls in a row show the effects at the same age.
  void DrawManager() {
    DrawFrame(*renderer_, [&] { manager_->Draw(Effekseer::Manager::DrawParameter()); });
  }

  Effekseer::SettingRef setting_;
  Effekseer::ManagerRef manager_;
};
INSTANTIATE_TEST_SUITE_P(Devices, EndToEndTest, testing::Values(VertexProcessing::Hardware, VertexProcessing::Software),
                         VertexProcessingName);

TEST_P(EndToEndTest, PlayedEffectShowsAtTheExpectedPixel) {
  auto effect = MakeEffect(RenderKind::Sprite, AlphaBlend::Blend, MakeColor(255, 0, 0));
  ASSERT_NE(effect, nullptr);
  const struct { float x, y; } positions[] = {{0, 0}, {1, 0.5f}, {-0.9f, -0.6f}};
  for (const auto& p : positions) {
    const Effekseer::Handle handle = manager_->Play(effect, p.x, p.y, kDepth);
    ASSERT_NE(handle, Effekseer::kInvalidHandle);
    manager_->Update();
    DrawManager();
    EXPECT_TRUE(Near(Pixel(PixelX(p.x), PixelY(p.y)), {255, 0, 0}))
        << "effect at (" << p.x << ", " << p.y << "): " << Pixel(PixelX(p.x), PixelY(p.y));
    // The point mirrored in x must stay empty, which catches a flipped x axis. At x = 0 the mirror
    // is the sprite itself, so the check moves 15 pixels aside.
    EXPECT_TRUE(IsBackground(PixelX(-p.x) + (p.x == 0 ? 15 : 0), PixelY(p.y)));
    manager_->StopEffect(handle);
  }
  manager_->Update();
  DrawManager();
  EXPECT_TRUE(IsBackground(kWidth / 2, kHeight / 2));  // stopped: nothing left
}

TEST_P(EndToEndTest, EachBlendKindGivesItsColour) {
  const Rgb background = {100, 150, 200};
  // With alpha 128 / 255, about 0.5, red gives 100 * 0.5 + 200 * 0.5 = 150 for Blend, 100 + 100 =
  // 200 for Add and 100 - 100 = 0 for Sub. Mul leaves alpha out: 100 * 200 / 255 = 78.
  const struct {
    AlphaBlend blend;
    Rgb expected;
  } cases[] = {
      {AlphaBlend::Blend, {150, 125, 125}},
      {AlphaBlend::Add, {200, 200, 225}},
      {AlphaBlend::Sub, {0, 100, 175}},
      {AlphaBlend::Mul, {78, 59, 39}},
  };
  for (const auto& c : cases) {
    auto effect = MakeEffect(RenderKind::Sprite, c.blend, MakeColor(200, 100, 50, 128));
    ASSERT_NE(effect, nullptr);
    const Effekseer::Handle handle = manager_->Play(effect, 0, 0, kDepth);
    manager_->Update();
    DrawFrame(
        *renderer_, [&] { manager_->Draw(); }, background);
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), c.expected))
        << "blend " << static_cast<int>(c.blend) << ": " << Pixel(kWidth / 2, kHeight / 2);
    // Stopped and updated before the next case, so that two sprites never blend over each other.
    manager_->StopEffect(handle);
    manager_->Update();
  }
}

// The extension's loss handling in the middle of playback: renderer lost,
// pooled effects unloaded, device reset, renderer reset, effects reloaded.
TEST_P(EndToEndTest, LostAndResetDuringPlaybackGivesTheSamePicture) {
  // The bytes are RGBA in little-endian order, so this is red 255, green 192, blue 32, the colour
  // expected below under a white node.
  std::vector<uint32_t> image(16, 0xFF20C0FF);  // 4 x 4, one colour
  const std::u16string png = WriteTempPng("e2e.png", 4, 4, image);
  const std::u16string folder = png.substr(0, png.find_last_of(u'\\'));
  auto effect = MakeEffect(RenderKind::Sprite, AlphaBlend::Blend, MakeColor(255, 255, 255), "e2e.png", folder);
  ASSERT_NE(effect, nullptr);
  manager_->Play(effect, 0.5f, 0.2f, kDepth);
  manager_->Update();
  manager_->Update();
  DrawManager();
  const std::vector<uint32_t> before = pixels_;
  EXPECT_TRUE(Near(Pixel(PixelX(0.5f), PixelY(0.2f)), {255, 192, 32})) << Pixel(PixelX(0.5f), PixelY(0.2f));

  // Direct3D 9 refuses a reset while default-pool resources are alive, so targets, renderer and
  // effect resources let go first. Afterwards they come back in the same order.
  ReleaseTargets();
  renderer_->OnLostDevice();
  effect->UnloadResources();
  ASSERT_TRUE(ResetDevice());
  ASSERT_TRUE(CreateTargets());
  renderer_->OnResetDevice();
  EXPECT_TRUE(effect->ReloadResources());

  DrawManager();
  // No update ran since the first picture, so the age is unchanged and the images must match
  // exactly, not just nearly.
  EXPECT_EQ(pixels_, before);
}

}  // namespace
}  // namespace renderer_test
