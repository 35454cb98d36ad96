// What a run leaves behind: PNG frames, a contact sheet of the run and a summary
// table, all in one output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_image.h"

namespace player {

// The file a run writes first into its output folder: the folder is the player's.
constexpr wchar_t kOutputMarker[] = L".lumenfall-player";
// How the summary begins (an earlier player's folder, without the marker, is known by it).
constexpr char kSummaryFirstLine[] = "# One line per frame.";

// Makes the folder (and its parents) a run's own: creates it, or takes one that is
// empty, the player's (its marker, or an earlier player's outputs alone), or any
// with `force`; writes the marker, which proves it writable, and removes the last
// run's files (its frames, sheet, summary, figures, page, animation), so that
// nothing of an earlier run is left to mix with this one. Files of other names stay.
// False with a reason a user can act on, a folder of other files refused.
bool PrepareOutputFolder(const std::string& folder, bool force, std::string* error);

// Writes the bytes to the path as every tool does (tools::WriteWholeFile: a new
// temporary file beside it, renamed over it once whole; a read-only file or a link
// out of its folder refused). False with a reason that names the path.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);

// The picture as the bytes of an RGBA PNG; false when there is no picture or it
// cannot be encoded. `effort` is zlib's level, 1 (fastest) to 9 (smallest); not for
// two threads at once.
bool EncodePng(const simhost::Capture& picture, std::string* bytes, int effort = 8);

// The system's text for an error code (GetLastError), without the final full stop.
std::string SystemMessage(unsigned long code);

// The picture as an RGBA PNG, written as WriteWholeFile does.
bool WritePng(const std::string& path, const simhost::Capture& picture, std::string* error);

// The picture resized to w x h as the contact sheet's thumbnails are; opaque.
simhost::Capture Resized(const simhost::Capture& picture, int w, int h);

// Path of frame n's PNG in the folder: frame-0007.png.
std::string FramePath(const std::string& folder, int frame);

// A contact sheet: the given frames as thumbnails in a grid, each labelled with
// its frame number, on a dark background.
struct SheetFrame {
  int frame;
  simhost::Capture image;
};
simhost::Capture ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth);

// Which frames a sheet of at most `count` thumbnails shows: spread evenly over
// the run, first and last included.
std::vector<int> SheetFrames(int frames, int count);

// One row of the summary: what one frame did.
struct FrameStats {
  int frame = 0;
  int generation = 0;
  std::vector<int> liveInstances;  // per object; -1 when the object does not exist
  std::vector<int> restInstances;  // getRestInstancesCount per object; -1 likewise
  int drawCalls = -1;              // -1 when not measured
  double updateMs = 0;             // HandleRunObject of every object
  double displayMs = 0;            // DisplayRunObject of every object
  double finishedMs = -1;          // from the first display until the device had finished the frame; -1: not told
};

// Writes the summary table (one line per frame, a header naming the objects).
bool WriteSummary(const std::string& path, const std::vector<std::string>& objectNames,
                  const std::vector<FrameStats>& rows, const std::string& vertexProcessing, std::string* error);

}  // namespace player
