/*
 * Converts text between UTF-8 and UTF-16 and answers two questions about a path: which folder it
 * names and whether it starts at a root. The functions share no state and hand back their results
 * by value. Malformed UTF-8 does not stop a conversion: the decoder puts out U+FFFD and goes on at
 * the next byte.
 */
#include "effect_text.h"

#include <cstdint>

namespace Effekseer {
namespace internal {

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0xFFFD;
    // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte such as 0x80 fits no pattern and gets 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;  // stray byte: replacement character
    } else {
      cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 2) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!valid || cp > 0x10FFFF) {
        cp = 0xFFFD;
        length = 1;
      }
      i += length;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D, its lower ten 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    // Both halves must be there to be joined; the length test comes before the look at the next
    // unit.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string FolderOf(const char16_t* path) {
  if (!path) return {};
  std::u16string p(path);
  std::size_t slash = p.find_last_of(u"/\\");
  // The separator is kept, so a file name can be appended directly: "fx/a.png" gives "fx/", and
  // "a.png" gives an empty folder.
  return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash + 1);
}

bool IsAbsolutePath(const std::u16string& path) {
  if (path.empty()) return false;
  if (path[0] == u'/' || path[0] == u'\\') return true;
  return path.size() >= 2 && path[1] == u':';
}

}  // namespace internal
}  // namespace Effekseer
