/*
 * Gives the player its one way to put results on disk. PrepareOutputFolder has to run first: it
 * claims the folder, marks it and removes what the last run left under the names IsPlayerOutput
 * knows, so a new kind of output file must be added there too. Pictures travel as Captures of
 * 0xAARRGGBB pixels: Shrink and Label compose them into a sheet, EncodePng turns one into PNG
 * bytes in memory, and WriteWholeFile stores bytes of any kind. Functions that can fail return
 * false and put a sentence for the user in the error string, which they leave untouched on
 * success.
 */
#include "output.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "figures.h"
#include "safe_write.h"
#include "text_util.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace player {

using tools::DisplayPath;
using tools::Narrow;
using tools::Widen;

namespace {

// The write callback for stb_image_write: context is the std::string that EncodePng passes in. It
// appends rather than assigns, so data handed over in several calls stays whole and in order.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Digits and a few letters, 3 x 5 pixels, for the frame labels of the sheet.
const char* Glyph(char c) {
  // Each string is five rows of three pixels, top row first. The one for 7 reads 111, 001, 010,
  // 010, 010: a bar with a stem below it. An unlisted character comes out as a blank cell, so
  // Label can index 15 entries for whatever it is given.
  switch (c) {
    case '0': return "111101101101111";
    case '1': return "010110010010111";
    case '2': return "111001111100111";
    case '3': return "111001111001111";
    case '4': return "101101111001001";
    case '5': return "111100111001111";
    case '6': return "111100111101111";
    case '7': return "111001010010010";
    case '8': return "111101111101111";
    case '9': return "111101111001111";
    case 'f': return "011100110100100";
    default: return "000000000000000";
  }
}

// The alpha byte is forced to 0xFF, so callers pass plain 0xRRGGBB. The width is widened before
// the multiplication, which keeps a large picture's pixel count from overflowing int.
simhost::Capture Blank(int width, int height, std::uint32_t rgb) {
  simhost::Capture image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, 0xFF000000u | rgb);
  return image;
}

// The rectangle is clipped to the image on all four sides, so callers may pass one that hangs over
// an edge or lies wholly outside. Label relies on this when a thumbnail is smaller than its text.
void Fill(simhost::Capture& image, int x0, int y0, int w, int h, std::uint32_t rgb) {
  for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x)
      image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0xFF000000u | rgb;
}

void Label(simhost::Capture& image, int x, int y, const std::string& text, int scale) {
  // The black box leaves a margin of one scaled pixel around the text. Each character takes four
  // columns, three of glyph and one of space. With "f12" at scale 2 the box is 3 * 4 * 2 + 2 = 26
  // wide and 7 * 2 = 14 high, starting 2 pixels up and left of the text.
  Fill(image, x - scale, y - scale, static_cast<int>(text.size()) * 4 * scale + scale, 7 * scale, 0x000000);
  for (char c : text) {
    const char* bits = Glyph(c);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (bits[row * 3 + col] == '1') Fill(image, x + col * scale, y + row * scale, scale, scale, 0xFFFFFF);
    x += 4 * scale;
  }
}

// src resized to w x h (stb's default filters, in sRGB so that small bright
// particles keep their brightness), into the sheet at (x0, y0); opaque.
void Shrink(const simhost::Capture& src, simhost::Capture& sheet, int x0, int y0, int w, int h) {
  // The resizer writes straight into the sheet: the output starts at the cell's first pixel and
  // its stride is a whole sheet row, so each thumbnail row lands below the one before. The cell
  // must lie entirely inside the sheet, as nothing is clipped here, unlike in Fill.
  std::uint32_t* out = &sheet.pixels[static_cast<std::size_t>(y0) * sheet.width + x0];
  // No channel is named as alpha, so all four bytes are filtered alike and their order in memory
  // does not matter.
  stbir_resize_uint8_srgb(reinterpret_cast<const unsigned char*>(src.pixels.data()), src.width, src.height,
                          src.width * 4, reinterpret_cast<unsigned char*>(out), w, h, sheet.width * 4, 4,
                          STBIR_ALPHA_CHANNEL_NONE, 0);
  // Alpha went through the same filter as the colours, so it is set back to 0xFF whatever the
  // source held.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * sheet.width + x] |= 0xFF000000u;
}

}  // namespace

std::string SystemMessage(unsigned long code) { return tools::SystemReason(code); }

simhost::Capture Resized(const simhost::Capture& picture, int w, int h) {
  // The blank picture is also the answer for an empty source: w x h of opaque black, so a caller
  // gets the size it asked for either way.
  simhost::Capture out = Blank(w, h, 0);
  if (!picture.empty()) Shrink(picture, out, 0, 0, w, h);
  return out;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::string why;
  // The shared writer reports an outcome and a bare reason. Only kWritten counts as success here;
  // any other outcome becomes a message that names the path.
  if (tools::WriteWholeFile(path, bytes, &why) == tools::WriteOutcome::kWritten) return true;
  *error = "cannot write " + DisplayPath(path) + ": " + why;
  return false;
}

