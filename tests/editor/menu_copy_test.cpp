// The menu copy on source menus that no resource of the extension holds: state
// flags, texts longer than the copy's buffer, submenus nested in depth.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "editor_menus.h"
#include "host/menus.h"

namespace {

using simhost::MenuItem;

// Builds source menus by hand, copies them with lumenfall::CopyMenuItems and compares what
// ReadMenu finds in the copy. A test completes source_ first and then calls Copy() once, because
// items added later would not be in the result. Both menus belong to the fixture and are destroyed
// after each test.
class MenuCopy : public ::testing::Test {
 protected:
  void TearDown() override {
    // DestroyMenu also destroys attached submenus, so the two trees must not share any: the copy
    // needs submenu handles of its own.
    if (source_) DestroyMenu(source_);
    if (copy_) DestroyMenu(copy_);
  }
  std::vector<MenuItem> Copy() {
    copy_ = CreatePopupMenu();
    lumenfall::CopyMenuItems(copy_, source_);
    return simhost::ReadMenu(copy_);
  }
  HMENU source_ = CreatePopupMenu();
  // Stays null until Copy() runs, which is why TearDown tests it.
  HMENU copy_ = nullptr;
};

TEST_F(MenuCopy, StateFlagsCarryOver) {
  AppendMenuW(source_, MF_STRING | MF_GRAYED, 101, L"grayed");
  AppendMenuW(source_, MF_STRING | MF_CHECKED, 102, L"checked");
  AppendMenuW(source_, MF_STRING, 103, L"plain");
  AppendMenuW(source_, MF_SEPARATOR, 0, nullptr);
  const auto items = Copy();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_NE(items[0].state & MF_GRAYED, 0u);
  EXPECT_EQ(items[0].state & MF_CHECKED, 0u);
  EXPECT_NE(items[1].state & MF_CHECKED, 0u);
  EXPECT_EQ(items[1].state & MF_GRAYED, 0u);
  // Compared with exactly 0 rather than by mask, so any stray state bit on a plain item fails.
  EXPECT_EQ(items[2].state, 0u);
  EXPECT_EQ(items[3].kind, MenuItem::Kind::kSeparator);
  EXPECT_EQ(simhost::FormatMenu(items), "[101] grayed (grayed)\n[102] checked (checked)\n[103] plain\n----\n");
}

TEST_F(MenuCopy, TextsAreCutTo79Characters) {
  // 79 is the longest text kept whole and 80 the first that loses a character.
  const struct { std::size_t length, kept; } cases[] = {{79, 79}, {80, 79}, {200, 79}, {1, 1}};
  UINT id = 200;
  for (const auto& c : cases) AppendMenuW(source_, MF_STRING, id++, std::wstring(c.length, L'a').c_str());
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 300, L"inner");
  // With MF_POPUP the id argument carries the submenu's handle, and source_ takes over its
  // destruction.
  AppendMenuW(source_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), std::wstring(120, L'b').c_str());
  const auto items = Copy();
  ASSERT_EQ(items.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].text, std::wstring(cases[i].kept, L'a')) << cases[i].length;
    EXPECT_EQ(items[i].id, 200 + i);
  }
  EXPECT_EQ(items[4].text, std::wstring(79, L'b'));
}

TEST_F(MenuCopy, SubmenusAreCopiedInDepth) {
  // Built from the innermost menu outwards, since a submenu needs its handle before it can be
  // attached.
  HMENU inner = CreatePopupMenu();
  AppendMenuW(inner, MF_STRING | MF_CHECKED, 3, L"deep");
  HMENU middle = CreatePopupMenu();
  AppendMenuW(middle, MF_STRING, 2, L"middle item");
  AppendMenuW(middle, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(middle, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"inner");
  AppendMenuW(source_, MF_POPUP, reinterpret_cast<UINT_PTR>(middle), L"middle");
  // A submenu without items must stay a submenu in the copy and not turn into a plain item.
  AppendMenuW(source_, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"empty");
  const auto items = Copy();
  EXPECT_EQ(simhost::FormatMenu(items),
            "middle >\n"
            "  [2] middle item\n"
            "  ----\n"
            "  inner >\n"
            "    [3] deep (checked)\n"
            "empty >\n");
  // Only the top level is counted here; deeper items are held inside their submenu's entry.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].kind, MenuItem::Kind::kSubmenu);
}

TEST_F(MenuCopy, AnEmptySourceCopiesNothing) { EXPECT_TRUE(Copy().empty()); }

}  // namespace
