/*
 * Converts strings between UTF-8 and UTF-16 with Win32 calls, and turns a path into the form shown
 * to the user, going through Widen on the way.
 */
#include "text_util.h"

#include <windows.h>


namespace player {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The length is passed, so no terminator is counted: the two bytes
  // C3 A9 give one wide character.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::string DisplayPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return path;
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(Widen(path).c_str(), MAX_PATH * 4, full, nullptr);
  // A buffer too small yields the length needed, hence the upper check.
  if (n == 0 || n >= MAX_PATH * 4) return path;
  char* name = unixName(full);
  if (!name) return path;
  std::string shown = name;
  // Wine allocates the name on the process heap, so it is copied first and freed here.
  HeapFree(GetProcessHeap(), 0, name);
  return shown;
}

}  // namespace player
