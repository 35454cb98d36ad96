// Parameter titles over tables that the extension's own do not hold: a parameter
// without a title id shows its entry's menu item, found by command through the
// submenus of a menu of this program's resources (title_menu.rc).
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>

#include "host/code_titles.h"

namespace {

constexpr unsigned kMenu = 30000;  // in title_menu.rc
constexpr unsigned kNoSuchMenu = 30001;

// menu id, text id, code, flags, count, types..., titles...
constexpr std::int16_t kTable[] = {
    901, 0, 0, 0, 2, 22, 22, 0, 950,  // item in a submenu; parameter 1 has a title
    900, 0, 1, 0, 1, 22, 0,           // item at the top level
    902, 0, 2, 0, 1, 22, 0,           // an item the menu does not hold
    0,
};

constexpr wchar_t kSentinel = 0xBEEF;

struct TitleCase {
  const char* what;
  std::int16_t code;
  int index;
  unsigned menu;
  std::int16_t capacity;
  const wchar_t* title;  // null: the buffer is left as it was
};

TEST(CodeTitle, TitleTextOrMenuItemOrNothing) {
  const TitleCase cases[] = {
      {"title id", 0, 1, kMenu, 32, L"titled parameter"}, {"item in a submenu", 0, 0, kMenu, 32, L"nested item"},
      {"item at the top", 1, 0, kMenu, 32, L"top item"},  {"item cut to the capacity", 0, 0, kMenu, 5, L"nest"},
      {"no such item", 2, 0, kMenu, 32, nullptr},         {"no such menu", 0, 0, kNoSuchMenu, 32, nullptr},
      {"no such code", 3, 0, kMenu, 32, nullptr},         {"index past the parameters", 1, 1, kMenu, 32, nullptr},
      {"negative index", 0, -1, kMenu, 32, nullptr},      {"no room", 0, 0, kMenu, 0, nullptr},
  };
  for (const TitleCase& c : cases) {
    wchar_t buffer[32];
    for (auto& ch : buffer) ch = kSentinel;
    lumenfall::GetCodeTitle(kTable, c.code, c.index, c.menu, buffer, c.capacity);
    if (!c.title) {
      for (wchar_t ch : buffer) ASSERT_EQ(ch, kSentinel) << c.what;
      continue;
    }
    EXPECT_STREQ(buffer, c.title) << c.what;
    for (std::size_t i = std::wcslen(c.title) + 1; i < 32; ++i)
      ASSERT_EQ(buffer[i], kSentinel) << c.what << ": character " << i;
  }
}

}  // namespace
