// The one way every tool writes a whole file (a compiled effect, a source, a frame,
// a report): a new temporary file in the target's folder, made with CREATE_NEW /
// O_EXCL so that nothing already there (a planted link, a hard link, another
// program's file) is ever opened, filled, then renamed over the target. The same
// on Linux (the native compiler) and Windows; docs/editor-server.md ("Files") says
// why each rule is there.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// Every temporary file begins with this; one that is older than a few seconds and
// open in no program is the leftover of a write that was cut short.
constexpr char kPartialPrefix[] = ".lumenfall-partial-";

enum class WriteOutcome {
  kWritten,
  kRefused,  // what is there is not to be replaced: a folder, a read-only file, a link out
  kFailed,   // the system refused (a full disk, no permission, no such folder)
};

// Whether `path` (UTF-8) may be replaced, and the file a write replaces there:
// the path itself, or the file a link there names when that file lies inside
// `within` (by default the link's own folder; the editor gives its effect's
// folder). A folder, a read-only file and a link that leads elsewhere are refused.
// `why` says what is wrong and how to mend it, without the path.
WriteOutcome CheckReplaceable(const std::string& path, std::string* destination, std::string* why,
                              const std::string& within = {});

// What a write does when a file is at its name already.
enum class IfThere {
  kReplace,  // replaces it, once CheckReplaceable allows it
  kKeep,     // leaves it as it is and refuses the write (a new file only, even when one comes meanwhile)
};

// Writes `bytes` as the whole of `path` through a temporary file renamed over it
// (CheckReplaceable's destination): a failed write leaves the old file as it was
// and no temporary behind. `why` as above.
WriteOutcome WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why,
                            const std::string& within = {}, IfThere ifThere = IfThere::kReplace);

// Removes the file at `path` itself, never what a link there names (wine's
// DeleteFile removes a Unix link's target): a link, a folder or a missing file is
// left, with false and why.
bool RemoveFile(const std::string& path, std::string* why);

// Removes a folder's leftovers of cut-short writes (the prefix above, a few seconds
// old and open in no program); returns how many went.
int RemoveLeftovers(const std::string& folder);

// The system's text for an error code (errno on Linux, GetLastError on Windows),
// without the final full stop.
std::string SystemReason(unsigned long code);

}  // namespace tools
