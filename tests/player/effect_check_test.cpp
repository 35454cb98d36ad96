// --check's look at the effect files of a scene: a table of effect files, each
// wrong in one way (or right), checked against the problem the check names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>

#include "catalog.h"
#include "effect_check.h"
#include "extension_module.h"
#include "player_support.h"
#include "scene.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;

namespace {

using player_test::FullPath;
using player_test::FullScratch;
using player_test::WriteText;

// A shared fixture: it loads the module and its catalogue once per suite, fills the scratch folder
// with sample files, and gives tests `Check`, which runs a small scene's events through the
// reader, the resolver and the effect check. The pointers are static because googletest's suite
// set-up and tear-down are static and run outside any one test.
class EffectCheck : public testing::Test {
 protected:
  // EffectCheckCase inherits this, so it runs once for each of the two suites in one process.
  // Repeating it is harmless: folders that exist already are left as they are, and files are
  // copied or written again.
  static void SetUpTestSuite() {
    std::string error;
    module_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error).release();
    ASSERT_NE(module_, nullptr) << error;
    catalog_ = new Catalog;
    ASSERT_TRUE(ReadCatalog(*module_, catalog_, &error)) << error;

    // Folders of compiled sample effects, each short of something.
    const std::string s = FullScratch();
    // Each parent stands before its children, since CreateDirectoryA makes one level only. The
    // last entry is a folder with an effect's extension, so the name alone can't pass it as a
    // file.
    for (const char* folder : {"\\bare", "\\badtexture", "\\badtexture\\textures", "\\nomodel", "\\nomodel\\textures",
                               "\\badmodel", "\\badmodel\\textures", "\\badmodel\\models", "\\folder.efk"})
      CreateDirectoryA((s + folder).c_str(), nullptr);
    // The source paths are relative, so the tests must start in the directory that holds
    // `examples`. FALSE lets the copy replace a file left by an earlier run.
    CopyFileA("examples\\effects\\sparks.efk", (s + "\\bare\\sparks.efk").c_str(), FALSE);
    CopyFileA("examples\\effects\\sparks.efk", (s + "\\badtexture\\sparks.efk").c_str(), FALSE);
    WriteText(s + "\\badtexture\\textures\\spark.png", "a text, not a picture\n");
    // Both textures are copied beside this effect so that the model is the only thing absent; the
    // case expects exactly one problem.
    CopyFileA("examples\\effects\\crystal.efkefc", (s + "\\nomodel\\crystal.efkefc").c_str(), FALSE);
    CopyFileA("examples\\effects\\textures\\facet.png", (s + "\\nomodel\\textures\\facet.png").c_str(), FALSE);
    CopyFileA("examples\\effects\\textures\\spark.png", (s + "\\nomodel\\textures\\spark.png").c_str(), FALSE);
    CopyFileA("examples\\effects\\crystal.efkefc", (s + "\\badmodel\\crystal.efkefc").c_str(), FALSE);
    CopyFileA("examples\\effects\\textures\\facet.png", (s + "\\badmodel\\textures\\facet.png").c_str(), FALSE);
    CopyFileA("examples\\effects\\textures\\spark.png", (s + "\\badmodel\\textures\\spark.png").c_str(), FALSE);
    WriteText(s + "\\badmodel\\models\\crystal.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n");  // a face past its vertices
    // A byte order mark and spaces come before the brace, so the check has to look past them to
    // see JSON.
    WriteText(s + "\\source.json", "\xEF\xBB\xBF  {\"nodes\": []}\n");
    // The length is given because the text ends in a zero byte: without it the string would stop
    // at that byte and hold 5 bytes, not 6.
    WriteText(s + "\\truncated.efk", std::string("SKFE\x01\x00", 6));
    WriteText(s + "\\picture.efk", "\x89PNG\r\n\x1a\n");
    WriteText(s + "\\text.efk", "notes\r\n");
    WriteText(s + "\\scene.json", "{\"frames\": 2, \"objects\": [{\"name\": \"a\"}], \"events\": []}\n");
  }
  // Frees in the reverse order of set-up, the catalogue before the module it was read from.
  static void TearDownTestSuite() {
    delete catalog_;
    delete module_;
  }

  // The problems of a scene in the scratch folder whose events are `events`.
  static std::vector<SceneError> Check(const std::string& events) {
    std::string text =
        "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n"
        " \"events\": [\n" +
        events + "]}";
    ReadResult read = ReadSceneText(text, FullScratch() + "\\check.json");
    EXPECT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
    read.scene.folder = FullPath(read.scene.folder);
    // The scene must resolve without refusals, so that what is returned comes from the effect file
    // check alone. EXPECT is used here since googletest's fatal assertions need a function
    // returning void.
    std::vector<SceneError> refusals = ResolveScene(read.scene, *catalog_);
    EXPECT_TRUE(refusals.empty()) << refusals[0].Text();
    std::vector<SceneError> problems;
    for (const EffectProblem& problem : CheckEffectFiles(read.scene, *catalog_))
      problems.push_back(EffectProblemText(read.scene, problem));
    return problems;
  }

  static simhost::ExtensionModule* module_;
  static Catalog* catalog_;
};
simhost::ExtensionModule* EffectCheck::module_ = nullptr;
Catalog* EffectCheck::catalog_ = nullptr;