bool EncodePng(const simhost::Capture& picture, std::string* bytes, int effort) {
  if (picture.empty()) return false;
  // PNG wants the bytes in the order red, green, blue, alpha, while a pixel is one 32-bit number
  // with alpha on top. Shifting takes the bytes out by value: 0xFF102030 becomes 10 20 30 FF.
  std::vector<std::uint8_t> rgba(picture.pixels.size() * 4);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    std::uint32_t p = picture.pixels[i];
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
  }
  // AppendBytes only adds to the string, so anything left from an earlier use has to go first.
  bytes->clear();
  // The level is a global of stb_image_write, not an argument. It is put back to 8, the library's
  // default, whether or not the encoding worked, so one call's effort does not carry over to the
  // next.
  stbi_write_png_compression_level = effort;
  bool ok =
      stbi_write_png_to_func(AppendBytes, bytes, picture.width, picture.height, 4, rgba.data(), picture.width * 4) != 0;
  stbi_write_png_compression_level = 8;
  return ok;
}

bool WritePng(const std::string& path, const simhost::Capture& picture, std::string* error) {
  // EncodePng also returns false for an empty picture, but testing it here lets the message tell a
  // missing capture from a failed encoding.
  if (picture.empty()) {
    *error = "cannot write " + DisplayPath(path) + ": nothing was captured";
    return false;
  }
  std::string bytes;
  if (!EncodePng(picture, &bytes)) {
    *error = "cannot write " + DisplayPath(path) + ": the PNG could not be encoded";
    return false;
  }
  return WriteWholeFile(path, bytes, error);
}

