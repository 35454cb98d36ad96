// Names and parameter counts come from the built Lumenfall.mfx's own tables; a
// scene that names an action wrongly or passes the wrong parameters is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player_support.h"
#include "catalog.h"
#include "extension_module.h"

namespace player {
namespace {

// Checks the player's catalog of the extension's actions and expressions, and the resolving of
// scenes against it. The first tests read the catalog's tables directly. The others build a scene
// text, parse it with ReadSceneText and pass it to ResolveScene, then look at the codes it filled
// in, its refusals and its warnings. The module and catalog are static and shared by the tests of
// a suite. GoogleTest runs the suite set-up once per suite, so the two parameterized fixtures
// below load both again through the same pointers.
class CatalogTest : public testing::Test {
 protected:
  // An ASSERT returns from this function at once, so the null check on module_ must come before
  // ReadCatalog dereferences it. release() hands the module over to the raw pointer, which
  // TearDownTestSuite then has to delete.
  static void SetUpTestSuite() {
    std::string error;
    module_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error).release();
    ASSERT_NE(module_, nullptr) << error;
    catalog_ = new Catalog;
    ASSERT_TRUE(ReadCatalog(*module_, catalog_, &error)) << error;
  }
  // Deletes in the reverse order of creation, the catalog before the module it was read from.
  static void TearDownTestSuite() {
    delete catalog_;
    delete module_;
  }
  static simhost::ExtensionModule* module_;
  static Catalog* catalog_;
};
simhost::ExtensionModule* CatalogTest::module_ = nullptr;
Catalog* CatalogTest::catalog_ = nullptr;

// A row's position in the table is the code the action must have: PlayEffect is row 1, SetAllColor
// row 8. Reordering rows therefore changes what is tested, and the resolving test further down
// relies on the same codes.
TEST_F(CatalogTest, ReadsEveryActionWithItsCountAndKinds) {
  struct Expected {
    const char* name;
    std::size_t params;
    // False means the entry's menu text must be empty, as for SetAllColor, which is still in the
    // catalog under its name.
    bool inMenu;
  };
  const Expected expected[] = {
      {"LoadEffectPool", 2, true}, {"PlayEffect", 3, true}, {"SetLocation", 3, true}, {"SetRotation", 4, true},
      {"SetScale", 4, true},       {"SetSpeed", 2, true},   {"SetPaused", 2, true},   {"SetShown", 2, true},
      {"SetAllColor", 2, false},   {"StopEffect", 1, true},
  };
  // Fatal on a mismatch, because the loop indexes both lists with the same code.
  ASSERT_EQ(catalog_->actions.size(), std::size(expected));
  for (std::size_t code = 0; code < std::size(expected); ++code) {
    const CatalogEntry& entry = catalog_->actions[code];
    EXPECT_EQ(entry.code, static_cast<int>(code));
    EXPECT_EQ(entry.name, expected[code].name);
    EXPECT_EQ(entry.paramTypes.size(), expected[code].params) << entry.name;
    EXPECT_EQ(!entry.menuText.empty(), expected[code].inMenu) << entry.name;
  }
  // The menu text may carry more than the name. Scenes must use the name, and a row of kRefused
  // checks that this longer text is refused.
  EXPECT_EQ(catalog_->actions[0].menuText, "LoadEffectPool (global)");
  EXPECT_EQ(catalog_->actions[8].displayText, "SetAllColor{%0}( %1 )");
  EXPECT_EQ(catalog_->actions[0].paramTypes, (std::vector<int>{kParamInteger, kParamText}));
  EXPECT_EQ(catalog_->actions[0].paramTitles, (std::vector<std::string>{"effect pool id", "filename"}));
  EXPECT_EQ(catalog_->actions[3].paramTitles[2], "y 0~360");
}

TEST_F(CatalogTest, ReadsBothExpressionsOneOfThemFromItsDisplayText) {
  ASSERT_EQ(catalog_->expressions.size(), 2u);
  EXPECT_EQ(catalog_->expressions[0].name, "getLastPlayHandle");
  EXPECT_EQ(catalog_->expressions[0].menuText, "getLastPlayHandle");
  EXPECT_EQ(catalog_->expressions[1].name, "getRestInstancesCount");
  // With no menu text to go by, the name has to come from the display text:
  // "getRestInstancesCount(" without its bracket gives "getRestInstancesCount".
  EXPECT_EQ(catalog_->expressions[1].menuText, "");
  EXPECT_EQ(catalog_->expressions[1].displayText, "getRestInstancesCount(");
  EXPECT_TRUE(catalog_->expressions[1].paramTypes.empty());
}

// One object "a"; each case is the events list of a scene.
std::string SceneWith(const std::string& events) {
  return "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 4, \"objects\": [{\"name\": \"a\"}],\n"
         " \"events\": [\n" +
         events + "]}";
}

TEST_F(CatalogTest, ResolvesAValidSceneToCodes) {
  ReadResult read = ReadSceneText(
      SceneWith("{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [3, \"x.efk\"]},\n"
                "{\"frame\": 0, \"object\": \"a\", \"expression\": \"getRestInstancesCount\", \"store\": \"$n\"},\n"
                "{\"frame\": 1, \"object\": \"a\", \"action\": \"SetAllColor\", \"params\": [\"$n\", 255]},\n"
                "{\"frame\": 1, \"object\": \"a\", \"action\": \"SetSpeed\", \"params\": [\"$n\", 0.5]}"),
      "ok.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  std::vector<SceneError> refusals = ResolveScene(read.scene, *catalog_);
  // The message after << is evaluated only when the check fails, so refusals[0] is not reached on
  // an empty list.
  ASSERT_TRUE(refusals.empty()) << refusals[0].Text();
  EXPECT_EQ(read.scene.events[0].code, 0);
  // Expressions are numbered apart from actions: code 1 here is getRestInstancesCount, while
  // action 1 is PlayEffect.
  EXPECT_EQ(read.scene.events[1].code, 1);
  EXPECT_EQ(read.scene.events[2].code, 8);
  EXPECT_EQ(read.scene.events[3].code, 5);
}

// One scene that parses but must be refused when it is resolved. The line and field are compared
// exactly, the message only as a part of the real one.
struct Refused {
  const char* label;
  const char* events;
  int line;
  const char* field;
  const char* message;
};

const Refused kRefused[] = {
    {"misspelt action", "\n{\"frame\": 0, \"object\": \"a\", \"action\": \"PlayEfect\", \"params\": [0, 1, 2]}", 4,
     "events[0].action", "event 0: the extension has no action named \"PlayEfect\", did you mean \"PlayEffect\"?"},
    {"action cut short", "{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffect\", \"params\": [0, \"f\"]}", 3,
     "events[0].action", "no action named \"LoadEffect\", did you mean \"LoadEffectPool\"?"},
    {"menu text instead of the name",
     "{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool (global)\", \"params\": [0, \"f\"]}", 3,
     "events[0].action", "no action named \"LoadEffectPool (global)\""},
    {"too few parameters",
     "{\"frame\": 0, \"scroll\": [0, 0]},\n{\"frame\": 0, \"object\": \"a\", \"action\": \"PlayEffect\",\n "
     "\"params\": [0, 1]}",
     5, "events[1].params",
     "event 1: PlayEffect takes 3 parameters (\"effect pool id\", \"x\" and \"y\"), the event gives 2"},
    {"parameters left out", "{\"frame\": 0, \"object\": \"a\", \"action\": \"StopEffect\"}", 3, "events[0]",
     "StopEffect takes 1 parameter (\"effect handle\"), the event gives 0"},
    {"text for a number", "{\"frame\": 0, \"object\": \"a\", \"action\": \"SetPaused\", \"params\": [1,\n \"yes\"]}", 4,
     "events[0].params[1]", "SetPaused takes \"bool\" as a number"},
    {"number for a file name",
     "{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [0,\n 7]}", 4,
     "events[0].params[1]", "LoadEffectPool takes \"filename\" as a text"},
    {"unknown expression", "{\"frame\": 0, \"object\": \"a\", \"expression\": \"getLastHandle\", \"store\": \"$h\"}", 3,
     "events[0].expression", "no expression named \"getLastHandle\", did you mean \"getLastPlayHandle\"?"},
};

class RefusedScene : public CatalogTest, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedScene, NamesTheEventAndWhatWasExpected) {
  const Refused& c = GetParam();
  ReadResult read = ReadSceneText(SceneWith(c.events), "r.json");
  // The scene must parse, so that the refusal can only come from ResolveScene.
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  std::vector<SceneError> refusals = ResolveScene(read.scene, *catalog_);
  // Exactly one refusal: a single mistake must not be reported again as a second one.
  ASSERT_EQ(refusals.size(), 1u) << c.label;
  EXPECT_EQ(refusals[0].where.line, c.line) << refusals[0].Text();
  EXPECT_EQ(refusals[0].where.field, c.field) << refusals[0].Text();
  EXPECT_NE(refusals[0].message.find(c.message), std::string::npos) << refusals[0].Text();
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedScene, testing::ValuesIn(kRefused), player_test::LabelName());

// paramFloatBits holds one flag per parameter, true where the word carries the bits of a float.
// PlayEffect has none, which is why a position of 160.5 draws a warning in the table further down
// while a scale of 0.5 does not.
TEST_F(CatalogTest, KnowsWhichWordsAreFloatBits) {
  const std::pair<const char*, std::vector<bool>> expected[] = {
      {"SetScale", {false, true, true, true}}, {"SetSpeed", {false, true}},
      {"PlayEffect", {false, false, false}},   {"SetRotation", {false, false, false, false}},
      {"LoadEffectPool", {false, false}},
  };
  for (const auto& [name, words] : expected) {
    const CatalogEntry* entry = nullptr;
    for (const CatalogEntry& action : catalog_->actions)
      if (action.name == name) entry = &action;
    // Stops here if no action has the name, before the null entry is dereferenced.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->paramFloatBits, words) << name;
  }
}

struct KindCase {
  const char* label;
  // It starts with the action's name and leaves out the closing brace, since the test puts it
  // between "action": and "}".
  const char* event;    // after an expression that stores $h, on line 4
  const char* field;    // of the warning; "" for none
  const char* message;  // a part of it
};

// A fraction is cut towards zero, so -45.5 goes as -45, while the advice names the whole numbers
// on both sides, -46 and -45. 1e10 is beyond a signed 32-bit integer and goes as the largest,
// 2147483647. Rows with an empty field must give no warning: 20.0 loses nothing as an integer, and
// the integer 2 is as good as 2.0 for a scale.
const KindCase kKindCases[] = {
    {"fraction for a position", "\"PlayEffect\", \"params\": [0, 160.5, 90]", "events[1].params[1]",
     "event 1: PlayEffect takes \"x\" as a whole number: 160.5 goes as the integer 160 (the fraction is dropped); "
     "write 160 or 161"},
    {"fraction for whole degrees", "\"SetRotation\", \"params\": [\"$h\", 0, -45.5, 0]", "events[1].params[2]",
     "SetRotation takes \"y 0~360\" as a whole number: -45.5 goes as the integer -45 (the fraction is dropped); "
     "write -46 or -45"},
    {"a number too large for a pool id", "\"LoadEffectPool\", \"params\": [1e10, \"x.efk\"]", "events[1].params[0]",
     "LoadEffectPool takes \"effect pool id\" as a whole number: 1e+10 goes as the integer 2147483647"},
    {"integers for a scale, as good as floats", "\"SetScale\", \"params\": [\"$h\", 2, 1, -1]", "", ""},
    {"an integer for a speed", "\"SetSpeed\", \"params\": [\"$h\", 1]", "", ""},
    {"floats for a scale", "\"SetScale\", \"params\": [\"$h\", 2.0, 0.5, 1e-1]", "", ""},
    {"whole number with a fraction for a position", "\"SetLocation\", \"params\": [\"$h\", 10, 20.0]", "", ""},
    {"whole number with a fraction for a pool id", "\"LoadEffectPool\", \"params\": [1.0, \"x.efk\"]", "", ""},
    {"integers for a position", "\"PlayEffect\", \"params\": [0, 160, -20]", "", ""},
    {"a variable for a handle", "\"SetPaused\", \"params\": [\"$h\", 1]", "", ""},
};

class NumberKind : public CatalogTest, public testing::WithParamInterface<KindCase> {};

TEST_P(NumberKind, WarnsWhereTheNumberCannotBeWhatTheSceneMeant) {
  const KindCase& c = GetParam();
  ReadResult read = ReadSceneText(
      SceneWith("{\"frame\": 0, \"object\": \"a\", \"expression\": \"getLastPlayHandle\", \"store\": \"$h\"},\n"
                "{\"frame\": 1, \"object\": \"a\", \"action\": " +
                std::string(c.event) + "}"),
      "k.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  std::vector<SceneError> warnings;
  // Warnings come back through the third argument and apart from the refusals, so a doubtful
  // number leaves the scene playable.
  std::vector<SceneError> refusals = ResolveScene(read.scene, *catalog_, &warnings);
  ASSERT_TRUE(refusals.empty()) << refusals[0].Text();
  if (!*c.field) {
    EXPECT_TRUE(warnings.empty()) << warnings[0].Text();
    return;
  }
  ASSERT_EQ(warnings.size(), 1u) << c.label;
  EXPECT_EQ(warnings[0].where.line, 4) << warnings[0].Text();
  EXPECT_EQ(warnings[0].where.field, c.field) << warnings[0].Text();
  EXPECT_NE(warnings[0].message.find(c.message), std::string::npos) << warnings[0].Text();
  // The word goes as the scene wrote it.
  const Param& param = read.scene.events[1].params[std::stoi(std::string(c.field).substr(17))];
  // The parameter's index follows the 17 characters of "events[1].params[", and stoi stops at the
  // closing bracket: "events[1].params[2]" gives 2. A field with another prefix length would need
  // another offset.
  EXPECT_EQ(param.kind, Param::Kind::Float);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberKind, testing::ValuesIn(kKindCases), player_test::LabelName());

// Resolving goes on after a refused event. The unknown action gives one refusal and nothing about
// its absent parameters; StopEffect, which takes one parameter and gets two, gives the other.
TEST_F(CatalogTest, ReportsEveryRefusalOfAScene) {
  ReadResult read =
      ReadSceneText(SceneWith("{\"frame\": 0, \"object\": \"a\", \"action\": \"Nope\"},\n"
                              "{\"frame\": 1, \"object\": \"a\", \"action\": \"StopEffect\", \"params\": [1, 2]}"),
                    "two.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  std::vector<SceneError> refusals = ResolveScene(read.scene, *catalog_);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].where.field, "events[0].action");
  EXPECT_EQ(refusals[1].where.field, "events[1].params");
}

}  // namespace
}  // namespace player
