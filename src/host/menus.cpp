#include "host/menus.h"

#include <cstdint>
#include <cstdlib>

#include "host/host_services.h"
#include "host/module.h"
#include "host/resource_ids.h"

namespace lumenfall {
namespace {
// The state flags of a command item that carry over; owner-draw and bitmap flags
// would change how the text argument is read, so they are not passed on.
constexpr UINT kCopiedStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_MENUBREAK | MF_MENUBARBREAK;
}  // namespace

HMENU BuildMenu(unsigned id) {
  HMENU loaded = LoadMenuW(ModuleHandle(), MAKEINTRESOURCEW(id));
  if (!loaded) return nullptr;
  HMENU items = GetSubMenu(loaded, 0);
  HMENU popup = items ? CreatePopupMenu() : nullptr;
  if (popup) CopyMenuItems(popup, items);
  DestroyMenu(loaded);
  return popup;
}

void CopyMenuItems(HMENU destination, HMENU source) {
  const int count = GetMenuItemCount(source);
  if (count <= 0) return;
  auto* text = static_cast<wchar_t*>(std::calloc(kMenuTextCapacity, sizeof(wchar_t)));
  if (!text) return;
  for (int position = 0; position < count; ++position) {
    const UINT id = GetMenuItemID(source, position);
    if (id == 0) {
      AppendMenuW(destination, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    text[0] = 0;
    GetMenuStringW(source, position, text, kMenuTextCapacity, MF_BYPOSITION);
    if (id == static_cast<UINT>(-1)) {
      HMENU submenu = CreatePopupMenu();
      if (!submenu) continue;
      if (!AppendMenuW(destination, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu), text)) {
        DestroyMenu(submenu);
        continue;
      }
      CopyMenuItems(submenu, GetSubMenu(source, position));
    } else {
      const UINT state = GetMenuState(source, position, MF_BYPOSITION) & kCopiedStateFlags;
      AppendMenuW(destination, MF_STRING | state, id, text);
    }
  }
  std::free(text);
}

}  // namespace lumenfall

using namespace lumenfall;

extern "C" {

HMENU __stdcall GetActionMenu(void* services, void*, void*) {
  return IsCompatibleHost(services) ? BuildMenu(IDR_ACTION_MENU) : nullptr;
}

// There is no condition menu resource: a compatible host gets null too.
HMENU __stdcall GetConditionMenu(void* services, void*, void*) {
  return IsCompatibleHost(services) ? BuildMenu(IDR_CONDITION_MENU) : nullptr;
}

HMENU __stdcall GetExpressionMenu(void* services, void*, void*) {
  return IsCompatibleHost(services) ? BuildMenu(IDR_EXPRESSION_MENU) : nullptr;
}

}  // extern "C"
