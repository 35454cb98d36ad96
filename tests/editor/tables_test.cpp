// Action, condition and expression tables: info entries, menus, codes from menu
// commands, display texts and parameter titles.
#include <cstring>
#include <vector>

#include "editor_fixture.h"
#include "editor_menus.h"

namespace {

using simhost::MenuItem;

// One expected parameter of an action. The type and title id are matched against words of the info
// entry, the title against the text that GetActionTitle writes.
struct Param {
  std::int16_t type;
  std::int16_t titleId;
  const wchar_t* title;
};
// What one action must answer through each call. The display-text id has no field because the info
// test derives it from the code.
struct ActionCase {
  std::int16_t code;
  std::int16_t menuId;
  const wchar_t* text;
  std::vector<Param> params;
};
// Built on the first call and then shared by reference, so the info, display-text and title tests
// check the same rows. An added action needs a row here, or those loops skip it.
const std::vector<ActionCase>& Actions() {
  static const std::vector<ActionCase> actions = {
      {0, 25000, L"LoadEffectPool[%0] %1", {{22, 5501, L"effect pool id"}, {45, 5502, L"filename"}}},
      {1, 25001, L"PlayEffect[%0] ( %1 , %2 )", {{22, 5503, L"effect pool id"}, {22, 5504, L"x"}, {22, 5505, L"y"}}},
      {2, 25002, L"SetLocation{%0}( %1 , %2 )", {{22, 5506, L"effect handle"}, {22, 5507, L"x"}, {22, 5508, L"y"}}},
      {3,
       25003,
       L"SetRotation{%0}( %1 , %2 , %3 )",
       {{22, 5509, L"effect handle"}, {22, 5510, L"x 0~360"}, {22, 5511, L"y 0~360"}, {22, 5512, L"z 0~360"}}},
      {4,
       25004,
       L"SetScale{%0}( %1 , %2 , %3 )",
       {{22, 5513, L"effect handle"}, {22, 5514, L"x"}, {22, 5515, L"y"}, {22, 5516, L"z"}}},
      {5, 25005, L"SetSpeed{%0}( %1 )", {{22, 5517, L"effect handle"}, {22, 5518, L"speed"}}},
      {6, 25006, L"SetPaused{%0}( %1 )", {{22, 5519, L"effect handle"}, {22, 5520, L"bool"}}},
      {7, 25007, L"SetShown{%0}( %1 )", {{22, 5521, L"effect handle"}, {22, 5522, L"bool"}}},
      {8, 25008, L"SetAllColor{%0}( %1 )", {{22, 5523, L"effect handle"}, {22, 5524, L"color"}}},
      {9, 25009, L"StopEffect{%0}( %1 )", {{22, 5525, L"effect handle"}}},
  };
  return actions;
}

// An entry is read as code, flags, parameter count n, n types, then n title ids, with two more
// words before the code. Action 0 reads 25000, 5000, then 0, 0, 2, 22, 45, 5501, 5502, with the
// returned pointer at the third word.
TEST_F(EditorFace, ActionInfosPointAtCodeFlagsTypesAndTitles) {
  for (const ActionCase& a : Actions()) {
    SCOPED_TRACE(a.code);
    const std::int16_t* info = ext().GetActionInfos(services(), a.code);
    ASSERT_NE(info, nullptr);
    const int n = static_cast<int>(a.params.size());
    EXPECT_EQ(info[0], a.code);
    EXPECT_EQ(info[1], 0) << "flags";
    // Fatal on a mismatch, because n sets where the title ids start and how far the loop reads.
    ASSERT_EQ(info[2], n);
    for (int p = 0; p < n; ++p) {
      EXPECT_EQ(info[3 + p], a.params[p].type) << "type of parameter " << p;
      // The title ids come after all the types, not paired with them: with four parameters, action
      // 3 has its types at 3 to 6 and its title ids at 7 to 10.
      EXPECT_EQ(info[3 + n + p], a.params[p].titleId) << "title of parameter " << p;
    }
    // The words before the entry's code: its menu id and display-text id.
    EXPECT_EQ(info[-2], a.menuId);
    EXPECT_EQ(info[-1], 5000 + a.code);
  }
  // The table's closing zero follows the last entry.
  const std::int16_t* last = ext().GetActionInfos(services(), 9);
  // Action 9 has one parameter, so its entry fills words 0 to 4 and the zero is word 5. This holds
  // only while 9 is the table's last entry; an action placed after it moves the zero.
  EXPECT_EQ(last[3 + 2 * last[2]], 0);
}

TEST_F(EditorFace, ExpressionInfosHaveNoParameters) {
  const struct { std::int16_t code, menuId, textId; } cases[] = {{0, 27000, 7000}, {1, 27001, 7001}};
  for (const auto& c : cases) {
    const std::int16_t* info = ext().GetExpressionInfos(services(), c.code);
    ASSERT_NE(info, nullptr) << c.code;
    EXPECT_EQ(info[0], c.code);
    EXPECT_EQ(info[1], 0);
    EXPECT_EQ(info[2], 0);
    EXPECT_EQ(info[-2], c.menuId);
    EXPECT_EQ(info[-1], c.textId);
  }
}

TEST_F(EditorFace, CodesNotInATableGiveNoEntry) {
  // 10 is the first code past the actions. The others try a negative code, a value that fills one
  // byte, and both ends of the 16-bit range.
  const std::int16_t codes[] = {10, 11, -1, 255, 32767, -32768};
  for (std::int16_t code : codes) {
    EXPECT_EQ(ext().GetActionInfos(services(), code), nullptr) << code;
    EXPECT_EQ(ext().GetConditionInfos(services(), code), nullptr) << code;
    EXPECT_EQ(ext().GetExpressionInfos(services(), code), nullptr) << code;
  }
  // Code 0 is valid for actions and expressions but has no condition, and 2 is the first code past
  // the expressions. Neither fits the loop above, whose codes must be absent from all three
  // tables.
  EXPECT_EQ(ext().GetConditionInfos(services(), 0), nullptr);
  EXPECT_EQ(ext().GetExpressionInfos(services(), 2), nullptr);
}

TEST_F(EditorFace, CodeFromMenu) {
  using CodeFn = std::int16_t(__stdcall*)(void*, std::int16_t);
  const struct {
    const char* fn;
    // The three lookups share one signature and calling convention, so a row can carry the
    // function it tests. A menu id is looked up in its own table only: 27000 is expression 0 but
    // gives -1 as an action.
    CodeFn call;
    std::int16_t menuId, code;
  } cases[] = {
      {"action", ext().GetActionCodeFromMenu, 25000, 0},
      {"action", ext().GetActionCodeFromMenu, 25001, 1},
      {"action", ext().GetActionCodeFromMenu, 25005, 5},
      {"action", ext().GetActionCodeFromMenu, 25008, 8},  // in no menu, still found
      {"action", ext().GetActionCodeFromMenu, 25009, 9},
      {"action", ext().GetActionCodeFromMenu, 25010, -1},
      {"action", ext().GetActionCodeFromMenu, 27000, -1},
      {"action", ext().GetActionCodeFromMenu, 0, -1},
      {"action", ext().GetActionCodeFromMenu, -1, -1},
      {"expression", ext().GetExpressionCodeFromMenu, 27000, 0},
      {"expression", ext().GetExpressionCodeFromMenu, 27001, 1},  // in no menu
      {"expression", ext().GetExpressionCodeFromMenu, 27002, -1},
      {"expression", ext().GetExpressionCodeFromMenu, 25000, -1},
      {"expression", ext().GetExpressionCodeFromMenu, 0, -1},
      {"condition", ext().GetConditionCodeFromMenu, 25000, -1},
      {"condition", ext().GetConditionCodeFromMenu, 27000, -1},
      {"condition", ext().GetConditionCodeFromMenu, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(services(), c.menuId), c.code) << c.fn << " menu id " << c.menuId;
}

MenuItem Command(UINT id, const wchar_t* text) {
  MenuItem item;
  item.kind = MenuItem::Kind::kCommand;
  item.id = id;
  item.text = text;
  return item;
}
// Relies on a default-built MenuItem being of the separator kind.
MenuItem Separator() { return MenuItem(); }
MenuItem Submenu(const wchar_t* text, std::vector<MenuItem> children) {
  MenuItem item;
  item.kind = MenuItem::Kind::kSubmenu;
  item.text = text;
  item.children = std::move(children);
  return item;
}

// Compares the formatted text first, so that a failure shows both menus whole, then walks the
// items. The loop does not compare ids or texts itself; that part rests on what FormatMenu prints.
void ExpectSameMenu(const std::vector<MenuItem>& got, const std::vector<MenuItem>& want) {
  EXPECT_EQ(simhost::FormatMenu(got), simhost::FormatMenu(want));
  // Fatal because the loop indexes both lists by the size of the first. It leaves only this level
  // of the recursion, so the caller still goes on to destroy its menu.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    if (got[i].kind != MenuItem::Kind::kSeparator) {
      EXPECT_EQ(got[i].state, 0u) << "no item is grayed or checked: " << i;
    }
    // Goes down by the kind that was read; if the wanted kind differs, the check above has already
    // reported it.
    if (got[i].kind == MenuItem::Kind::kSubmenu) ExpectSameMenu(got[i].children, want[i].children);
  }
}

