// Small text helpers of the Windows tools: UTF-8/UTF-16 conversion for the Win32
// calls, paths as the user's system writes them, and printable messages.
#pragma once

#include <string>

namespace tools {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// A path as a Windows user types it: whole, from its drive (under wine the Unix
// root is drive Z:, as the compiler writes it too).
std::string DisplayPath(const std::string& path);

// The text with every byte that would not print as itself on a terminal (control
// characters, bytes that are no UTF-8) written \xNN; well-formed UTF-8 stays.
std::string Printable(const std::string& text);

}  // namespace tools
