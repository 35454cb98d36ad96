/*
 * Converts between UTF-8 and UTF-16, makes full paths for display and escapes bytes that a
 * terminal would not show as text. Each conversion asks Windows for the size first, then fills a
 * buffer of exactly that size. DisplayPath goes through both conversions, because the path call
 * takes and gives UTF-16.
 */
#include "text_util.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tools {

// The conversions and paths are Win32 calls; Printable is plain C++, which the
// scene reader's native fuzz target builds too.
#ifdef _WIN32

std::wstring Widen(const std::string& utf8) {
  // The Win32 conversion fails on a length of zero, so an empty string is answered before the
  // call.
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string DisplayPath(const std::string& path) {
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(Widen(path).c_str(), MAX_PATH * 4, full, nullptr);
  // A buffer too small makes n the size needed, so nothing usable was written and the path is
  // given back as it came.
  if (n == 0 || n >= MAX_PATH * 4) return path;
  return Narrow(std::wstring(full, n));
}
#endif  // _WIN32

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char byte) {
    const char* digits = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[i++];
      continue;
    }
    // A UTF-8 sequence of 2 to 4 bytes, neither overlong nor a surrogate.
    std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (whole && length >= 3) {
      // The second byte tells the rest: E0 80 would be overlong, ED A0 a surrogate, F4 90 above
      // U+10FFFF.
      auto second = static_cast<unsigned char>(text[i + 1]);
      if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second >= 0xA0) || (byte == 0xF0 && second < 0x90) ||
          (byte == 0xF4 && second >= 0x90))
        whole = false;
    }
    if (!whole) {
      // Only this byte is escaped and the next pass starts right after it: C3 41 comes out as
      // \xc3A.
      escape(byte);
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace tools
