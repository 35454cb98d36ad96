/*
 * Replaces, creates and removes whole files, once through the Windows API and once through POSIX
 * calls, with the same public functions in each half. WriteWholeFile asks CheckReplaceable where
 * the write really lands, fills a randomly named temporary file in that same folder, and gives it
 * the final name only after the last byte is written. RemoveLeftovers clears the temporaries of
 * cut-short writes, telling them from live ones by their age and by the hold a running write keeps
 * on its file.
 */
#include "safe_write.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#endif

namespace tools {
namespace {

// A leftover is at least this old: a write in progress touches its file more often.
constexpr int kLeftoverSeconds = 5;

const char kThere[] = "a file of that name is there already, and is left as it is: choose another name";

const char kReadOnly[] =
    "it is read-only, and is left as it is: clear its read-only mark (its Properties on Windows, chmod u+w "
    "elsewhere) to let it be replaced, or write another file";

std::string LinkOut(const std::string& where) {
  return "it is a link to " + where +
         ", outside its folder, and is left as it is: write the file it names there, or replace the link with a "
         "file";
}

// 16 hex digits from the system's random source (the temporary file's name: no
// other program can plant something at it in advance).
std::string RandomPart() {
  std::uint8_t bytes[8] = {};
#ifdef _WIN32
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(GetTickCount() * 2654435761u >> 24);
#else
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(std::rand());
#endif
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

#ifdef _WIN32

// Asks for the length first, then converts into a string of that size. The explicit length keeps a
// terminating zero out of the result; the API takes a length of 0 as an error, hence the early
// return.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// "\\?\C:\a\b" as "C:\a\b", for messages.
std::string Shown(const std::wstring& path) {
  // The UNC form is tested first because it also begins with the shorter prefix: \\?\UNC\srv\x
  // becomes \\srv\x.
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return "\\\\" + Narrow(path.substr(8));
  if (path.compare(0, 4, L"\\\\?\\") == 0) return Narrow(path.substr(4));
  return Narrow(path);
}

// The final path of a file or folder (links, junctions and wine's Unix links
// followed), "" when it cannot be opened.
std::wstring FinalPath(const std::wstring& path, bool folder) {
  HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return L"";
  std::wstring result(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, result.data(), static_cast<DWORD>(result.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  // When the buffer is too small the call returns the size it needs, so a count at or past the
  // buffer's size is a failure, like 0.
  if (n == 0 || n >= result.size()) return L"";
  result.resize(n);
  while (result.size() > 7 && result.back() == L'\\') result.pop_back();
  return result;
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return L"";
  full.resize(n);
  return full;
}

// A bare prefix is not enough: C:\fx does not hold C:\fx2\a, because the character after the
// prefix must be a backslash. A folder that already ends in one, such as a drive root, needs no
// such test. Case is ignored, as Windows names ignore it.
bool InsideOrAt(const std::wstring& path, const std::wstring& folder) {
  std::wstring p = Lower(path), f = Lower(folder);
  if (p == f) return true;
  if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
  return f.back() == L'\\' || p[f.size()] == L'\\';
}

std::wstring ParentOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
}

#else

// The slash after the prefix is what tells /fx/a, inside /fx, from /fx2/a, which is not; the root
// has its own test since it ends in a slash itself.
bool InsideOrAt(const std::string& path, const std::string& folder) {
  return path == folder || folder == "/" ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Given no buffer, realpath allocates the result, which is copied and freed here. Callers see a
// path that cannot be resolved as an empty text.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

#endif

}  // namespace

#ifdef _WIN32

// FormatMessageW allocates the text, so LocalFree must release it. A code without a system text
// still gives a message, such as "error 1234". The line break and full stop at the end are trimmed
// so that the text fits inside a longer sentence.
std::string SystemReason(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' || message.back() == L' '))
    message.pop_back();
  return Narrow(message);
}

// kWritten here means only that a write may go ahead; nothing is written yet. `destination` is set
// in that case alone, `why` in the others. A link is judged by its final target, so the read-only
// test looks at the file that would really be replaced.
WriteOutcome CheckReplaceable(const std::string& path, std::string* destination, std::string* why,
                              const std::string& within) {
  std::wstring full = FullPath(Widen(path));
  if (full.empty() || full.back() == L'\\' || full.back() == L'/') {
    *why = "it names no file";
    return WriteOutcome::kRefused;
  }
  std::wstring parent = ParentOf(full);
  std::wstring parentFinal = FinalPath(parent, true);
  if (parentFinal.empty()) {
    *why = "the folder " + Shown(parent) + " does not exist";
    return WriteOutcome::kFailed;
  }
  // Both sides of the later comparison are final paths, so a link higher up in the path does not
  // make a file look as if it lay outside. A `within` that cannot be opened falls back to the
  // path's own folder.
  std::wstring limit = within.empty() ? parentFinal : FinalPath(FullPath(Widen(within)), true);
  if (limit.empty()) limit = parentFinal;
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing there yet (or a link to nothing, which the rename replaces).
    *destination = Narrow(parentFinal + L"\\" + full.substr(full.find_last_of(L"\\/") + 1));
    return WriteOutcome::kWritten;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *why = "it is a folder";
    return WriteOutcome::kRefused;
  }
  std::wstring final = FinalPath(full, false);
  if (final.empty()) {
    *why = "it cannot be opened: " + SystemReason(GetLastError());
    return WriteOutcome::kFailed;
  }
  if (!InsideOrAt(ParentOf(final), limit)) {
    *why = LinkOut(Shown(final));
    return WriteOutcome::kRefused;
  }
  DWORD finalAttributes = GetFileAttributesW(final.c_str());
  if (finalAttributes != INVALID_FILE_ATTRIBUTES && (finalAttributes & FILE_ATTRIBUTE_READONLY)) {
    *why = kReadOnly;
    return WriteOutcome::kRefused;
  }
  *destination = Narrow(final);
  return WriteOutcome::kWritten;
}

WriteOutcome WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why,
                            const std::string& within, IfThere ifThere) {
  std::string destination;
  if (WriteOutcome checked = CheckReplaceable(path, &destination, why, within); checked != WriteOutcome::kWritten)
    return checked;
  if (ifThere == IfThere::kKeep && GetFileAttributesW(FullPath(Widen(path)).c_str()) != INVALID_FILE_ATTRIBUTES) {
    *why = kThere;
    return WriteOutcome::kRefused;
  }
  std::wstring target = Widen(destination);
  // The temporary goes in the destination's folder, not in that of a link leading there, so that
  // the rename stays within one folder and copies no bytes.
  std::wstring folder = ParentOf(target);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Made new, never opened if something is there (a link included); not shared, so
  // that no leftover removal takes it while it is written.
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder + L"\\" + Widen(kPartialPrefix + RandomPart() + ".tmp");
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name already taken is worth another random one; another error, such as a denied
    // folder, would most likely repeat, so the loop ends at once.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *why = "its folder cannot be written (" + SystemReason(GetLastError()) + ")";
    return WriteOutcome::kFailed;
  }
  // A short write is not an error yet: the next write of the rest says why it stopped.
  BOOL ok = TRUE;
  DWORD code = ERROR_SUCCESS;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a large file goes in pieces of at most 1 GiB: 2.5 GiB
    // takes two full pieces and one of half that size. Empty `bytes` skip the loop and make an
    // empty file.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr);
    if (!ok) {
      code = GetLastError();
    } else if (written == 0) {  // no progress and no reason: the disk takes no more
      ok = FALSE;
      code = ERROR_DISK_FULL;
    }
    done += written;
  }
  // Closed before the rename, since the handle shares nothing and would block it. A failed close
  // counts as a failed write, but does not hide an earlier error.
  if (!CloseHandle(file) && ok) {
    ok = FALSE;
    code = GetLastError();
  }
  // Without MOVEFILE_REPLACE_EXISTING the rename fails on a file that came meanwhile.
  const DWORD how = ifThere == IfThere::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), how)) {
    ok = FALSE;
    code = GetLastError();
  }
  if (ok) return WriteOutcome::kWritten;
  DeleteFileW(temporary.c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    *why = kThere;
    return WriteOutcome::kRefused;
  }
  *why = SystemReason(code);
  return WriteOutcome::kFailed;
}

