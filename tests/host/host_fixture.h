// A simulated host around the probe extension: a small window, failures of the
// host collected (and turned into test failures unless a test expects them).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mmfs2_host.h"
#include "probe_state.h"
#include "runtime_host.h"

// Each test gets the probe module loaded and its record zeroed in SetUp, then calls Start to
// create the host around it. Failures reach failures_ through one handler, which also fails the
// test unless expectFailures_ is set. TearDown checks that nothing is left in the surface layer
// before shutting it down. Until Start has run, host_ is null.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simhost::SetFailureHandler([this](const std::string& message) {
      failures_.push_back(message);
      if (!expectFailures_) ADD_FAILURE() << "host failure: " << message;
    });
    std::string error;
    module_ = simhost::ExtensionModule::Load(L"probe_extension.mfx", &error);
    ASSERT_TRUE(module_) << error;
    auto state =
        reinterpret_cast<ProbeStateRoutine>(reinterpret_cast<void*>(GetProcAddress(module_->handle(), "ProbeState")));
    ASSERT_NE(state, nullptr);
    probe_ = state();
    std::memset(probe_, 0, sizeof *probe_);
  }

  void Start(simhost::RuntimeOptions options = Small()) {
    std::string error;
    host_ = simhost::Runtime::Create(*module_, options, &error);
    ASSERT_TRUE(host_) << error;
    // Creation may journal calls of its own, so the journal starts empty here and a test counts
    // only what it caused.
    Mmfs2Host_JournalClear();
  }

  static simhost::RuntimeOptions Small() {
    simhost::RuntimeOptions options;
    options.windowWidth = 64;
    options.windowHeight = 48;
    return options;
  }

  void TearDown() override {
    // The host goes first, while the module's code is still there to destroy its objects.
    host_.reset();
    Mmfs2Stats stats = mmfs2host::Stats();
    EXPECT_EQ(stats.surfaces, 0) << "surface objects left behind";
    EXPECT_EQ(stats.handlers, 0) << "device-lost registrations left behind";
    EXPECT_EQ(stats.windows, 0);
    Mmfs2Host_Shutdown();
    module_.reset();
    // The handler captured this fixture, so it must not outlive it.
    simhost::SetFailureHandler(nullptr);
  }

  std::unique_ptr<simhost::ExtensionModule> module_;
  std::unique_ptr<simhost::Runtime> host_;
  ProbeRecord* probe_ = nullptr;
  std::vector<std::string> failures_;
  bool expectFailures_ = false;
};
