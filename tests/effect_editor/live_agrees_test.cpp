// The live window and the editor agree: a save from the editor reloads the effect in
// an open `lumenfall-player --live` window, through the file watching the window
// already does, as any other program's save would.
#include <gtest/gtest.h>

#include "editor_support.h"

namespace editor_test {
namespace {

struct LiveWindow {
  static BOOL CALLBACK Found(HWND window, LPARAM self) {
    auto* live = reinterpret_cast<LiveWindow*>(self);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner != live->process || std::string(name) != "LumenfallLiveWindow" || !IsWindowVisible(window)) return TRUE;
    live->window = window;
    return FALSE;
  }
  HWND Find() {
    for (int tries = 0; tries < 600 && !window; ++tries) {
      EnumWindows(Found, reinterpret_cast<LPARAM>(this));
      if (!window) Sleep(50);
    }
    return window;
  }
  // The middle of the window's client area as the screen shows it, once it is green
  // (a minute at most); false when it never is.
  bool TurnsGreen() {
    for (int tries = 0; tries < 1200; ++tries) {
      RECT client;
      GetClientRect(window, &client);
      POINT at = {client.right / 2, client.bottom / 2};
      ClientToScreen(window, &at);
      HDC screen = GetDC(nullptr);
      COLORREF c = GetPixel(screen, at.x, at.y);
      ReleaseDC(nullptr, screen);
      if (GetGValue(c) > 150 && GetRValue(c) < 60 && GetBValue(c) < 60) return true;
      Sleep(50);
    }
    return false;
  }
  DWORD process = 0;
  HWND window = nullptr;
};

TEST(LiveWindowAndEditor, ASaveFromTheEditorReloadsInTheLiveWindow) {
  std::string folder = NewFolder("live");
  std::string source = folder + "\\square.json";
  WriteText(source, Square("[255, 0, 0]"));
  std::string log = folder + "\\live.txt";
  harness::Child player("lumenfall-player.exe --live --effect \"" + source + "\" --frames 30", "", log, log);
  ASSERT_TRUE(player.started());
  LiveWindow live;
  live.process = player.id();
  ASSERT_NE(live.Find(), nullptr) << ReadText(log);

  Editor editor("\"" + source + "\"", "editor-live");
  ASSERT_TRUE(editor.Ready()) << editor.errors();
  json session = json::parse(editor.Get("api/session")->body);
  auto saved = editor.Post("api/save", {{"text", Square("[0, 255, 0]")}, {"baseRevision", session["revision"]}});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_TRUE(live.TurnsGreen()) << ReadText(log);
  editor.Post("api/quit", json::object());
  EXPECT_EQ(editor.Exit(30000), 0u);
  PostMessageA(live.window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(player.Wait(30000), 0u) << ReadText(log);
}

}  // namespace
}  // namespace editor_test
