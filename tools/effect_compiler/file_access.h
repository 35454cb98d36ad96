// The effect compiler's file access, the same on Linux and Windows: paths come in
// as UTF-8 (on Windows from the wide command line) and are opened as wide paths
// there, so spaces and any characters work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace effect_compiler::files {

std::filesystem::path FromUtf8(const std::string& utf8);
std::string ToUtf8(const std::filesystem::path& path);
// The absolute form of a path for messages, with the system's own separators.
std::string Shown(const std::filesystem::path& path);

bool IsFolder(const std::filesystem::path& path);
bool IsRegularFile(const std::filesystem::path& path);  // following links
// True when both name one existing file or folder, whatever the spelling (another
// relative path, a link, a hard link): compared by file identity, not by name.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Reads the whole source. On failure returns false and says why, e.g.
// "cannot open the source: No such file or directory".
bool ReadSource(const std::filesystem::path& path, std::string& text, std::string& why);

enum class OutputWrite { kWritten, kNotOurs, kFailed };

// Writes the output whole or not at all, as every tool writes a file
// (tools::WriteWholeFile: a new temporary file beside it, renamed over it once
// complete; a read-only file or a link out of its folder is not replaced). An
// existing file that is not a compiled effect (by its first bytes; an empty one
// aside) is kNotOurs and left as it is unless `force`. A device (or pipe) is
// written directly. Otherwise false and why, e.g. "cannot write the output: ...".
OutputWrite WriteOutput(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool force,
                        std::string& why);

}  // namespace effect_compiler::files
