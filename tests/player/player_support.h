// What the player's tests share: a scratch folder of the test process beside the
// sample effects, files in it, the built player run as a script runs it, PNG frames
// read back, and Unix commands run from under wine.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "child_process.h"
#include "text_files.h"

namespace player_test {

using test_files::ReadText;
using test_files::WriteText;

// A table row's label as a test name: letters and digits kept, anything else '_'.
inline std::string CaseName(const char* label) {
  std::string name;
  for (const char* c = label; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}
// Names the rows of a parameterised suite by their `label`.
struct LabelName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return CaseName(info.param.label);
  }
};

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  return std::string(buffer, n);
}

// A folder of this test process's own beside the sample effects (so that a scene
// in it reaches them as ../effects/), since ctest runs several processes at once.
inline const std::string& Scratch() {
  static const std::string folder = [] {
    // Wine gives a process id again in a later run: a folder left by an earlier
    // run is not this one's, so the first name not taken.
    const std::string base = "examples\\tests-" + std::to_string(GetCurrentProcessId());
    std::string path = base;
    for (int n = 1; !CreateDirectoryA(path.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS; ++n)
      path = base + "-" + std::to_string(n);
    return path;
  }();
  return folder;
}

// The scratch folder as a full path, for a player started in another folder.
inline std::string FullScratch() { return FullPath(Scratch()); }

inline void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// The names in a folder, "." and ".." left out.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

class ScratchCleanup : public testing::Environment {
 public:
  void TearDown() override { RemoveTree(Scratch()); }
};
inline const testing::Environment* const kScratchCleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

// The player as a script runs it: exit code and what it says.
struct Outcome {
  DWORD code = 0xFFFFFFFF;
  std::string output;
};

// Runs the player in the folder of `program` ("" for this one's), {s} standing for
// the scratch folder in both.
inline Outcome RunPlayer(std::string args, std::string program = "lumenfall-player.exe") {
  for (std::string* text : {&args, &program})
    for (std::size_t at; (at = text->find("{s}")) != std::string::npos;) text->replace(at, 3, FullScratch());
  std::size_t slash = program.find_last_of('\\');
  std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash);
  std::string log = Scratch() + "\\player-output.txt";
  Outcome outcome;
  // Minutes, not seconds: the whole suite at once may hold a run up that long.
  outcome.code = harness::RunChild(program + " " + args, folder, log, log, 180000);
  outcome.output = ReadText(log);
  return outcome;
}

constexpr std::uint32_t kBackground = 0x102030;

// Pixels that differ from the background in one half of a frame.
struct Blob {
  int count = 0;
  double x = 0, y = 0;  // centroid
};

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  Blob Half(int x0, int x1, std::uint32_t background = kBackground) const {
    Blob blob;
    for (int y = 0; y < height; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) != background) {
          ++blob.count;
          blob.x += x;
          blob.y += y;
        }
    if (blob.count) {
      blob.x /= blob.count;
      blob.y /= blob.count;
    }
    return blob;
  }
};

// The PNG's pixels; width 0 when it is not a whole PNG.
inline Frame LoadFrame(const std::string& path) {
  Frame frame;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &frame.width, &frame.height, &channels, 3);
  if (!data) return frame;
  frame.rgb.assign(data, data + static_cast<std::size_t>(frame.width) * frame.height * 3);
  stbi_image_free(data);
  return frame;
}

// The Unix path of a Windows path under wine; "" elsewhere.
inline std::string UnixPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "";
  std::string full = FullPath(path);
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, wide, MAX_PATH)) return "";
  char* name = unixName(wide);
  if (!name) return "";
  std::string unix = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

// Runs a command with the Unix shell under wine, which starts a Unix program named by
// its path but gives no handle to wait on: the command's end is seen through a
// marker file it writes. False when no shell answered (not under wine). `output`
// gets what the command printed, `status` its exit status.
inline bool RunUnixShell(const std::string& command, std::string* output, int* status) {
  static int serial = 0;
  std::string base = Scratch() + "\\unix-" + std::to_string(++serial);
  std::string out = UnixPath(base + ".out"), marker = UnixPath(base + ".status");
  if (out.empty() || marker.empty()) return false;
  std::string line = "/bin/sh -c \"(" + command + ") >'" + out + "' 2>&1; echo $? >'" + marker + ".tmp'; mv '" +
                     marker + ".tmp' '" + marker + "'\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  for (int waited = 0; !Exists(base + ".status"); waited += 20) {
    if (waited > 30000) return false;
    Sleep(20);
  }
  *status = std::atoi(ReadText(base + ".status").c_str());
  *output = ReadText(base + ".out");
  DeleteFileA((base + ".status").c_str());
  DeleteFileA((base + ".out").c_str());
  return true;
}

}  // namespace player_test
