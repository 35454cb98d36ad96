/*
 * Reads the sources and resource files whole and writes the compiled effect, turning each failure
 * into a sentence for the caller to print. ReadSource and WriteOutput return a status and fill
 * why; nothing is printed here. WriteOutput sorts the target by what is there: a folder is
 * refused, a device or pipe goes to WriteDirect, and a regular or new file goes through the checks
 * on its contents and folder to tools::WriteWholeFile. The path queries use the error_code
 * overloads, so a path that cannot be examined answers false instead of throwing.
 */
#include "file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_write.h"

namespace effect_compiler::files {

namespace fs = std::filesystem;

fs::path FromUtf8(const std::string& utf8) { return fs::u8path(utf8); }
// Needs C++17: from C++20 on u8string() returns std::u8string, which does not convert to
// std::string.
std::string ToUtf8(const fs::path& path) { return path.u8string(); }

std::string Shown(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) full = path;
  // Works on the text alone, so a missing path is tidied too: "fx/../a.png" ends in "a.png".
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

bool SameFile(const fs::path& a, const fs::path& b) {
  // An output that does not exist yet gives false, so it never counts as the source.
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

namespace {

// errno's text (the C library's, on Windows too).
std::string SystemReason(int error) {
  const char* text = std::strerror(error);
  return text && *text ? text : "error " + std::to_string(error);
}

#ifdef _WIN32
std::FILE* Open(const fs::path& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }
#else
std::FILE* Open(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }
#endif

#ifdef _WIN32
// Pastes the L prefix on, so FILE_MODE("wb") is L"wb" and fits the wide Open.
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
  // Cleared so that an older error is not reported as this one; if it is still 0 after a failure,
  // the text falls back to "a write error".
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  // Closing flushes what is still buffered, so a write can fail only here. An fwrite failure keeps
  // its own, earlier reason.
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) why = "cannot write the output: " + (error ? SystemReason(error) : std::string("a write error"));
  return written;
}

// The folder a new file at `target` goes into, or a reason it cannot.
bool CheckFolder(const fs::path& target, std::string& why) {
  fs::path folder = target.parent_path();
  // A bare name such as "fire.efk" has no parent and goes into the current folder.
  if (folder.empty()) return true;
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return true;
  why = "cannot create the output: " +
        (fs::exists(status) ? Shown(folder) + " is not a folder" : "the folder " + Shown(folder) + " does not exist");
  return false;
}

}  // namespace

// Each reason needs its "...: " start: CheckContents in main.cpp cuts why after the first ": ".
// After a read error, text holds the part read so far.
bool ReadSource(const fs::path& path, std::string& text, std::string& why) {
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
  // Taken before fclose, which may change errno and ends the stream's life.
  int error = errno;
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    why = "cannot read the source: " + (error ? SystemReason(error) : std::string("a read error"));
    return false;
  }
  return true;
}

// What a file that is not a compiled effect seems to be, by its first bytes.
std::string KindOf(const std::string& head) {
  // A head shorter than the mark compares unequal, so short files are fine here.
  if (head.compare(0, 4, "\x89PNG") == 0) return "a PNG picture";
  if (head.compare(0, 2, "MZ") == 0) return "a Windows program or DLL";
  std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (head[first] == '{' || head[first] == '[' || head.compare(first, 2, "//") == 0))
    return "JSON text, such as an effect's source";
  return "a file of other contents";
}

OutputWrite WriteOutput(const fs::path& path, const std::vector<std::uint8_t>& bytes, bool force, std::string& why) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) {
      why = "cannot write the output: this is a folder; name the effect file to write";
      return OutputWrite::kFailed;
    }
    if (!fs::is_regular_file(status))
      return WriteDirect(path, bytes, why) ? OutputWrite::kWritten : OutputWrite::kFailed;
    // Only a compiled effect (or an empty file) is replaced without --force.
    if (!force) {
      std::string head(16, '\0');
      std::FILE* in = Open(path, FILE_MODE("rb"));
      head.resize(in ? std::fread(head.data(), 1, head.size(), in) : 0);
      if (in) std::fclose(in);
      // An empty file leaves head empty and passes; one holding just "SKF" does not match and is
      // refused.
      if (!head.empty() && head.compare(0, 4, "SKFE") != 0 && head.compare(0, 4, "EFKE") != 0) {
        why = "it is there already and is " + KindOf(head) +
              ", not a compiled effect, so it is left as it is: name another output (one ending in .efk or "
              ".efkefc), or give --force to replace it";
        return OutputWrite::kNotOurs;
      }
    }
  }
  fs::path target = path;
  // "out/" has an empty filename; if out were an existing folder, the check above would have
  // answered already.
  if (target.filename().empty()) {
    why = "cannot write the output: the name ends with a separator; name the effect file to write";
    return OutputWrite::kFailed;
  }
  if (!CheckFolder(target, why)) return OutputWrite::kFailed;
  fs::path folder = target.parent_path();
  // The empty parent of a bare name is spelled "." here.
  tools::RemoveLeftovers(ToUtf8(folder.empty() ? fs::path(".") : folder));
  std::string reason;
  switch (tools::WriteWholeFile(ToUtf8(target),
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &reason)) {
    case tools::WriteOutcome::kWritten: return OutputWrite::kWritten;
    case tools::WriteOutcome::kRefused: why = "cannot replace the output: " + reason; return OutputWrite::kFailed;
    case tools::WriteOutcome::kFailed: break;
  }
  why = "cannot write the output: " + reason;
  return OutputWrite::kFailed;
}

}  // namespace effect_compiler::files
