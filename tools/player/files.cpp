/*
 * Wraps Win32 file calls, widening each UTF-8 path first. The current folder belongs to the whole
 * process, so while an InFolder is entered, relative paths given to the other functions are read
 * against its folder.
 */
#include "files.h"

#include <windows.h>

#include "text_util.h"

namespace player {

using tools::Narrow;
using tools::Widen;

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  // The end of the file is a successful read of 0 bytes; a failed read ends the loop with ok
  // false, and bytes may then hold a part.
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) bytes->append(buffer, got);
  CloseHandle(file);
  return ok;
}

std::string FullPath(const std::string& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(Widen(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  // A result of the buffer's size or more is the length needed, not a path written.
  return n == 0 || n >= MAX_PATH * 4 ? path : Narrow(std::wstring(buffer, n));
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

InFolder::InFolder(const std::string& folder) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  if (n > 0 && n < MAX_PATH * 4) started_.assign(buffer, n);
  // Not entered when the starting folder is unknown, as Leave could not go back.
  entered_ = !started_.empty() && SetCurrentDirectoryW(Widen(folder).c_str()) != 0;
}

void InFolder::Leave() {
  if (entered_) SetCurrentDirectoryW(started_.c_str());
  // Makes the destructor's call do nothing after an early Leave.
  entered_ = false;
}

}  // namespace player
