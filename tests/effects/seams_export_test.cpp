// The seams as the simulated host offers them: exports of the main executable,
// looked up once by the runtime. Its own executable, so that no test before it has
// set a sink or probe directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effekseer.h"

namespace {
std::vector<std::string> g_lines;
std::string g_refuse;
}  // namespace

extern "C" __declspec(dllexport) void LumenfallEffectJournal(const char* line) { g_lines.push_back(line); }
extern "C" __declspec(dllexport) int LumenfallEffectFailure(const char* operation) {
  return g_refuse == operation ? 1 : 0;
}

TEST(ExportedSeams, JournalAndProbeAreFoundInTheExecutable) {
  Effekseer::ManagerRef manager = Effekseer::Manager::Create(3);
  ASSERT_TRUE(manager);
  manager.Reset();
  g_refuse = "Manager::Create";
  EXPECT_FALSE(Effekseer::Manager::Create(3));
  g_refuse.clear();
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0].rfind("Manager::Create @", 0), 0u);
  EXPECT_EQ(g_lines[1].rfind("Manager::Destroy @", 0), 0u);
  EXPECT_EQ(g_lines[2], "Manager::Create failed reason=probe");

  // A sink set directly replaces the export.
  Effekseer::SetJournalSink(nullptr);
  Effekseer::Manager::Create(3);
  EXPECT_EQ(g_lines.size(), 3u);
}
