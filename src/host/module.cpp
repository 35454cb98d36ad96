#include "host/module.h"

namespace {
HINSTANCE g_module = nullptr;
}

namespace lumenfall {

HINSTANCE ModuleHandle() { return g_module; }

void LoadText(unsigned id, wchar_t* buffer, int capacity) {
  if (!buffer || capacity < 1) return;
  // With room for the terminator only, some loaders write nothing: the text is empty.
  if (capacity == 1) {
    buffer[0] = 0;
    return;
  }
  LoadStringW(g_module, id, buffer, capacity);
}

}  // namespace lumenfall

// Entry routine for process and thread notifications: keep the handle on attach,
// answer success to every notification.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}
