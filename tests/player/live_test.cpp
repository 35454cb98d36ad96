// lumenfall-player --live as a user meets it, in a real window on the X display of
// the test run: the effect shows; an edit of its source while it plays changes the
// window's pixels; a refused edit keeps the last picture, says the compiler's message
// and shows it on the window's strip; the keys pause, step, restart and quit. One
// test, since its window is read off the screen, where two would overlap.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_process.h"
#include "live_window.h"
#include "output.h"
#include "player_support.h"

namespace player {
namespace {

using namespace player_test;

// A square of one colour that lives far longer than the loop: every frame but the
// first (an effect starts drawing the frame after PlayEffect) shows the same picture.
std::string Square(const char* colour, int life) {
  return std::string(R"({"nodes": [{"render": "sprite", "blend": "add", "spawn": {"count": 1}, "life": )") +
         std::to_string(life) + R"(, "scale": 6, "color": )" + colour + "}]}";
}

// A player run without waiting for its end; its output goes to a file.
class LivePlayer {
 public:
  explicit LivePlayer(const std::string& args)
      : log_(Scratch() + "\\live-output.txt"), child_("lumenfall-player.exe " + args, "", log_, log_) {}
  bool started() const { return child_.started(); }
  std::string output() const { return ReadText(log_); }

  // The player's window, once it is there (null when it never came).
  HWND Window() {
    for (int tries = 0; tries < 600 && !window_; ++tries) {
      EnumWindows(Found, reinterpret_cast<LPARAM>(this));
      if (!window_) Sleep(50);
    }
    return window_;
  }

  // Waits for the process's end (a minute at most); its exit code, or 259 while it runs.
  DWORD Exit() { return child_.Wait(60000); }

  // Waits until the output holds `text` (a minute at most).
  bool Said(const std::string& text) {
    for (int tries = 0; tries < 1200; ++tries) {
      if (output().find(text) != std::string::npos) return true;
      Sleep(50);
    }
    return false;
  }

 private:
  static BOOL CALLBACK Found(HWND window, LPARAM self) {
    auto* player = reinterpret_cast<LivePlayer*>(self);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner != player->child_.id() || std::string(name) != "LumenfallLiveWindow" || !IsWindowVisible(window))
      return TRUE;
    player->window_ = window;
    return FALSE;
  }

