// Run once by ./dev at the start of each wine session, with its output going nowhere:
// the first window of a session starts wine's desktop process, which keeps the
// standard handles of whoever started it. Started here, it holds no test's pipe.
#include <windows.h>

int main() {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return 1;
  DestroyWindow(window);
  return 0;
}
