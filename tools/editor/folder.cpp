/*
 * Confines the editor's file work to one folder. Open keeps that folder in two forms: path_, which
 * the paths handed to the system are built from, and final_, with links followed, which Inside
 * compares against. A request's relative path goes through Resolve first, which looks at the text
 * alone; Read, Replaceable, Create and List then ask the system where a path really ends and let
 * Inside decide. Write needs both Resolve and Replaceable to agree before it hands the bytes on.
 * Open has to succeed before the other methods are used, since they take their root from it.
 */
#include "folder.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <functional>

#include "output.h"
#include "safe_write.h"
#include "text_util.h"

namespace editor {
namespace {

using tools::Narrow;
using tools::Widen;

constexpr std::size_t kMaxRelative = 1024;

// The cast matters: tolower is undefined for a negative char, which the bytes of a UTF-8 name can
// be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The endings must be lower case already, since only the name is lowered. The size test is strict,
// so a bare ".json" does not match while "A.JSON" does.
bool EndsWithAny(const std::string& name, const std::vector<std::string>& endings) {
  std::string lower = Lower(name);
  return std::any_of(endings.begin(), endings.end(), [&lower](const std::string& end) {
    return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
  });
}

// CON, NUL, COM1 ... name a device in any folder, with any extension.
bool DeviceName(const std::string& part) {
  // Cuts at the first dot, not the last, so "NUL.tar.json" gives "nul" and is caught.
  std::string stem = Lower(part.substr(0, part.find('.')));
  static const char* const kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* name : kNames)
    if (stem == name) return true;
  // Exactly four characters: "com1" and "lpt9" match, "com" and "com10" do not.
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

std::wstring LowerWide(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

// The lists are static, so the reference stays good after the call. No extension belongs to two
// kinds, so a name resolves for one kind at most; Exists and Replaceable try the kinds in turn on
// that basis.
const std::vector<std::string>& ExtensionsOf(FileKind kind) {
  static const std::vector<std::string> source{".json"}, compiled{".efk", ".efkefc"}, texture{".png"}, model{".obj"};
  switch (kind) {
    case FileKind::Source: return source;
    case FileKind::Compiled: return compiled;
    case FileKind::Texture: return texture;
    case FileKind::Model: return model;
  }
  return source;
}

// Opening the path is what follows its links and junctions; the system then names what was opened.
// A file is opened for reading, so one that cannot be read gives "" too, and Inside answers no to
// that.
std::wstring FinalPathOf(const std::wstring& path, bool folder) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Sharing read, write and
  // delete lets other programs keep the file open for those while it is looked at.
  HANDLE handle = CreateFileW(path.c_str(), folder ? FILE_READ_ATTRIBUTES : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return L"";
  std::wstring result(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, &result[0], static_cast<DWORD>(result.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  // On success n leaves out the ending zero; with too small a buffer it is the size needed, hence
  // the >= test.
  if (n == 0 || n >= result.size()) return L"";
  result.resize(n);
  return result;
}

bool Folder::Open(const std::string& path, std::string* why) {
  std::wstring wide = Widen(path);
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH * 4) {
    *why = path + ": not a folder the system can name";
    return false;
  }
  std::wstring full(buffer, n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = tools::DisplayPath(Narrow(full)) + ": no such folder";
    return false;
  }
  // Taken once here, so later checks compare against where the folder was when it was opened.
  final_ = FinalPathOf(full, true);
  if (final_.empty()) {
    *why = tools::DisplayPath(Narrow(full)) + ": the folder cannot be opened";
    return false;
  }
  while (!final_.empty() && final_.back() == L'\\') final_.pop_back();
  path_ = Narrow(full);
  // What an editor or player that was ended during a save left.
  tools::RemoveLeftovers(path_);
  return true;
}

bool Folder::Inside(const std::wstring& finalPath) const {
  if (finalPath.empty()) return false;
  // The added separator keeps a sibling out: for a root ending in "\fx", a path in "\fx-old"
  // shares the letters but not "\fx\". Both sides are lowered because Windows file names normally
  // ignore case.
  std::wstring root = LowerWide(final_) + L"\\", path = LowerWide(finalPath);
  // Strictly longer, so the folder itself does not count as inside; Replaceable tests for that
  // case separately.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

// Works on the text without touching the disk, so success does not mean the file exists. `full` is
// set only at the end, and Replaceable relies on it staying empty after a refusal.
bool Folder::Resolve(const std::string& relative, FileKind kind, std::string* full, std::string* why) const {
  if (relative.empty()) {
    *why = "no path given";
    return false;
  }
  if (relative.size() > kMaxRelative) {
    *why = "the path is longer than " + std::to_string(kMaxRelative) + " bytes";
    return false;
  }
  // Read as unsigned, so the bytes of a non-ASCII UTF-8 character, 0x80 and up, are not mistaken
  // for control characters.
  for (unsigned char c : relative)
    if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
      *why = "the path holds a character no file name has";
      return false;
    }
  const bool drive =
      relative.size() >= 2 && relative[1] == ':' && std::isalpha(static_cast<unsigned char>(relative[0]));
  if (relative[0] == '/' || relative[0] == '\\' || drive) {
    *why = "an absolute path (only paths relative to the effect's folder are served)";
    return false;
  }
  // Comes after the drive test so that "C:a.png" is reported as absolute; what is left here is a
  // colon such as the one in "a.png:x", which would name a stream of the file.
  if (relative.find(':') != std::string::npos) {
    *why = "':' is not allowed in a file name";
    return false;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // "fx/a.json" gives "fx" with end 2, then "a.json" from start 3, where no further slash ends
    // the loop. A doubled or trailing slash gives an empty part and is refused below.
    std::size_t end = relative.find_first_of("/\\", start);
    std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") {
      *why = "a path with \"..\" (only files inside the effect's folder are served)";
      return false;
    }
    // Windows drops dots and spaces at the end of a name, so "a.json." would open "a.json" under a
    // name that was never checked.
    if (part.empty() || part == "." || part.back() == '.' || part.back() == ' ') {
      *why = "a path with an empty, \".\" or dot-ended part";
      return false;
    }
    if (DeviceName(part)) {
      *why = "\"" + part + "\" names a device, not a file";
      return false;
    }
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!EndsWithAny(parts.back(), ExtensionsOf(kind))) {
    std::string kinds;
    for (const std::string& extension : ExtensionsOf(kind)) kinds += (kinds.empty() ? "" : " or ") + extension;
    *why = "only " + kinds + " files are served here";
    return false;
  }
  *full = path_;
  // Joined with backslashes whichever slash came in; Replaceable and Create search for that
  // separator alone.
  for (const std::string& part : parts) *full += "\\" + part;
  return true;
}

bool Folder::Read(const std::string& relative, FileKind kind, std::string* bytes, std::string* why) const {
  std::string full;
  if (!Resolve(relative, kind, &full, why)) return false;
  std::wstring wide = Widen(full);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "no such file in the effect's folder";
    return false;
  }
  bool ok = false;
  std::wstring finalPath(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, &finalPath[0], static_cast<DWORD>(finalPath.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  BY_HANDLE_FILE_INFORMATION info;
  // The check is made on the handle that is then read from, so the file checked and the file read
  // are the same even if the name is pointed elsewhere meanwhile.
  if (n == 0 || n >= finalPath.size() || !Inside(finalPath.substr(0, n))) {
    *why = "the path leads out of the effect's folder (a link or junction)";
  } else if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "not a file";
  } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > 256u * 1024 * 1024) {
    *why = "the file is larger than 256 MB";
  } else {
    bytes->assign(info.nFileSizeLow, '\0');
    DWORD got = 0, at = 0;
    ok = true;
    // ReadFile may return fewer bytes than asked, so it goes on from `at`. An empty file skips the
    // loop and succeeds with no bytes; a file that shrank meanwhile gives 0 bytes and fails.
    while (at < info.nFileSizeLow) {
      if (!ReadFile(file, &(*bytes)[at], info.nFileSizeLow - at, &got, nullptr) || got == 0) {
        ok = false;
        *why = "the file cannot be read: " + player::SystemMessage(GetLastError());
        break;
      }
      at += got;
    }
  }
  CloseHandle(file);
  return ok;
}

// The first kind that accepts the name settles the answer, so a name with none of the known
// extensions is reported as not existing. A folder called "a.json" counts as existing.
bool Folder::Exists(const std::string& relative) const {
  std::string full, why;
  for (FileKind kind : {FileKind::Source, FileKind::Compiled, FileKind::Texture, FileKind::Model})
    if (Resolve(relative, kind, &full, &why)) return GetFileAttributesW(Widen(full).c_str()) != INVALID_FILE_ATTRIBUTES;
  return false;
}

bool Folder::Replaceable(const std::string& relative, std::string* why, bool* refused) const {
  std::string full, destination;
  *refused = true;
  // Only sources and compiled effects can be replaced. `why` may still hold the first kind's
  // refusal after the second accepts, so callers must go by the return value.
  for (FileKind kind : {FileKind::Source, FileKind::Compiled})
    if (Resolve(relative, kind, &full, why)) break;
  if (full.empty()) return false;
  std::wstring wide = Widen(full);
  std::wstring parent = wide.substr(0, wide.find_last_of(L'\\'));
  std::wstring parentFinal = FinalPathOf(parent, true);
  while (!parentFinal.empty() && parentFinal.back() == L'\\') parentFinal.pop_back();
  if (parentFinal.empty()) {
    *why = "the folder " + tools::DisplayPath(Narrow(parent)) + " does not exist";
    return false;
  }
  // The parent may be the effect's folder itself, which Inside does not accept, hence the
  // comparison for equality first.
  if (LowerWide(parentFinal) != LowerWide(final_) && !Inside(parentFinal)) {
    *why = "the path leads out of the effect's folder (a link or junction)";
    return false;
  }
  // A link inside the folder is saved through to the file it names there; one that
  // leads out is refused.
  tools::WriteOutcome outcome = tools::CheckReplaceable(full, &destination, why, Narrow(final_));
  *refused = outcome == tools::WriteOutcome::kRefused;
  return outcome == tools::WriteOutcome::kWritten;
}

bool Folder::Write(const std::string& relative, FileKind kind, const std::string& bytes, std::string* why,
                   bool* refused) const {
  std::string full;
  bool refusedHere = true;
  // refusedHere starts true, so a path Resolve turns down is reported as refused. A texture or
  // model passes Resolve but is then refused by Replaceable.
  if (!Resolve(relative, kind, &full, why) || !Replaceable(relative, why, &refusedHere)) {
    if (refused) *refused = refusedHere;
    return false;
  }
  tools::WriteOutcome outcome = tools::WriteWholeFile(full, bytes, why, Narrow(final_));
  if (refused) *refused = outcome == tools::WriteOutcome::kRefused;
  return outcome == tools::WriteOutcome::kWritten;
}

bool Folder::Create(const std::string& relative, FileKind kind, const std::string& bytes, std::string* why,
                    bool* refused) const {
  *refused = true;
  std::string full;
  if (!Resolve(relative, kind, &full, why)) return false;
  // Each missing folder on the way is made, and each one there must lie inside.
  std::wstring wide = Widen(full);
  // Starts past the separator that follows path_, so the first step is the first folder below it:
  // for "sub/deep/a.json" the steps are "sub" and "sub\deep". The file name has no separator after
  // it and is left to the write.
  for (std::size_t at = Widen(path_).size() + 1; (at = wide.find(L'\\', at)) != std::wstring::npos; ++at) {
    std::wstring step = wide.substr(0, at);
    if (GetFileAttributesW(step.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(step.c_str(), nullptr)) {
      *refused = false;
      *why = "the folder " + tools::DisplayPath(Narrow(step)) +
             " cannot be made: " + player::SystemMessage(GetLastError());
      return false;
    }
    // Checked at each step before the next folder is made, so nothing is created beyond a link
    // that leads out.
    if (!Inside(FinalPathOf(step, true))) {
      *why = "the path leads out of the effect's folder (a link or junction)";
      return false;
    }
  }
  tools::WriteOutcome outcome = tools::WriteWholeFile(full, bytes, why, Narrow(final_), tools::IfThere::kKeep);
  *refused = outcome == tools::WriteOutcome::kRefused;
  return outcome == tools::WriteOutcome::kWritten;
}

std::vector<std::string> Folder::List(FileKind kind, std::size_t limit, std::string* stamp) const {
  std::vector<std::string> files;
  // A std::function, since the lambda has to call itself; `prefix` grows with forward slashes
  // while `folder` uses backslashes.
  std::function<void(const std::wstring&, const std::string&, int)> walk = [&](const std::wstring& folder,
                                                                               const std::string& prefix, int depth) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::string name = Narrow(found.cFileName);
      // The dot test drops "." and "..", without which the walk would circle, and dot-named files
      // with them. continue still reaches the loop's condition, so the search moves on.
      if (name.empty() || name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      std::wstring path = folder + L"\\" + found.cFileName;
      // The root is depth 0, so files are found up to eight folders down.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder reached through a link (not marked a reparse point everywhere) is not walked.
        if (depth < 8 && Inside(FinalPathOf(path, true))) walk(path, prefix + name + "/", depth + 1);
      } else if (EndsWithAny(name, ExtensionsOf(kind)) && Inside(FinalPathOf(path, false))) {
        files.push_back(prefix + name);
        if (stamp)
          *stamp += prefix + name + "|" + std::to_string(found.nFileSizeLow) + "|" +
                    std::to_string(found.ftLastWriteTime.dwLowDateTime) + "|" +
                    std::to_string(found.ftLastWriteTime.dwHighDateTime) + "\n";
      }
    } while (files.size() < limit && FindNextFileW(search, &found));
    FindClose(search);
  };
  walk(Widen(path_), "", 0);
  // Sorted only after the limit has cut the walk short, so a full list holds the first files met,
  // not the first by name.
  std::sort(files.begin(), files.end());
  return files;
}

bool Folder::Writable(std::string* why) const {
  // The process id keeps two editors on the same folder from clashing, as CREATE_NEW fails when
  // the name is there.
  std::wstring probe = Widen(path_) + L"\\.lumenfall-editor-probe-" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = player::SystemMessage(GetLastError());
    return false;
  }
  CloseHandle(file);
  return true;
}

}  // namespace editor
