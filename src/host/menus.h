// Menus handed to the host's event editor, built from the library's menu resources.
#pragma once

#include <windows.h>

namespace lumenfall {

// Characters read for one item text, terminator included.
constexpr int kMenuTextCapacity = 80;

// A new popup holding a copy of the items of resource menu `id`'s first popup, or
// null when there is no such menu (or no popup in it). The popup is the caller's.
HMENU BuildMenu(unsigned id);

// Appends copies of `source`'s items to `destination`: separators, command items
// with their ids, texts and state flags, and submenus copied in depth.
void CopyMenuItems(HMENU destination, HMENU source);

}  // namespace lumenfall