namespace {

// The files a run writes into its folder (and the "<name>.partial" temporaries of earlier players):
// what a later run into the same folder replaces.
bool IsPlayerOutput(const std::wstring& name) {
  // A temporary counts as the file it was to become: "frame-0007.png.partial" is judged as
  // "frame-0007.png". A name that is nothing but the suffix is kept as it is.
  std::wstring whole = name;
  const std::wstring partial = L".partial";
  if (whole.size() > partial.size() && whole.compare(whole.size() - partial.size(), partial.size(), partial) == 0)
    whole.resize(whole.size() - partial.size());
  for (const wchar_t* fixed : {L"summary.txt", L"contact-sheet.png", L"frames.csv", L"report.html", L"chart.min.js",
                               L"preview.webp", L"preview.png", L".lumenfall-write-probe", kOutputMarker})
    if (_wcsicmp(whole.c_str(), fixed) == 0) return true;
  // frame-0007.png
  if (whole.size() < 11 || _wcsnicmp(whole.c_str(), L"frame-", 6) != 0 ||
      _wcsicmp(whole.c_str() + whole.size() - 4, L".png") != 0)
    return false;
  // The shortest match has 11 characters: the prefix of 6, one digit and ".png". Any number of
  // digits passes, because FramePath pads to four but writes frame 12345 with five.
  for (std::size_t i = 6; i + 4 < whole.size(); ++i)
    if (whole[i] < L'0' || whole[i] > L'9') return false;
  return true;
}

// The names in the folder ("." and ".." left out); folders end in a backslash.
std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // The added backslash makes a directory differ from every name the player writes. A directory
    // called summary.txt therefore fails IsPlayerOutput: it is not removed, and it counts as
    // someone else's.
    names.push_back(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? name + L"\\" : name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorting gives a refused folder's message the same three names each time, whatever order the
  // file system lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

// A folder an earlier player wrote before it left its marker: only the player's
// names, and its summary.txt as the player writes it.
bool IsUnmarkedPlayerOutput(const std::wstring& folder, const std::vector<std::wstring>& names) {
  bool summary = false;
  for (const std::wstring& name : names) {
    // A single foreign name settles it, so a folder that mixes the player's files with others is
    // not taken as the player's without the marker.
    if (!IsPlayerOutput(name)) return false;
    summary = summary || _wcsicmp(name.c_str(), L"summary.txt") == 0;
  }
  if (!summary) return false;
  HANDLE file = CreateFileW((folder + L"\\summary.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The buffer starts as zeros and at most 31 bytes are read, so it stays terminated for strncmp.
  // A failed read or a shorter file leaves zeros that do not match the 21 characters looked for.
  char head[32] = {};
  DWORD read = 0;
  ReadFile(file, head, sizeof head - 1, &read, nullptr);
  CloseHandle(file);
  return std::strncmp(head, kSummaryFirstLine, std::strlen(kSummaryFirstLine)) == 0;
}

}  // namespace

bool PrepareOutputFolder(const std::string& folder, bool force, std::string* error) {
  std::wstring wide = Widen(folder);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  // Create each missing level.
  for (std::size_t at = 0; at != std::wstring::npos;) {
    // Each pass takes the path up to the next backslash, and the last pass, at npos, takes all of
    // it. For C:\runs\a the levels are C:, C:\runs and C:\runs\a; the bare drive is skipped, since
    // it cannot be created.
    at = wide.find(L'\\', at + 1);
    std::wstring level = wide.substr(0, at);
    if (level.empty() || (level.size() == 2 && level[1] == L':')) continue;
    DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Another process may create the level between the check and this call, so an existing one
      // is no failure.
      if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = "cannot create the output folder " + DisplayPath(Narrow(level)) + ": " + SystemMessage(GetLastError());
        return false;
      }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = level.size() == wide.size() ? "the output folder " + DisplayPath(folder) + " is a file, not a folder"
                                           : "cannot make the output folder " + DisplayPath(folder) + ": " +
                                                 DisplayPath(Narrow(level)) + " is a file, not a folder";
      return false;
    }
  }
  // A folder with files of someone else's is left alone, unless --force says to
  // write into it; a folder of the player's own is the last run's, replaced whole.
  // Temporaries of a run that was cut short are no one's files.
  tools::RemoveLeftovers(Narrow(wide));
  // Listed after the leftovers are gone, so they cannot make the folder look foreign, and before
  // the marker is written, so the test below sees the folder as the last run left it.
  const std::vector<std::wstring> names = FolderEntries(wide);
  const bool marked = std::any_of(names.begin(), names.end(),
                                  [](const std::wstring& name) { return _wcsicmp(name.c_str(), kOutputMarker) == 0; });
  // The cheap tests come first: summary.txt is opened only when the folder has entries, no marker
  // and no force.
  if (!names.empty() && !marked && !force && !IsUnmarkedPlayerOutput(wide, names)) {
    std::vector<std::string> shown;
    for (const std::wstring& name : names)
      if (shown.size() < 3) shown.push_back(Narrow(name));
    std::string listed;
    for (const std::string& name : shown) listed += (listed.empty() ? "" : ", ") + name;
    // With five entries, three are named and the text ends in "and 2 more".
    if (names.size() > shown.size()) listed += ", and " + std::to_string(names.size() - shown.size()) + " more";
    *error = "the output folder " + DisplayPath(folder) + " already holds files that are not a run of the player's (" +
             listed +
             "), which a run would replace or mix with its own: choose another folder with --out DIR (a new or empty "
             "one), or give --force to write into this one (files named as the player's outputs, such as summary.txt, "
             "report.html and frame-*.png, are then replaced; the others are kept)";
    return false;
  }
  // The marker first: it proves the folder writable, and a run that stops half way
  // still leaves a folder the next run knows as the player's.
  const std::string marker = folder + "\\" + Narrow(kOutputMarker);
  std::string reason;
  if (!WriteWholeFile(marker,
                      "This folder holds a run of lumenfall-player: its frames (frame-*.png), contact-sheet.png,\n"
                      "preview.png or preview.webp, summary.txt, frames.csv and report.html (with chart.min.js).\n"
                      "The next run into this folder removes them and writes its own; other files are kept.\n",
                      &reason)) {
    *error = "the output folder " + DisplayPath(folder) + " is not writable (" + reason + ")";
    return false;
  }
  // Runs only after the marker is written, so a folder that cannot be written to loses nothing.
  // The marker is skipped because it is already this run's, and foreign names stay even with
  // force.
  for (const std::wstring& name : names) {
    if (!IsPlayerOutput(name) || _wcsicmp(name.c_str(), kOutputMarker) == 0) continue;
    const std::wstring path = wide + L"\\" + name;
    std::string why;
    // A file that could not be removed but no longer exists is as good as removed; only one still
    // there stops the run.
    if (!tools::RemoveFile(Narrow(path), &why) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      *error = "cannot remove " + DisplayPath(Narrow(path)) + ", the last run's, from the output folder: " + why;
      return false;
    }
  }
  return true;
}

std::string FramePath(const std::string& folder, int frame) {
  char name[32];
  // Must keep to the pattern IsPlayerOutput recognizes, or the next run would leave old frames
  // behind.
  std::snprintf(name, sizeof name, "frame-%04d.png", frame);
  return folder + "/" + name;
}

std::vector<int> SheetFrames(int frames, int count) {
  std::vector<int> chosen;
  if (frames <= 0 || count <= 0) return chosen;
  if (frames <= count) {
    for (int f = 0; f < frames; ++f) chosen.push_back(f);
    return chosen;
  }
  // Positions are spaced over 0 to frames - 1 and rounded to the nearest frame by adding half the
  // divisor. For 100 frames and a count of 5 this gives 0, 25, 50, 74 and 99. A count of 1 takes
  // the last frame, which also avoids dividing by zero; the product is 64-bit so that a long run
  // cannot overflow it.
  for (int i = 0; i < count; ++i) {
    int f = count == 1 ? frames - 1
                       : static_cast<int>((static_cast<long long>(i) * (frames - 1) + (count - 1) / 2) / (count - 1));
    if (chosen.empty() || chosen.back() != f) chosen.push_back(f);
  }
  return chosen;
}

simhost::Capture ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth) {
  if (frames.empty()) return Blank(1, 1, 0x181818);
  const simhost::Capture& first = frames.front().image;
  // The first frame sets the cell for the whole sheet, and frames of another shape are stretched
  // to it. A 640 x 480 frame at a thumbWidth of 160 gives a height of 120.
  int thumbHeight = std::max(1, first.height * thumbWidth / std::max(1, first.width));
  // A tall, narrow frame is shrunk into a cell twice as tall as wide, not stretched down the sheet.
  int drawWidth = thumbWidth;
  if (thumbHeight > 2 * thumbWidth) {
    thumbHeight = 2 * thumbWidth;
    // A 100 x 1000 frame at a thumbWidth of 160 would be 1600 high; it is held to 320 and drawn 32
    // wide, at the left of its cell.
    drawWidth = std::max(1, static_cast<int>(static_cast<long long>(first.width) * thumbHeight / first.height));
  }
  const int gap = 6;
  int count = static_cast<int>(frames.size());
  columns = std::max(1, std::min(columns, count));
  // Rounds up, so a part-filled last row still counts. Five frames in four columns make two rows,
  // and with 160 x 120 cells the sheet is 6 + 4 * 166 = 670 by 6 + 2 * 126 = 258.
  int rows = (count + columns - 1) / columns;
  simhost::Capture sheet = Blank(gap + columns * (thumbWidth + gap), gap + rows * (thumbHeight + gap), 0x181818);
  for (int i = 0; i < count; ++i) {
    int x = gap + (i % columns) * (thumbWidth + gap);
    int y = gap + (i / columns) * (thumbHeight + gap);
    const simhost::Capture& image = frames[i].image;
    // A frame without pixels keeps the background, but its label is still drawn, so the gap can be
    // told by its number.
    if (image.width > 0 && image.height > 0) Shrink(image, sheet, x, y, drawWidth, thumbHeight);
    Label(sheet, x + 3, y + 3, "f" + std::to_string(frames[i].frame), 2);
  }
  return sheet;
}