// Action 8 (25008) has an info entry but must not appear here, so the wanted list goes from 25007
// to 25009.
TEST_F(EditorFace, ActionMenuIsTheResourcePopupsItems) {
  HMENU menu = ext().GetActionMenu(services(), nullptr, nullptr);
  ASSERT_NE(menu, nullptr);
  ExpectSameMenu(simhost::ReadMenu(menu),
                 {Separator(), Command(25000, L"LoadEffectPool (global)"), Command(25001, L"PlayEffect"), Separator(),
                  Submenu(L"Manage Effect",
                          {Command(25002, L"SetLocation"), Command(25003, L"SetRotation"), Command(25004, L"SetScale"),
                           Command(25005, L"SetSpeed"), Command(25006, L"SetPaused"), Command(25007, L"SetShown"),
                           Command(25009, L"StopEffect")}),
                  Separator()});
  // The caller owns the returned menu. DestroyMenu also frees the popup nested inside it.
  DestroyMenu(menu);
}

// Only expression 0 is offered; 27001 still maps to a code but has no item. The two neighbouring
// separators at the end are expected as they stand.
TEST_F(EditorFace, ExpressionMenuIsTheResourcePopupsItems) {
  HMENU menu = ext().GetExpressionMenu(services(), nullptr, nullptr);
  ASSERT_NE(menu, nullptr);
  ExpectSameMenu(simhost::ReadMenu(menu),
                 {Separator(), Command(27000, L"getLastPlayHandle"), Separator(), Separator()});
  DestroyMenu(menu);
}

