// Every parameter word the host can pass, in every position of every routine:
// nothing crashes, every routine returns 0 after fetching exactly its parameters,
// and nothing but the running object's own manager (and the pool, for a load) changes.
#include <gtest/gtest.h>

#include <cstring>

#include "rt_host.h"

namespace {

using rt::Host;

std::uint32_t U(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Every action of the table that takes no text: a text word is the host's pointer to
// the text, not a word to pass at random (the load's slot has a case of its own).
std::vector<rt::Action> WordActions() {
  std::vector<rt::Action> actions;
  for (const lumenfall::ace::Entry& entry : lumenfall::ace::kActions) {
    const lumenfall::ace::ParamRange params = lumenfall::ace::ActionParams(entry.code);
    bool text = false;
    for (int i = 0; i < params.count; ++i) text = text || params[i].kind == lumenfall::ace::Kind::kText;
    if (!text) actions.push_back(static_cast<rt::Action>(entry.code));
  }
  return actions;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = host_.Create(200);
    bystander_ = host_.Create(200);
    host_.Load(target_, 0, square_);
    host_.Play(bystander_, 0, 500, 100);
    bystanderHandle_ = host_.Expr(bystander_, rt::kGetLastPlayHandle);
    host_.Play(target_, 0, 100, 300);
    stale_ = host_.Expr(target_, rt::kGetLastPlayHandle);
    host_.Act(target_, rt::kStopEffect, {U(stale_)});
    host_.Frame();
    bystanderRest_ = host_.Expr(bystander_, rt::kGetRestInstancesCount);
    bystanderPixel_ = host_.WindowPixels().At(500, 100);
  }

  // What the bystander shows and holds is untouched.
  void ExpectBystanderUntouched(const std::string& what) {
    EXPECT_EQ(host_.Expr(bystander_, rt::kGetRestInstancesCount), bystanderRest_) << what;
  }

  std::vector<std::uint32_t> Values() const {
    return {U(INT32_MIN),
            U(-1),
            0,
            1,
            2,
            254,
            255,
            U(INT32_MAX),
            0x7FC00000,  // NaN
            0xFFC00001,  // negative NaN with payload
            0x7F800000,
            0xFF800000,  // infinities
            0x7F7FFFFF,
            0x00000001,  // largest float, smallest denormal
            U(stale_),
            U(bystanderHandle_),
            U(bystanderHandle_ + 1000)};
  }

  Host host_;
  std::wstring square_ = rt::WriteSpriteEffect("bad_square", {});
  void* target_ = nullptr;
  void* bystander_ = nullptr;
  std::int32_t bystanderHandle_ = -1, stale_ = -1, bystanderRest_ = 0;
  std::uint32_t bystanderPixel_ = 0;
};

TEST_F(BadInput, EveryWordInEveryPositionOfThePlaybackActions) {
  const std::vector<rt::Action> actions = WordActions();
  for (rt::Action action : actions) {
    const int count = rt::kParameterCounts[action];
    for (std::uint32_t value : Values()) {
      for (int position = -1; position < count; ++position) {  // -1: every position
        std::vector<std::uint32_t> words(static_cast<std::size_t>(count), 0);
        // A real handle of the target elsewhere, so that the bad word meets a live effect.
        host_.Play(target_, 0, 320, 240);
        words[0] = U(host_.Expr(target_, rt::kGetLastPlayHandle));
        for (int i = 0; i < count; ++i)
          if (position < 0 || i == position) words[static_cast<std::size_t>(i)] = value;
        const std::int32_t lastBefore = host_.Expr(bystander_, rt::kGetLastPlayHandle);
        EXPECT_EQ(host_.Act(target_, action, words), 0);
        if (action != rt::kPlayEffect) {
          EXPECT_EQ(host_.Expr(bystander_, rt::kGetLastPlayHandle), lastBefore) << action;
        }
        host_.Frame();
        ExpectBystanderUntouched("action " + std::to_string(action) + " word " + std::to_string(value));
      }
      // Keep the target's manager from filling up.
      host_.Destroy(target_);
      target_ = host_.Create(200);
    }
  }
  EXPECT_EQ(host_.WindowPixels().At(500, 100), bystanderPixel_);
}

TEST_F(BadInput, EveryWordAsTheSlotOfALoad) {
  for (std::uint32_t value : Values()) {
    EXPECT_EQ(host_.Load(target_, static_cast<std::int32_t>(value), square_), 0);
    host_.Frame();
    ExpectBystanderUntouched("slot " + std::to_string(value));
  }
  // Slot 0 reloaded through the table's 0: the bystander's effect plays on regardless.
  EXPECT_EQ(host_.WindowPixels().At(500, 100), bystanderPixel_);
}

TEST_F(BadInput, ExpressionsFetchNothingAndAnswerOnTheirObject) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(host_.Expr(target_, rt::kGetRestInstancesCount), 200);
    EXPECT_EQ(host_.Expr(bystander_, rt::kGetRestInstancesCount), bystanderRest_);
  }
}

TEST(BadInputWithoutRenderer, ActionsFetchTheirParametersAndDoNothing) {
  Host host;
  rt::FailEffectCreation("Renderer::Create", 1);  // an engine without renderer or pool
  void* rd = host.Create();
  const std::wstring file = rt::WriteSpriteEffect("bad_none", {});
  host.Load(rd, 0, file);
  for (rt::Action action : WordActions()) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(rt::kParameterCounts[action]), 0);
    EXPECT_EQ(host.Act(rd, action, words), 0);
  }
  host.Frame();
  EXPECT_EQ(rt::CountEffectJournal("Effect::Create"), 0);
  EXPECT_EQ(host.Expr(rd, rt::kGetLastPlayHandle), -1);
  EXPECT_EQ(host.Expr(rd, rt::kGetRestInstancesCount), 0);
}

}  // namespace
