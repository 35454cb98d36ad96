/*
 * Walks a Win32 menu by position into a tree of MenuItem values, and prints such a tree as
 * indented text. Both functions recurse at submenus: ReadMenu into the child handle, FormatMenu
 * one level deeper.
 */
#include "editor_menus.h"

#include "extension_module.h"

namespace simhost {

std::vector<MenuItem> ReadMenu(HMENU menu) {
  std::vector<MenuItem> items;
  // Win32 returns -1 for a handle that is not a menu; the loop then never runs and the result is
  // empty.
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) continue;
    MenuItem item;
    item.state = info.fState;
    // A default MenuItem is already a separator, so only its state needed filling in.
    if (info.fType & MFT_SEPARATOR) {
      items.push_back(item);
      continue;
    }
    // Read the text in a second call; keep what the first one said (wine clears
    // the submenu field when only the text is asked for).
    const HMENU submenu = info.hSubMenu;
    const UINT id = info.wID;
    // With no buffer given, the first call left the text length in cch, without the terminating
    // null. "Open" gives 4, so the buffer gets 5 characters and is cut back to 4 after the second
    // call.
    std::wstring text(info.cch + 1, L'\0');
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    info.fMask = MIIM_STRING;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    text.resize(info.cch);
    item.text = text;
    if (submenu) {
      item.kind = MenuItem::Kind::kSubmenu;
      item.children = ReadMenu(submenu);
    } else {
      item.kind = MenuItem::Kind::kCommand;
      item.id = id;
    }
    items.push_back(item);
  }
  return items;
}

std::string FormatMenu(const std::vector<MenuItem>& items, int depth) {
  std::string out;
  const std::string indent(2 * depth, ' ');
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::kSeparator: out += indent + "----\n"; break;
      case MenuItem::Kind::kCommand:
        out += indent + "[" + std::to_string(item.id) + "] " + Utf8(item.text);
        if (item.state & MFS_GRAYED) out += " (grayed)";
        if (item.state & MFS_CHECKED) out += " (checked)";
        out += "\n";
        break;
      case MenuItem::Kind::kSubmenu:
        out += indent + Utf8(item.text) + " >\n" + FormatMenu(item.children, depth + 1);
        break;
    }
  }
  return out;
}

}  // namespace simhost