TEST_F(EditorFace, EachMenuCallBuildsANewMenu) {
  HMENU first = ext().GetActionMenu(services(), nullptr, nullptr);
  HMENU second = ext().GetActionMenu(services(), nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  DestroyMenu(first);
  // The second menu is read after the first is gone, so a popup shared between the two would show
  // up here. Six counts the top level only: three separators, two commands and one submenu.
  EXPECT_EQ(simhost::ReadMenu(second).size(), 6u) << "the host's copy is its own";
  DestroyMenu(second);
}

TEST_F(EditorFace, DisplayTexts) {
  for (const ActionCase& a : Actions()) {
    wchar_t text[128];
    // With the buffer full of sentinels, the text compares equal only if the call also wrote the
    // terminator.
    FillSentinel(text);
    ext().GetActionString(services(), a.code, text, 128);
    EXPECT_STREQ(text, a.text) << a.code;
  }
  const struct {
    std::int16_t code;
    const wchar_t* text;
  } expressions[] = {{0, L"getLastPlayHandle("}, {1, L"getRestInstancesCount("}};
  for (const auto& e : expressions) {
    wchar_t text[128];
    ext().GetExpressionString(services(), e.code, text, 128);
    EXPECT_STREQ(text, e.text) << e.code;
  }
}

// The capacity counts the terminator: 11 leaves room for the ten letters of "PlayEffect", and 1
// for the terminator alone. Zero or less must write nothing.
TEST_F(EditorFace, DisplayTextKeepsToTheCapacity) {
  const struct {
    std::int16_t capacity;
    const wchar_t* text;  // null: buffer untouched
  } cases[] = {{11, L"PlayEffect"}, {1, L""}, {0, nullptr}, {-5, nullptr}};
  for (const auto& c : cases) {
    // Larger than every capacity tried, so that a write past the limit lands in sentinels instead
    // of outside the array.
    wchar_t text[64];
    FillSentinel(text);
    ext().GetActionString(services(), 1, text, c.capacity);
    if (!c.text) {
      EXPECT_TRUE(Untouched(text)) << c.capacity;
      continue;
    }
    EXPECT_STREQ(text, c.text) << c.capacity;
    // Starts just past the terminator: index 11 for capacity 11, index 1 for capacity 1.
    for (std::size_t i = std::wcslen(c.text) + 1; i < 64; ++i)
      ASSERT_EQ(text[i], kSentinel) << "capacity " << c.capacity << " char " << i;
  }
}

// An unknown code must not even write an empty string, so a caller cannot take a changed buffer
// for granted.
TEST_F(EditorFace, DisplayTextOfAnUnknownCodeLeavesTheBuffer) {
  const std::int16_t codes[] = {10, -1, 32767};
  for (std::int16_t code : codes) {
    wchar_t a[32], e[32], c[32];
    FillSentinel(a), FillSentinel(e), FillSentinel(c);
    ext().GetActionString(services(), code, a, 32);
    ext().GetExpressionString(services(), code, e, 32);
    ext().GetConditionString(services(), code, c, 32);
    EXPECT_TRUE(Untouched(a) && Untouched(e) && Untouched(c)) << code;
  }
}

TEST_F(EditorFace, ActionTitles) {
  for (const ActionCase& a : Actions()) {
    for (std::size_t p = 0; p < a.params.size(); ++p) {
      wchar_t text[64];
      FillSentinel(text);
      ext().GetActionTitle(services(), a.code, static_cast<std::int16_t>(p), text, 64);
      EXPECT_STREQ(text, a.params[p].title) << a.code << " parameter " << p;
    }
  }
  // Parameter 2 of action 3 is titled "y 0~360"; four characters hold its first three and the
  // terminator.
  wchar_t cut[4];
  ext().GetActionTitle(services(), 3, 2, cut, 4);
  EXPECT_STREQ(cut, L"y 0");
}

TEST_F(EditorFace, TitlesNobodyHasLeaveTheBuffer) {
  const struct {
    const char* what;
    // Selects the title function below. GetExpressionTitle takes no parameter index, so the index
    // of those rows is not passed on.
    int table;  // 0 action, 1 condition, 2 expression
    std::int16_t code, index;
  } cases[] = {
      {"expression 0 has no parameter", 2, 0, 0},
      {"expression 1 has no parameter", 2, 1, 0},
      {"unknown expression", 2, 2, 0},
      {"LoadEffectPool has two parameters", 0, 0, 2},
      {"StopEffect has one parameter", 0, 9, 1},
      {"negative index", 0, 1, -1},
      {"unknown action", 0, 10, 0},
      {"no condition", 1, 0, 0},
  };
  for (const auto& c : cases) {
    wchar_t text[64];
    FillSentinel(text);
    if (c.table == 0) ext().GetActionTitle(services(), c.code, c.index, text, 64);
    if (c.table == 1) ext().GetConditionTitle(services(), c.code, c.index, text, 64);
    if (c.table == 2) ext().GetExpressionTitle(services(), c.code, text, 64);
    EXPECT_TRUE(Untouched(text)) << c.what;
  }
}

// Unlike the title calls, this one writes an empty string when it has nothing to give, for the
// unknown codes 2 and -1 as well.
TEST_F(EditorFace, ExpressionParamIsAnEmptyTextWhenThereIsNoTitle) {
  const struct { std::int16_t code, index; } cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) {
    wchar_t text[16];
    FillSentinel(text);
    ext().GetExpressionParam(services(), c.code, c.index, text, 16);
    EXPECT_EQ(text[0], L'\0') << c.code << "/" << c.index;
    // Just the terminator may be written, not a cleared buffer.
    EXPECT_EQ(text[1], kSentinel);
  }
  wchar_t none[4];
  FillSentinel(none);
  // With no capacity there is no room even for the terminator, so the empty text is not written
  // either.
  ext().GetExpressionParam(services(), 0, 0, none, 0);
  EXPECT_TRUE(Untouched(none));
}

}  // namespace