// One event that loads `file` into `slot` at frame 0. The file is the second parameter, hence
// `params[1]` in the expected fields. It goes into the JSON unescaped, so write paths with forward
// slashes.
std::string Load(int slot, const std::string& file) {
  return "{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [" + std::to_string(slot) +
         ", \"" + file + "\"]}";
}

struct CheckCase {
  const char* label;
  const char* file;     // as the scene names it, relative to the scratch folder
  const char* message;  // a part of the one problem; "" when the file is fine
  const char* folder;   // the folder the message names, under the scratch folder ("-" for none)
};

// Messages that end in "in " stop just before a folder that depends on the machine; the `folder`
// column covers that part. An empty folder still asks for the scratch folder itself, while "-"
// skips the look.
const CheckCase kCheckCases[] = {
    {"compiled sample effect", "../effects/sparks.efk", "", "-"},
    {"container with a model", "../effects/crystal.efkefc", "", "-"},
    {"missing file", "no-such.efk", "the effect file \"no-such.efk\" does not exist; it was looked for in ", ""},
    {"missing file in a folder", "fx/no-such.efk", "does not exist; it was looked for in ", "\\fx"},
    {"JSON source", "source.json",
     "\"source.json\" is an effect source (JSON), not a compiled effect: compile it first, with ./dev compile "
     "source.json (or effect_compiler source.json source.efk), and use the .efk it writes",
     "-"},
    {"a folder", "folder.efk", "\"folder.efk\" is a folder, not an effect file", "-"},
    {"truncated body", "truncated.efk", "\"truncated.efk\" is refused by the effect reader: body header truncated",
     "-"},
    {"a picture named .efk", "picture.efk",
     "\"picture.efk\" is a PNG picture, not a compiled effect: a picture is a texture that an effect names", "-"},
    {"a text named .efk", "text.efk",
     "\"text.efk\" is not a compiled effect: it does not start as one does (\"SKFE\" or \"EFKE\"); load an .efk or "
     ".efkefc file that effect_compiler wrote",
     "-"},
    {"a scene", "scene.json",
     "\"scene.json\" is a scene, not a compiled effect: play a scene as it is, without --effect (./dev demo "
     "scene.json); --effect and LoadEffectPool take an effect file (.efk, .efkefc)",
     "-"},
    {"missing texture", "bare/sparks.efk",
     "\"bare/sparks.efk\" needs the texture \"textures/spark.png\" (node 0), which is not in ", "\\bare\\textures"},
    {"texture that is not a PNG", "badtexture/sparks.efk",
     "needs the texture \"textures/spark.png\" (node 0), but it is not a PNG image (the effect runtime reads PNG "
     "textures only)",
     "-"},
    {"model the runtime cannot read", "badmodel/crystal.efkefc",
     "needs the model \"models/crystal.obj\" (node 0), but a face of the model points outside its vertices", "-"},
    {"missing model", "nomodel/crystal.efkefc", "needs the model \"models/crystal.obj\" (node 0), which is not in ",
     "\\nomodel\\models"},
};

class EffectCheckCase : public EffectCheck, public testing::WithParamInterface<CheckCase> {};

TEST_P(EffectCheckCase, NamesTheProblemOfTheFile) {
  const CheckCase& c = GetParam();
  std::vector<SceneError> problems = Check(Load(0, c.file));
  if (!*c.message) {
    // The streamed text is evaluated only when the expectation fails, so `problems[0]` is never
    // read from an empty list.
    EXPECT_TRUE(problems.empty()) << problems[0].Text();
    return;
  }
  // Fatal, because the next line takes the first element.
  ASSERT_EQ(problems.size(), 1u) << c.label;
  const SceneError& problem = problems[0];
  EXPECT_EQ(problem.where.line, 3) << problem.Text();
  EXPECT_EQ(problem.where.field, "events[0].params[1]") << problem.Text();
  // `rfind` with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(problem.message.rfind("event 0: the effect file \"" + std::string(c.file) + "\" ", 0), 0u)
      << problem.Text();
  EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.Text();
  if (std::string(c.folder) != "-") {
    EXPECT_NE(problem.message.find(DisplayPath(FullScratch()) + c.folder), std::string::npos) << problem.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EffectCheckCase, testing::ValuesIn(kCheckCases), player_test::LabelName());

// Four loads give two problems: the sample is fine, and the second load of no-such.efk adds
// nothing. Event 0 runs in frame 1 and event 1 in frame 0, so event 1 is reported first although
// it is written later.
TEST_F(EffectCheck, ChecksEachFileOnceInRunOrderAndKeepsTheFolder) {
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  std::vector<SceneError> problems =
      Check("{\"frame\": 1, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [5, \"later.efk\"]},\n" +
            Load(0, "no-such.efk") + ",\n" + Load(1, "../effects/sparks.efk") + ",\n" + Load(2, "no-such.efk"));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].where.field, "events[1].params[1]");  // frame 0 runs before frame 1
  EXPECT_EQ(problems[1].where.field, "events[0].params[1]");
  EXPECT_NE(problems[1].message.find("\"later.efk\""), std::string::npos);
  // The working directory must come out unchanged, since the relative paths of the suite set-up
  // depend on it.
  char after[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, after);
  EXPECT_STREQ(before, after);
}

}  // namespace
}  // namespace player