// Compares the file's final path with the place its name has in the resolved parent folder; when
// they differ, the name is taken for a link and nothing is removed. Links higher up in the path
// are resolved on both sides and so do not matter.
bool RemoveFile(const std::string& path, std::string* why) {
  std::wstring full = FullPath(Widen(path));
  std::wstring parentFinal = FinalPath(ParentOf(full), true);
  std::wstring final = FinalPath(full, false);
  if (final.empty()) {
    *why = "it cannot be opened: " + SystemReason(GetLastError());
    return false;
  }
  if (parentFinal.empty() || Lower(final) != Lower(parentFinal + L"\\" + full.substr(full.find_last_of(L"\\/") + 1))) {
    *why = "it is a link to " + Shown(final) + ", left as it is: remove it yourself";
    return false;
  }
  if (DeleteFileW(full.c_str())) return true;
  *why = SystemReason(GetLastError());
  return false;
}

int RemoveLeftovers(const std::string& folder) {
  std::wstring wide = Widen(folder);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((wide + L"\\" + Widen(kPartialPrefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  int removed = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // File times count steps of 100 nanoseconds, so 5 seconds are 50,000,000 of them. A `continue`
    // in this do-while still goes through FindNextFileW.
    if (ticks(now) < ticks(found.ftLastWriteTime) + kLeftoverSeconds * 10000000ull) continue;
    // A file a write still holds is not shared for deletion: DeleteFile fails on it.
    std::string why;
    if (RemoveFile(Narrow(wide + L"\\" + found.cFileName), &why)) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

#else

std::string SystemReason(unsigned long code) {
  const char* text = std::strerror(static_cast<int>(code));
  return text && *text ? text : "error " + std::to_string(code);
}

// As on Windows, kWritten means that a write to `destination` may go ahead. lstat looks at the
// name itself, so a link is noticed before it is followed; stat then refills `info` from its
// target, and the folder, plain-file and mode tests below apply to that target.
WriteOutcome CheckReplaceable(const std::string& path, std::string* destination, std::string* why,
                              const std::string& within) {
  if (path.empty() || path.back() == '/') {
    *why = "it names no file";
    return WriteOutcome::kRefused;
  }
  std::string parent = ParentOf(path);
  std::string parentReal = RealPath(parent);
  struct stat info;
  if (parentReal.empty() || stat(parentReal.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *why = parentReal.empty() && errno == ENOTDIR ? parent + " is not a folder"
                                                  : "the folder " + parent + " does not exist";
    return WriteOutcome::kFailed;
  }
  std::string limit = within.empty() ? parentReal : RealPath(within);
  if (limit.empty()) limit = parentReal;
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      *why = "it cannot be looked at: " + SystemReason(errno);
      return WriteOutcome::kFailed;
    }
    *destination = parentReal + "/" + name;
    return WriteOutcome::kWritten;
  }
  std::string real = path;
  if (S_ISLNK(info.st_mode)) {
    real = RealPath(path);
    if (real.empty() || stat(real.c_str(), &info) != 0) {
      *why = "it is a link to a file that is not there, and is left as it is: replace the link with a file";
      return WriteOutcome::kRefused;
    }
    if (!InsideOrAt(ParentOf(real), limit)) {
      *why = LinkOut(real);
      return WriteOutcome::kRefused;
    }
  } else {
    real = parentReal + "/" + name;
  }
  if (S_ISDIR(info.st_mode)) {
    *why = "it is a folder";
    return WriteOutcome::kRefused;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = "it is not a plain file (a device or a pipe)";
    return WriteOutcome::kRefused;
  }
  // By its mode, not access(): root may write anything, and a read-only file is
  // still the user's word.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    *why = kReadOnly;
    return WriteOutcome::kRefused;
  }
  *destination = real;
  return WriteOutcome::kWritten;
}

WriteOutcome WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why,
                            const std::string& within, IfThere ifThere) {
  std::string destination;
  if (WriteOutcome checked = CheckReplaceable(path, &destination, why, within); checked != WriteOutcome::kWritten)
    return checked;
  struct stat old;
  if (ifThere == IfThere::kKeep && lstat(path.c_str(), &old) == 0) {
    *why = kThere;
    return WriteOutcome::kRefused;
  }
  // umask can be read only by setting it, so it is set and put back at once. An existing file
  // passes its permission bits on to the one that replaces it; a new file gets 0666 less the mask,
  // so a mask of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = stat(destination.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
  std::string folder = ParentOf(destination), temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = folder + "/" + kPartialPrefix + RandomPart() + ".tmp";
    // O_EXCL fails on a name that exists, a link included. The file starts as 0600, and fchmod
    // below sets the final mode exactly, since open would take the mask off it.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "its folder cannot be written (" + SystemReason(errno) + ")";
    return WriteOutcome::kFailed;
  }
  // Held while it is written, so that no leftover removal takes it.
  flock(fd, LOCK_EX);
  fchmod(fd, mode);
  int error = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    // A signal that came before a byte was written is no failure, so the same piece is tried
    // again. A partial write moves `at` on and the loop writes the rest. Zero bytes without an
    // error could repeat forever, so that ends as EIO.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  // Both names lie in one folder, and so on one file system, as rename and link need. The rename
  // swaps the name in one step: a program opening it finds the whole old file or the whole new
  // one.
  if (error == 0 && ifThere == IfThere::kReplace && rename(temporary.c_str(), destination.c_str()) != 0) error = errno;
  // A new name only: a hard link fails on anything that came there meanwhile.
  if (error == 0 && ifThere == IfThere::kKeep && link(temporary.c_str(), destination.c_str()) != 0) error = errno;
  // After link the file has two names, so the temporary one goes even on success; after a
  // successful rename it is gone already.
  if (error != 0 || ifThere == IfThere::kKeep) unlink(temporary.c_str());
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return WriteOutcome::kWritten;
  if (error == EEXIST) {
    *why = kThere;
    return WriteOutcome::kRefused;
  }
  *why = SystemReason(static_cast<unsigned long>(error));
  return WriteOutcome::kFailed;
}

bool RemoveFile(const std::string& path, std::string* why) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *why = SystemReason(static_cast<unsigned long>(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = S_ISLNK(info.st_mode) ? "it is a link, left as it is: remove it yourself" : "it is not a plain file";
    return false;
  }
  if (unlink(path.c_str()) == 0) return true;
  *why = SystemReason(static_cast<unsigned long>(errno));
  return false;
}

int RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const std::size_t prefix = std::strlen(kPartialPrefix);
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, kPartialPrefix, prefix) != 0) continue;
    std::string path = (folder.empty() ? std::string(".") : folder) + "/" + entry->d_name;
    struct stat info;
    // The age test also covers the moment between a write creating its file and locking it, when
    // the lock alone would not show that the file is in use.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || now < info.st_mtime + kLeftoverSeconds) continue;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A write holds its lock until it closes the file, so getting the lock here without waiting
    // shows that no write still has it. Closing the descriptor lets the lock go again.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0) ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

#endif

}  // namespace tools
