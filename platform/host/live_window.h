// A window on the desktop that shows what a live play draws, frame after frame, and
// hands back the keys pressed in it. The host's own window surfaces are off-screen
// (the surface library draws into render targets); this one shows their pictures,
// scaled down to fit the screen when the frame is larger, above a strip for a few
// lines of text (the keys, or a message such as a refused effect source, wrapped at
// the window's width, and what to do about it).
//
//   auto window = simhost::LiveWindow::Open(640, 480, L"scene.json", &error);
//   window->Show(runtime->CaptureWindow());
//   for (simhost::LiveWindow::Key key : window->Pump()) ...
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "capture_image.h"

namespace simhost {

class LiveWindow {
 public:
  enum class Key { Pause, Step, Restart, Quit };

  // Null, with the reason, when no window can be shown (no desktop: under wine, no X
  // display).
  static std::unique_ptr<LiveWindow> Open(int frameWidth, int frameHeight, const std::wstring& title,
                                          std::string* error);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  void Show(const Capture& picture);
  void SetTitle(const std::wstring& title);
  // The strip's text, wrapped at its width ("\n" starts a line); `alarm` draws it
  // as a problem.
  void SetStatus(const std::wstring& text, bool alarm);
  // Handles the window's messages; the keys pressed since the last call, in order.
  // Closing the window is Quit.
  std::vector<Key> Pump();
  HWND handle() const { return window_; }
  static constexpr int kStripLines = 4;
  static constexpr int kStripHeight = 8 + 14 * kStripLines;

 private:
  LiveWindow() = default;
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void Paint(HDC dc);

  HWND window_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;  // what Show gets
  int shownWidth_ = 0, shownHeight_ = 0;  // the picture's part of the client area
  Capture picture_;
  std::wstring status_;
  bool alarm_ = false;
  std::vector<Key> keys_;
};

}  // namespace simhost
