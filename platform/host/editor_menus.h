// Reads a menu the extension returned back into a tree, through Win32 only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace simhost {

struct MenuItem {
  enum class Kind { kSeparator, kCommand, kSubmenu };
  Kind kind = Kind::kSeparator;
  UINT id = 0;                     // command id (commands only)
  std::wstring text;               // empty for separators
  UINT state = 0;                  // MFS_* flags
  std::vector<MenuItem> children;  // submenus only
};

// The items of `menu`, submenus read in depth.
std::vector<MenuItem> ReadMenu(HMENU menu);

// One line per item, indented two blanks per level: "----" for a separator,
// "[25000] text" for a command (with " (grayed)" / " (checked)" when so), "text >"
// for a submenu.
std::string FormatMenu(const std::vector<MenuItem>& items, int depth = 0);

}  // namespace simhost
