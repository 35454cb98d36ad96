/*
 * Loads a whole source file into memory and puts finished bytes on disk, turning each failure into
 * a one-line reason in `why`. WriteOutput first writes a complete temporary file in the target's
 * folder and then renames it over the target, so a failed write leaves the old file as it was.
 * Devices and pipes can't be handled that way and go through WriteDirect. Paths are fs::path
 * inside and UTF-8 wherever they meet text. The functions share no state beyond the system's last
 * error, which has to be read before another call changes it.
 */
#include "file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace effect_compiler::files {

namespace fs = std::filesystem;

// On Windows a plain std::string would be read in the active code page, so conversions both ways
// name UTF-8 explicitly.
fs::path FromUtf8(const std::string& utf8) { return fs::u8path(utf8); }
std::string ToUtf8(const fs::path& path) { return path.u8string(); }

// Makes a path absolute for messages, so the user sees which folder a relative name was resolved
// in. "out/../fire.json" loses its detour. If no absolute path can be formed, the given one is
// shown.
std::string Shown(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) full = path;
  full = full.lexically_normal();
  full.make_preferred();
  return ToUtf8(full);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// An error counts as "not the same", so an output that does not exist yet never matches the
// source.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

namespace {

std::string SystemReason(int error) {
  const char* text = std::strerror(error);
  return text && *text ? text : "error " + std::to_string(error);
}

#ifdef _WIN32
std::string WindowsReason(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree has to release it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = n && text ? std::wstring(text, n) : L"";
  if (text) LocalFree(text);
  // System messages end with a full stop and a line break, which would split the caller's one-line
  // message: "Access is denied.\r\n" becomes "Access is denied".
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.' || reason.back() == L' '))
    reason.pop_back();
  if (reason.empty()) return "Windows error " + std::to_string(error);
  return ToUtf8(fs::path(reason));
}

std::FILE* Open(const fs::path& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }
#else
std::FILE* Open(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }
#endif

#ifdef _WIN32
// _wfopen needs a wide mode string. The L is pasted on, so the argument must be a string literal.
#define FILE_MODE(m) L##m
#else
#define FILE_MODE(m) m
#endif

// Writes straight into what is there (a device or a pipe), which cannot be
// replaced by a rename and must not be removed on failure.
bool WriteDirect(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string& why) {
  std::FILE* out = Open(path, FILE_MODE("wb"));
  if (!out) {
    why = "cannot open the output: " + SystemReason(errno);
    return false;
  }
  // A short fwrite need not set errno. Clearing it first keeps an older error from being reported
  // as the cause.
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  // The file is closed in either case, but a close error is recorded only if the write succeeded,
  // so the first cause is kept.
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) why = "cannot write the output: " + (error ? SystemReason(error) : std::string("a write error"));
  return written;
}

// What a symbolic link names (the path itself for anything else). On Windows the
// path itself: a link there is replaced by the new file, as a safe save does.
fs::path LinkTarget(const fs::path& path) {
#ifdef _WIN32
  return path;
#else
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  // canonical follows a chain of links to its end. If that fails, the link's own path is used.
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
#endif
}

// The folder a new file at `target` goes into, or a reason it cannot.
bool CheckFolder(const fs::path& target, std::string& why) {
  fs::path folder = target.parent_path();
  // A bare file name has no parent and goes into the current folder, so there is nothing to check.
  if (folder.empty()) return true;
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return true;
  why = "cannot create the output: " +
        (fs::exists(status) ? Shown(folder) + " is not a folder" : "the folder " + Shown(folder) + " does not exist");
  return false;
}

}  // namespace

bool ReadSource(const fs::path& path, std::string& text, std::string& why) {
  // Checked first because on POSIX systems a folder can be opened for reading and fails only at
  // the first read, with a less helpful reason.
  if (IsFolder(path)) {
    why = "cannot read the source: this is a folder; name the effect's .json file";
    return false;
  }
  std::FILE* in = Open(path, FILE_MODE("rb"));
  if (!in) {
    why = "cannot open the source: " + SystemReason(errno);
    return false;
  }
  text.clear();
  char buffer[65536];
  std::size_t got;
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  // Saved before fclose, which may change errno. fread returns 0 both at the end of the file and
  // on an error, so ferror decides between them.
  int error = errno;
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    why = "cannot read the source: " + (error ? SystemReason(error) : std::string("a read error"));
    return false;
  }
  return true;
}

bool WriteOutput(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string& why) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  fs::path target = path;
  if (fs::exists(status)) {
    if (fs::is_directory(status)) {
      why = "cannot write the output: this is a folder; name the effect file to write";
      return false;
    }
    // Renaming over something like /dev/null would replace the device itself, so it is written in
    // place.
    if (!fs::is_regular_file(status)) return WriteDirect(path, bytes, why);
    // A link is followed: the file it names is replaced, not the link.
    target = LinkTarget(path);
  }
  if (target.filename().empty()) {
    why = "cannot write the output: the name ends with a separator; name the effect file to write";
    return false;
  }
  if (!CheckFolder(target, why)) return false;
  fs::path folder = target.parent_path();
  // The temporary file shares the target's folder because a rename can replace a file in one step
  // only within one file system. The leading dot hides it on POSIX systems.
  std::string stem = "." + ToUtf8(target.filename());

#ifdef _WIN32
  fs::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary =
        folder / FromUtf8(stem + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(attempt) + ".tmp");
    // CREATE_NEW fails if the name is taken, so no existing file is overwritten. Only that error
    // leads to the next attempt number; any other ends the loop at once.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    why = "cannot create the output: " + WindowsReason(GetLastError());
    return false;
  }
  DWORD done = 0;
  bool written = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                                   done == bytes.size());
  DWORD error = written ? 0 : GetLastError();
  // The handle was opened without sharing, so it must be closed before the file can be moved or
  // deleted.
  if (!CloseHandle(file) && written) {
    written = false;
    error = GetLastError();
  }
  if (!written) {
    DeleteFileW(temporary.c_str());
    why = "cannot write the output: " + WindowsReason(error);
    return false;
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(temporary.c_str());
    why = "cannot replace the output: " + WindowsReason(error);
    return false;
  }
#else
  std::string pattern = (folder.empty() ? fs::path(stem) : folder / stem).string() + ".XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable, NUL-terminated buffer.
  // Afterwards `name` holds the real file name used by the later steps.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    why = "cannot create the output: " + SystemReason(errno);
    return false;
  }
  // mkstemp makes the file private; give it what a plain create would.
  mode_t mask = umask(0);
  umask(mask);
  struct stat old;
  fchmod(fd, stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask));
  std::size_t at = 0;
  int error = 0;
  while (at < bytes.size()) {
    // write may accept only part of the data, so `at` advances by what was taken. An interrupted
    // call is repeated, and a return of 0 is treated as an I/O error to keep the loop from running
    // forever.
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  // A close error counts only when no write error came before it.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(name.data());
    why = "cannot write the output: " + SystemReason(error);
    return false;
  }
  // Until this succeeds the old target is intact; on failure only the temporary file is removed.
  if (std::rename(name.data(), target.c_str()) != 0) {
    error = errno;
    unlink(name.data());
    why = "cannot replace the output: " + SystemReason(error);
    return false;
  }
#endif
  return true;
}

}  // namespace effect_compiler::files