bool WriteSummary(const std::string& path, const std::vector<std::string>& objectNames,
                  const std::vector<FrameStats>& rows, const std::string& vertexProcessing, std::string* error) {
  std::string text = std::string(kSummaryFirstLine) +
                     " live: effect instances alive in the object's manager;\n"
                     "# rest: getRestInstancesCount; '-' where the object does not exist.\n"
                     "# update/display: CPU milliseconds of HandleRunObject/DisplayRunObject, all objects;\n"
                     "# done: milliseconds from the first display until the device had finished the frame.\n"
                     "# device: " +
                     (vertexProcessing.empty() ? std::string("unknown") : vertexProcessing) + " vertex processing\n";
  text += "frame gen";
  // The header and the rows must list columns in the same order: frame, generation, a live and
  // rest pair for each object, then the figures. Both loops over Figures() supply the last part,
  // so a figure added there shows up in both.
  for (const std::string& name : objectNames) text += " " + name + ".live " + name + ".rest";
  for (const Figure& figure : Figures()) text += std::string(" ") + figure.textColumn;
  text += "\n";
  char cell[64];
  for (const FrameStats& row : rows) {
    std::snprintf(cell, sizeof cell, "%5d %3d", row.frame, row.generation);
    text += cell;
    for (std::size_t o = 0; o < objectNames.size(); ++o) {
      // A row may hold fewer counts than there are objects; a missing one is treated as -1 and
      // printed as a dash, which keeps the later columns in place.
      int live = o < row.liveInstances.size() ? row.liveInstances[o] : -1;
      int rest = o < row.restInstances.size() ? row.restInstances[o] : -1;
      text += live < 0 ? " -" : " " + std::to_string(live);
      text += rest < 0 ? " -" : " " + std::to_string(rest);
    }
    for (const Figure& figure : Figures()) text += " " + FigureCell(figure, row, "-");
    text += "\n";
  }
  return WriteWholeFile(path, text, error);
}

}  // namespace player
