#include "install.h"

#include <windows.h>

#include "files.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;
using tools::Narrow;

namespace {

// `build` beside the player, else `release` below the Fusion folder the player's
// Tools\Lumenfall\ is in. When neither is there, where it belongs: the build's place
// for a player of a checkout, the release's for any other.
std::string Shipped(const std::string& build, const std::string& release) {
  std::string beside = PlayerFolder() + "\\" + build;
  std::string installed = FullPath(PlayerFolder() + "\\..\\..\\" + release);
  if (FileExists(beside)) return beside;
  if (FileExists(installed)) return installed;
  return FromCheckout() ? beside : installed;
}

}  // namespace

std::string PlayerFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  std::wstring path(buffer, n);
  std::size_t slash = path.find_last_of(L"\\/");
  return Narrow(slash == std::wstring::npos ? L"." : path.substr(0, slash));
}

bool FromCheckout() {
  static const bool checkout = FileExists(PlayerFolder() + "\\..\\CMakeCache.txt");
  return checkout;
}

std::string ShippedExtension() { return Shipped("Lumenfall.mfx", "Data\\Runtime\\Unicode\\Lumenfall.mfx"); }
std::string ShippedShowcase() {
  return Shipped("examples\\scenes\\showcase.json", "Examples\\Lumenfall\\scenes\\showcase.json");
}
std::string ShippedChartScript() { return PlayerFolder() + "\\chart.min.js"; }  // beside it in both

std::string RestoreAdvice() {
  if (FromCheckout()) return "the build puts it there (run ./dev build)";
  return "the Lumenfall zip puts it there (unpack the zip into your Fusion 2.5 folder again, keeping its folders)";
}

namespace {
// A full path, so that a command line works from any folder; quoted where it holds a space.
std::string Typed(const std::string& path) {
  std::string full = DisplayPath(FullPath(path));
  return full.find(' ') == std::string::npos ? full : "\"" + full + "\"";
}
}  // namespace

std::string CompileCommand(const std::string& source, const std::string& compiled) {
  if (FromCheckout()) return "./dev compile " + source + " (or effect_compiler " + source + " " + compiled + ")";
  return Typed(PlayerFolder() + "\\effect_compiler.exe") + " " + Typed(source) + " " + Typed(compiled);
}

std::string PlayCommand(const std::string& scene) {
  if (FromCheckout()) return "./dev demo " + scene;
  return Typed(PlayerFolder() + "\\lumenfall-player.exe") + " " + Typed(scene);
}

}  // namespace player
