// The player's files and folders: whole-file reads, full paths, and the current
// folder entered for a scope (Win32, UTF-8 paths).
#pragma once

#include <string>

namespace player {

// Reads the whole file into `bytes`; false when it cannot be opened or read. Files
// another program is writing or replacing (an editor saving) are read as they are.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// The full path of `path` against the current folder; the path itself when Windows
// cannot make one.
std::string FullPath(const std::string& path);

// "C:\x", "\x" and "/x" are absolute; "x" and "..\x" are read against a folder.
bool IsAbsolute(const std::string& path);
inline bool IsRelative(const std::string& path) { return !IsAbsolute(path); }

// A file (not a folder) is there.
bool FileExists(const std::string& path);

// The current folder is `folder` while this lives (relative effect paths are opened
// against it, as the extension opens them), and the one it replaced again once it
// goes, on every way out of the scope.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder() { Leave(); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  // False when the folder could not be entered (the current folder is unchanged).
  bool entered() const { return entered_; }
  // Goes back before the scope ends.
  void Leave();

 private:
  std::wstring started_;
  bool entered_ = false;
};

}  // namespace player
