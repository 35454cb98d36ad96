// The one folder the editor reads and writes: the effect's. Every path a request
// names is checked here before any file is touched: relative, no "." or ".."
// part, no drive, no stream name, no device name, one of the kinds the request
// may use; and, once opened, the file's final path (links and junctions
// followed) must still lie inside the folder.
#pragma once

#include <string>
#include <vector>

namespace editor {

enum class FileKind { Source, Compiled, Texture, Model };

// The extensions of a kind, lower case with the dot: {".png"}.
const std::vector<std::string>& ExtensionsOf(FileKind kind);

class Folder {
 public:
  // `path` is an existing folder (UTF-8); false with why when it is not one.
  bool Open(const std::string& path, std::string* why);

  const std::string& path() const { return path_; }  // its full path, as the system names it

  // Checks a relative path (forward or back slashes) for a kind. On success sets
  // `full` to the path to open; else says why (for the refusal's message).
  bool Resolve(const std::string& relative, FileKind kind, std::string* full, std::string* why) const;

  // Reads a file Resolve allowed; refuses one whose final path leaves the folder.
  bool Read(const std::string& relative, FileKind kind, std::string* bytes, std::string* why) const;
  // Whether a source or compiled effect there may be replaced: its folder lies
  // inside this one, and what is there is no folder, not read-only, and no link
  // that leads out (a link to a file inside is saved through to that file). Else
  // why, and `refused` true for those (false when the system failed).
  bool Replaceable(const std::string& relative, std::string* why, bool* refused) const;
  // Writes one whole as every tool does (tools::WriteWholeFile), once Replaceable.
  bool Write(const std::string& relative, FileKind kind, const std::string& bytes, std::string* why,
             bool* refused = nullptr) const;
  // Writes a new file, never over one that is there (refused with why, `refused`
  // true): its folders made first where they are missing, each inside this one.
  bool Create(const std::string& relative, FileKind kind, const std::string& bytes, std::string* why,
              bool* refused) const;
  // True when the file exists (whatever it is).
  bool Exists(const std::string& relative) const;

  // The files of a kind below the folder, relative with forward slashes, sorted;
  // links and junctions are not followed. At most `limit` of them. `stamp`, when
  // given, has each one's name, size and time added (a change of any shows in it).
  std::vector<std::string> List(FileKind kind, std::size_t limit = 5000, std::string* stamp = nullptr) const;

  // True when the folder can be written (a probe file made and removed); else why.
  bool Writable(std::string* why) const;

 private:
  bool Inside(const std::wstring& finalPath) const;

  std::string path_;
  std::wstring final_;  // the folder's final path, as GetFinalPathNameByHandle gives it
};

// The final path of an open file or folder; "" when it cannot be told.
std::wstring FinalPathOf(const std::wstring& path, bool folder);

}  // namespace editor
