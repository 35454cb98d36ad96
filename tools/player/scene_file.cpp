// The scene file read from disk (Windows file I/O), then handed to ReadSceneText;
// apart from scene.cpp, so that the reader itself builds anywhere (the fuzz target).
#include "scene.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "text_util.h"

namespace player {

using tools::Widen;

ReadResult ReadSceneFile(const std::string& path) {
  ReadResult result;
  result.error.file = path;
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.status = ReadStatus::Unreadable;
    result.error.message = "this is a folder; name a scene file (.json) in it";
    return result;
  }
  FILE* file = _wfopen(Widen(path).c_str(), L"rb");
  if (!file) {
    int error = errno;
    result.status = ReadStatus::Unreadable;
    result.error.message = std::string("cannot open the scene file: ") + std::strerror(error);
    return result;
  }
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    result.status = ReadStatus::Unreadable;
    result.error.message = "cannot read the scene file";
    return result;
  }
  return ReadSceneText(text, path);
}

}  // namespace player
