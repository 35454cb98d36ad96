/*
 * Opens a desktop window that stretches captured frames into a picture area, paints a status strip
 * below it, and queues the keys pressed in it. Open computes the sizes that painting later relies
 * on and hands the object's address to the window, where the window procedure picks it up. Show
 * and SetStatus store their data, then force a repaint of their own area, so drawing does not wait
 * for Pump. Key presses gather in a queue while messages are dispatched, and Pump returns and
 * empties it.
 */
#include "live_window.h"

#include <algorithm>

namespace simhost {
namespace {
const wchar_t kClass[] = L"LumenfallLiveWindow";
}  // namespace

std::unique_ptr<LiveWindow> LiveWindow::Open(int frameWidth, int frameHeight, const std::wstring& title,
                                             std::string* error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static bool registered = false;
  // The class is registered once per process; after a failure the flag stays false, so the next
  // Open tries again.
  if (!registered) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClass;
    registered = RegisterClassW(&windowClass) != 0;
  }
  std::unique_ptr<LiveWindow> live(new LiveWindow());
  live->frameWidth_ = frameWidth;
  live->frameHeight_ = frameHeight;
  // The whole frame when the screen holds it, else scaled down to what it holds.
  RECT work = {0, 0, 1280, 1024};
  // If this query fails, the 1280 x 1024 default above stays in use.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame = {0, 0, 100, 100};
  // Probes with a 100 x 100 client area: whatever the rectangle grows by is the border and
  // caption, which the picture cannot use.
  AdjustWindowRect(&frame, style, FALSE);
  int roomWidth = std::max(160, static_cast<int>(work.right - work.left - (frame.right - frame.left - 100)));
  int roomHeight =
      std::max(120, static_cast<int>(work.bottom - work.top - (frame.bottom - frame.top - 100)) - kStripHeight);
  // The smaller ratio wins, keeping the aspect, and 1.0 prevents enlarging. A 1920 x 1080 frame
  // with room for 960 x 900 gives min(1, 0.5, 0.83) = 0.5, so 960 x 540 is shown.
  double scale =
      std::min({1.0, static_cast<double>(roomWidth) / frameWidth, static_cast<double>(roomHeight) / frameHeight});
  live->shownWidth_ = std::max(1, static_cast<int>(frameWidth * scale));
  live->shownHeight_ = std::max(1, static_cast<int>(frameHeight * scale));
  RECT client = {0, 0, live->shownWidth_, live->shownHeight_ + kStripHeight};
  AdjustWindowRect(&client, style, FALSE);
  live->window_ = CreateWindowExW(0, kClass, title.c_str(), style, work.left, work.top, client.right - client.left,
                                  client.bottom - client.top, nullptr, nullptr, instance, live.get());
  if (!live->window_) {
    *error = "cannot open a window on the desktop (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  ShowWindow(live->window_, SW_SHOWNORMAL);
  SetForegroundWindow(live->window_);
  UpdateWindow(live->window_);
  return live;
}

LiveWindow::~LiveWindow() {
  if (window_) {
    // Detaches the object first, so messages sent during destruction get default handling instead
    // of reaching a dying object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void LiveWindow::Show(const Capture& picture) {
  // Keeps a copy because Windows can ask for a repaint at any later time, such as after the window
  // is uncovered.
  picture_ = picture;
  RECT area = {0, 0, shownWidth_, shownHeight_};
  InvalidateRect(window_, &area, FALSE);
  UpdateWindow(window_);
}

void LiveWindow::SetTitle(const std::wstring& title) { SetWindowTextW(window_, title.c_str()); }

void LiveWindow::SetStatus(const std::wstring& text, bool alarm) {
  // Repeating the same status costs no repaint, so callers may set it every frame.
  if (text == status_ && alarm == alarm_) return;
  status_ = text;
  alarm_ = alarm;
  RECT strip = {0, shownHeight_, shownWidth_, shownHeight_ + kStripHeight};
  InvalidateRect(window_, &strip, FALSE);
  UpdateWindow(window_);
}

std::vector<LiveWindow::Key> LiveWindow::Pump() {
  MSG message;
  // The null window handle drains messages for all windows of the calling thread, which must be
  // the one that called Open.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::vector<Key> keys;
  keys.swap(keys_);
  return keys;
}

void LiveWindow::Paint(HDC dc) {
  if (!picture_.empty()) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture_.width;
    info.bmiHeader.biHeight = -picture_.height;  // rows top-down, as captured
    info.bmiHeader.biPlanes = 1;
    // 32-bit BI_RGB matches the 0xAARRGGBB pixels directly; the top byte is ignored and rows need
    // no padding.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, 0, 0, shownWidth_, shownHeight_, 0, 0, picture_.width, picture_.height, picture_.pixels.data(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
  } else {
    RECT area = {0, 0, shownWidth_, shownHeight_};
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  RECT strip = {0, shownHeight_, shownWidth_, shownHeight_ + kStripHeight};
  HBRUSH back = CreateSolidBrush(alarm_ ? RGB(110, 20, 20) : RGB(24, 28, 36));
  FillRect(dc, &strip, back);
  DeleteObject(back);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, alarm_ ? RGB(255, 220, 200) : RGB(170, 180, 200));
  HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT text = strip;
  text.left += 6;
  text.right -= 6;
  // Margins of 4 above and below leave 56 of the strip's 64 pixels, which is four lines of 14.
  text.top += 4;
  text.bottom -= 4;
  // Wrapped at the strip's width; what does not fit in its lines ends in "...".
  DrawTextW(dc, status_.c_str(), static_cast<int>(status_.size()), &text,
            DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, font);
}

LRESULT CALLBACK LiveWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* live = reinterpret_cast<LiveWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE has stored the pointer, and others after the
  // destructor cleared it.
  if (!live) return DefWindowProcW(window, message, w, l);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      live->Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // every pixel is painted
    case WM_KEYDOWN:
      switch (w) {
        case VK_SPACE: live->keys_.push_back(Key::Pause); return 0;
        case VK_RIGHT: live->keys_.push_back(Key::Step); return 0;
        case 'R': live->keys_.push_back(Key::Restart); return 0;
        case VK_ESCAPE: live->keys_.push_back(Key::Quit); return 0;
      }
      break;
    // Returning here keeps DefWindowProcW from destroying the window, so window_ stays valid until
    // the destructor runs.
    case WM_CLOSE: live->keys_.push_back(Key::Quit); return 0;  // the play ends, then the window goes
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace simhost
