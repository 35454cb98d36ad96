// The simulated host against the built Lumenfall.mfx, for what the extension's
// runtime answers today: it loads with every entry point, its objects are created,
// updated, drawn and destroyed, and its actions fetch their declared parameters.
#include <gtest/gtest.h>

#include "mmfs2_host.h"
#include "runtime_host.h"

namespace {

using simhost::Param;

class LumenfallHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simhost::SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    std::string error;
    module_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error);
    // A DLL that does not load fails every case: a skip would pass in ctest.
    ASSERT_TRUE(module_) << "Lumenfall.mfx does not load: " << error;
    simhost::RuntimeOptions options;
    options.windowWidth = 64;
    options.windowHeight = 48;
    host_ = simhost::Runtime::Create(*module_, options, &error);
    ASSERT_TRUE(host_) << error;
  }
  void TearDown() override {
    host_.reset();
    Mmfs2Host_Shutdown();
    module_.reset();
    simhost::SetFailureHandler(nullptr);
  }
  std::unique_ptr<simhost::ExtensionModule> module_;
  std::unique_ptr<simhost::Runtime> host_;
};

TEST_F(LumenfallHostTest, AnObjectLivesThroughFramesAndActionsFetchTheirParameters) {
  simhost::ObjectSetup setup;
  setup.maxSprites = 100;
  simhost::ObjectId object = host_->CreateObject(setup);
  ASSERT_NE(object, 0);
  EXPECT_EQ(host_->CreateResult(object), 0);
  EXPECT_EQ(host_->actionCount(), 10);
  EXPECT_EQ(host_->expressionCount(), 2);
  host_->QueueAction(object, 0, {Param::Int(300), Param::Text(L"no-such-file.efk")});
  host_->QueueAction(object, 9, {Param::Int(-1)});
  host_->QueueExpression(object, 0);
  simhost::FrameReport frame = host_->RunFrame();
  ASSERT_EQ(frame.actions.size(), 2u);
  // Each action must fetch exactly as many parameters as it was given: two for action 0, one for
  // action 9.
  EXPECT_EQ(frame.actions[0].fetched, 2);
  EXPECT_EQ(frame.actions[1].fetched, 1);
  ASSERT_EQ(frame.expressions.size(), 1u);
  EXPECT_EQ(frame.expressions[0].result, -1) << "no effect was played";
  host_->RunFrame();
  host_->EndFrame();
  // Checked before TearDown shuts the layer down, so the objects themselves must have let go.
  EXPECT_EQ(mmfs2host::Stats().surfaces, 0);
  EXPECT_EQ(mmfs2host::Stats().handlers, 0);
}

}  // namespace
