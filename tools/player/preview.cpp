/*
 * Collects the frames of a run and turns them into one animation by one of two routes, fixed in
 * the constructor. With apng_ set, Add feeds pixels to the ApngWriter and Finish stores its bytes.
 * Otherwise Add gathers paths of PNG files, and Finish lists them for an external encoder, starts
 * it and polls for its status file. Add must be called in playing order and Finish after the last
 * frame. The first failure to keep a frame is held in failed_ and ends the recording.
 */
#include "preview.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "output.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;
using tools::Narrow;
using tools::Widen;

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

// Under wine, the function that gives a Windows path's Unix path; null elsewhere.
UnixName WineUnixName() {
  // Looked up once and kept, a null result included. The export exists only in wine's kernel32, so
  // its presence also serves as the test for running under wine.
  static UnixName name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return name;
}

std::string UnixPath(const std::string& path) {
  UnixName name = WineUnixName();
  if (!name) return "";
  char* unix = name(Widen(path).c_str());
  if (!unix) return "";
  // The name is copied before the buffer is freed: wine allocates it on the process heap and
  // leaves it to the caller to release.
  std::string text = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return text;
}

// One argument as CommandLineToArgvW (and wine's start of a Unix program) reads it back.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only in front of a quote. There they are doubled and one more
    // escapes the quote itself, so two of them before a quote become five; before any other
    // character they are copied unchanged.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows these, so they are doubled too. Otherwise a folder name ending in a
  // backslash would escape that quote and run into the next argument.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// Works from the bottom up, because RemoveDirectoryW takes only an empty directory. The search is