  std::string log_;
  harness::Child child_;
  HWND window_ = nullptr;
};

// A pixel of the window's client area as the screen shows it.
COLORREF ScreenPixel(HWND window, int x, int y) {
  POINT at = {x, y};
  ClientToScreen(window, &at);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// The lines of text on the window's strip (the bottom `height` rows of its client
// area): runs of rows that hold a pixel of the text's light colour.
int StripTextLines(HWND window, int height) {
  RECT client;
  GetClientRect(window, &client);
  POINT at = {0, client.bottom - height};
  ClientToScreen(window, &at);
  HDC screen = GetDC(nullptr);
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < height; ++y) {
    bool text = false;
    for (int x = 0; x < client.right && !text; ++x) {
      COLORREF c = GetPixel(screen, at.x + x, at.y + y);
      text = GetRValue(c) > 200 && GetGValue(c) > 150;
    }
    if (text && !inLine) ++lines;
    inLine = text;
  }
  ReleaseDC(nullptr, screen);
  return lines;
}

enum class Hue { Red, Green, Blue, Dark, Other };
Hue HueOf(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (r < 40 && g < 40 && b < 40) return Hue::Dark;
  if (r > 150 && g < 60 && b < 60) return Hue::Red;
  if (g > 150 && r < 60 && b < 60) return Hue::Green;
  if (b > 150 && r < 60 && g < 60) return Hue::Blue;
  return Hue::Other;
}

// Waits until the window's middle shows the hue (a minute at most); false if it never does.
bool Shows(HWND window, Hue hue) {
  RECT client;
  GetClientRect(window, &client);
  for (int tries = 0; tries < 1200; ++tries) {
    if (HueOf(ScreenPixel(window, 320, 240)) == hue) return true;
    Sleep(50);
  }
  return false;
}

std::string Title(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The frame number the title names ("live.json - frame 37/60 - ...").
int TitleFrame(HWND window) {
  std::string title = Title(window);
  std::size_t at = title.find(" - frame ");
  return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + 9);
}

// Waits until the title holds the text (ten seconds at most).
bool TitleSays(HWND window, const std::string& text) {
  for (int tries = 0; tries < 200; ++tries) {
    if (Title(window).find(text) != std::string::npos) return true;
    Sleep(50);
  }
  return false;
}

void Press(HWND window, WPARAM key) { PostMessageA(window, WM_KEYDOWN, key, 1); }

TEST(LivePlay, EditsOfTheSourceShowInTheWindowAndARefusedOneKeepsTheLastPicture) {
  std::string source = Scratch() + "\\live.json";
  WriteText(source, Square("[255, 0, 0]", 1000));
  LivePlayer player("--live --effect " + FullPath(source) + " --frames 30");
  ASSERT_TRUE(player.started());
  HWND window = player.Window();
  ASSERT_NE(window, nullptr) << "no live window came: " << player.output();
  // On top of anything else on the display, where its pixels are read.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);  // the --effect frame, and the strip below it
  EXPECT_GT(client.bottom, 480);
  ASSERT_TRUE(Shows(window, Hue::Red)) << "the effect never showed: " << player.output();
  EXPECT_TRUE(Exists(Scratch() + "\\live.efk")) << "the source was not compiled beside itself";
  EXPECT_TRUE(TitleSays(window, "live.json - frame ")) << Title(window);
  EXPECT_NE(Title(window).find(" draws - update "), std::string::npos) << Title(window);

  // An edit while it plays: the window changes.
  DWORD edited = GetTickCount();
  WriteText(source, Square("[0, 255, 0]", 1000));
  EXPECT_TRUE(Shows(window, Hue::Green)) << "the edit never showed: " << player.output();
  std::printf("the edit showed in the window %lu ms after it was saved\n", GetTickCount() - edited);

  // A refused edit: the message is said and shown, the last good effect plays on.
  WriteText(source, Square("[0, 0, 255]", 0));
  EXPECT_TRUE(player.Said("live.json:1: nodes[0].life: expected a number > 0, got 0")) << player.output();
  EXPECT_TRUE(player.Said("the last good compiled effect plays on")) << player.output();
  // Half a second of looks at least, and up to five until green shows: a loaded
  // machine may hold the player on a loop's dark first frame for a while.
  int seen[5] = {};
  for (int look = 0; look < 200 && (look < 20 || !seen[static_cast<int>(Hue::Green)]); ++look) {
    Hue hue = HueOf(ScreenPixel(window, 320, 240));
    EXPECT_NE(hue, Hue::Blue) << "the refused source was played";
    ++seen[static_cast<int>(hue)];
    Sleep(25);
  }
  EXPECT_GT(seen[static_cast<int>(Hue::Green)], 0)
      << "the last good picture is gone; looks seen red " << seen[0] << ", blue " << seen[2] << ", dark " << seen[3]
      << ", other " << seen[4] << "; title: " << Title(window) << "; output: " << player.output();
  COLORREF strip = ScreenPixel(window, 2, client.bottom - 2);
  EXPECT_GT(GetRValue(strip), 2 * GetGValue(strip)) << "the strip does not show the refusal";
  // The refusal and, on a line of its own, what happens now: both on the strip.
  EXPECT_GE(StripTextLines(window, simhost::LiveWindow::kStripHeight), 2)
      << "the strip does not show the refusal and the advice on lines of their own";

  // A texture that is not there (the effect runtime would load nothing of the
  // effect): said and shown on the strip, the compiled effect left as it was and the
  // last good one (green) on screen; once the texture is saved there, the effect is
  // compiled with it and shows it.
  WriteText(source, Square("[0, 255, 0]", 1000));
  auto alarmed = [&] {
    COLORREF c = ScreenPixel(window, 2, client.bottom - 2);
    return GetRValue(c) > 2 * GetGValue(c);
  };
  for (int tries = 0; tries < 1200 && alarmed(); ++tries) Sleep(50);
  ASSERT_FALSE(alarmed()) << "the good save did not clear the strip: " << player.output();
  const std::string compiled = ReadText(Scratch() + "\\live.efk");
  std::string textured = Square("[255, 255, 255]", 1000);
  textured.insert(textured.find(R"("spawn")"), R"("texture": "swatch.png", )");
  WriteText(source, textured);
  EXPECT_TRUE(player.Said("nodes[0].texture: the texture \"swatch.png\" is not at ")) << player.output();
  EXPECT_TRUE(player.Said("the last good compiled effect plays on with its textures")) << player.output();
  int dark = 0, green = 0;
  for (int look = 0; look < 200 && (look < 20 || !green); ++look) {
    Hue hue = HueOf(ScreenPixel(window, 320, 240));
    dark += hue == Hue::Dark;
    green += hue == Hue::Green;
    Sleep(25);
  }
  EXPECT_GT(green, 0) << "the effect is gone with its texture; dark looks " << dark << "; output: " << player.output();
  EXPECT_TRUE(alarmed()) << "the strip does not show the missing texture";
  EXPECT_EQ(ReadText(Scratch() + "\\live.efk"), compiled) << "the compiled effect was rewritten with the missing path";
  simhost::Capture swatch;
  swatch.width = swatch.height = 8;
  swatch.pixels.assign(64, 0xFF0000FFu);  // blue
  std::string error;
  ASSERT_TRUE(WritePng(Scratch() + "\\swatch.png", swatch, &error)) << error;
  EXPECT_TRUE(Shows(window, Hue::Blue)) << "the texture never showed once saved: " << player.output();

  // The keys: space pauses (the frame stays), the right arrow steps one frame, R
  // restarts from frame 0, space plays on, Escape quits.
  Press(window, VK_SPACE);
  ASSERT_TRUE(TitleSays(window, " - paused")) << Title(window);
  int paused = TitleFrame(window);
  Sleep(200);
  EXPECT_EQ(TitleFrame(window), paused);
  Press(window, VK_RIGHT);
  EXPECT_TRUE(TitleSays(window, " - frame " + std::to_string((paused + 1) % 30) + "/30")) << Title(window);
  Press(window, 'R');
  EXPECT_TRUE(TitleSays(window, " - frame 0/30")) << Title(window);
  Press(window, VK_SPACE);
  for (int tries = 0; tries < 200 && TitleFrame(window) == 0; ++tries) Sleep(25);
  EXPECT_GT(TitleFrame(window), 0) << "it did not play on: " << Title(window);
  Press(window, VK_ESCAPE);
  EXPECT_EQ(player.Exit(), 0u) << player.output();

  // One cause met again and again: said three times, then once with how many more.
  std::string scene = R"({"frame": {"width": 64, "height": 48}, "frames": 20, "objects": [{"name": "a"}],
 "events": [)";
  for (int i = 0; i < 100; ++i)
    scene += std::string(i ? ", " : "") + R"({"frame": )" + std::to_string(i / 5) +
             R"(, "object": "a", "action": "PlayEffect", "params": [3, 1, 1]})";
  WriteText(Scratch() + "\\alike.json", scene + "]}");
  LivePlayer alike("--live " + FullPath(Scratch() + "\\alike.json"));
  ASSERT_TRUE(alike.started());
  EXPECT_TRUE(alike.Said("warning: and 97 more like \"")) << alike.output();
  EXPECT_NE(alike.output().find("\", in frames 0 to 19"), std::string::npos) << alike.output();
  std::size_t said = 0;
  const std::string output = alike.output();
  for (std::size_t at = output.find("slot 3 was never loaded"); at != std::string::npos;
       at = output.find("slot 3 was never loaded", at + 1))
    ++said;
  EXPECT_EQ(said, 4u) << output;  // three, and the one the summing-up quotes
  HWND second = alike.Window();
  ASSERT_NE(second, nullptr);
  Press(second, VK_ESCAPE);
  EXPECT_EQ(alike.Exit(), 0u) << alike.output();
}

}  // namespace
}  // namespace player