// closed first, since an open one can hold the directory. Failures are ignored, and a folder that
// was never created is simply not found.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads at most 4096 bytes and drops the line ends at the close, so that "ok" matches with or
// without a newline. A file that cannot be opened or read gives an empty string.
std::string ReadSmallFile(const std::string& path) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char buffer[4096];
  DWORD got = 0;
  std::string text;
  if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
  CloseHandle(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

void PreviewSize(int width, int height, int* previewWidth, int* previewHeight) {
  // The smallest factor wins, so both limits hold and the shape is kept; the 1.0 prevents
  // enlarging. For 1920 x 1080 the factors are 1/3 and 4/9, which gives 640 x 360. Width and
  // height must not be zero.
  double scale =
      std::min({1.0, static_cast<double>(kPreviewMaxWidth) / width, static_cast<double>(kPreviewMaxHeight) / height});
  *previewWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
  *previewHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

PreviewRecorder::PreviewRecorder(const std::string& folder, int frameRate, int width, int height,
                                 const std::string& encoder)
    : folder_(folder), encoder_(encoder), frameRate_(frameRate) {
  PreviewSize(width, height, &width_, &height_);
  // This decides the route for the recorder's whole life: Name, Add and Finish all go by whether
  // apng_ is set.
  if (!WineUnixName() || !IsFile(encoder_)) apng_ = std::make_unique<ApngWriter>(width_, height_, frameRate_);
  // The frames the run writes no PNG of, the list and the encoder's answer go to the
  // system's temporary folder: not into the output, which holds only whole files
  // (and whose disk may be the one that is full).
  wchar_t temp[MAX_PATH + 1];
  // The returned path already ends in a backslash, as the fallback does, so the name can follow
  // directly. The process id and tick count keep players that run side by side apart.
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::string base = n ? Narrow(std::wstring(temp, n)) : folder + "\\";
  temporary_ =
      base + "lumenfall-preview-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
}

PreviewRecorder::~PreviewRecorder() { RemoveTree(Widen(temporary_)); }

void PreviewRecorder::Add(const simhost::Capture& picture, const std::string& png) {
  // After one lost frame the rest are ignored, since Finish will report that failure and write no
  // animation.
  if (!failed_.empty()) return;
  if (apng_) {
    bool same = picture.width == width_ && picture.height == height_;
    apng_->Add(same ? picture.pixels : Resized(picture, width_, height_).pixels);
    return;
  }
  // The run's own PNG is used in place, without a copy, so it must stay on disk until the encoder
  // has read it. It has to match the animation's size exactly; otherwise a resized copy is written
  // below.
  if (!png.empty() && picture.width == width_ && picture.height == height_) {
    frames_.push_back(png);
    return;
  }
  // The result is not checked: the folder usually exists from an earlier frame, and if it is
  // really missing, WritePng fails and gives the reason.
  CreateDirectoryW(Widen(temporary_).c_str(), nullptr);
  char name[32];
  // Numbered by position in the whole list, reused PNGs included, so the temporary names may have
  // gaps but do not repeat.
  std::snprintf(name, sizeof name, "\\%05d.png", static_cast<int>(frames_.size()));
  std::string path = temporary_ + name;
  bool fits = picture.width == width_ && picture.height == height_;
  std::string error;
  if (!WritePng(path, fits ? picture : Resized(picture, width_, height_), &error)) {
    failed_ = "its frames do not fit the temporary folder: " + error;
    return;
  }
  frames_.push_back(path);
}

std::string PreviewRecorder::Finish(std::string* why, std::string* error) {
  error->clear();
  if (!failed_.empty()) {
    *why = failed_;
    return "";
  }
  if (apng_ && apng_->failed()) {
    *why = "zlib could not compress its frames (out of memory)";
    return "";
  }
  if (apng_ ? apng_->frames() == 0 : frames_.empty()) {
    *why = "the run played no frames";
    return "";
  }
  if (apng_) {
    std::string target = folder_ + "\\preview.png";
    if (!WriteWholeFile(target, apng_->Finish(), error)) return "";
    return target;
  }
  // No frame may have needed the folder so far, yet the list and the status file go there.
  CreateDirectoryW(Widen(temporary_).c_str(), nullptr);
  std::string list;
  for (const std::string& frame : frames_) {
    std::string unix = UnixPath(frame);
    // The list holds one path a line, so a line break inside a path would split it into two wrong
    // entries.
    if (unix.empty() || unix.find('\n') != std::string::npos) {
      *why = "the frame " + DisplayPath(frame) + " has no path the encoder can read";
      return "";
    }
    list += unix + "\n";
  }
  std::string listPath = temporary_ + "\\frames.txt", status = temporary_ + "\\status";
  std::string target = folder_ + "\\preview.webp";
  if (!WriteWholeFile(listPath, list, error)) return "";
  // The program's own path comes first on the command line because the started program takes the
  // first word as its name, not as an option.
  std::wstring command = Quoted(Widen(encoder_));
  auto add = [&command](const std::string& option, const std::string& value) {
    command += L" " + Widen(option) + L" " + Quoted(Widen(value));
  };
  add("--fps", std::to_string(frameRate_));
  add("--width", std::to_string(width_));
  add("--height", std::to_string(height_));
  add("--list", UnixPath(listPath));
  add("--out", UnixPath(target));
  add("--status", UnixPath(status));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may modify the command line in place, so it gets the string's own writable
  // buffer.
  if (!CreateProcessW(Widen(encoder_).c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    *why = "its encoder " + DisplayPath(encoder_) + " did not start (error " + std::to_string(GetLastError()) + ")";
    return "";
  }
  // Both handles are closed at once, as nothing waits on the process: its end is learned from the
  // status file alone.
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  // A minute, and a quarter of a second a frame: far more than libwebp takes.
  DWORD limit = 60000 + 250 * static_cast<DWORD>(frames_.size());
  // Looks every 20 ms until the file appears. For 1200 frames the limit is 60000 + 250 * 1200 ms,
  // or 360 s; a run that passes it gets a warning and no preview.
  for (DWORD waited = 0; !IsFile(status); waited += 20) {
    if (waited > limit) {
      *why = "its encoder " + DisplayPath(encoder_) + " gave no answer in " + std::to_string(limit / 1000) + " s";
      return "";
    }
    Sleep(20);
  }
  std::string said = ReadSmallFile(status);
  if (said == "ok") return target;
  // The answer takes one of three forms. "ok" means the file is there; "unwritable: " (12
  // characters) is passed on through error as a write failure; anything else goes to why, without
  // its "error: " prefix (7 characters) if it has one.
  if (said.rfind("unwritable: ", 0) == 0) {  // the output's disk: as any other file of the run that cannot be written
    *error = "cannot write " + DisplayPath(target) + ": " + said.substr(12);
    return "";
  }
  *why = "its encoder said: " + (said.rfind("error: ", 0) == 0 ? said.substr(7) : said);
  return "";
}

}  // namespace player
