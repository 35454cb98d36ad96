// Small text helpers of the player: UTF-8/UTF-16 conversion for the Win32 calls
// and the "did you mean" hint of its messages.
#pragma once

#include <string>
#include <vector>

namespace player {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// A path as the user's system writes it: under wine the Unix path of a Windows
// path (Z:\\work\\x -> /work/x), elsewhere the path itself.
std::string DisplayPath(const std::string& path);

// The candidate closest to word by edit distance, ignoring case, if it is close
// enough to be a likely typo; otherwise "".
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

// ", did you mean "X"?" or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// "a", "b" and "c"
std::string QuotedList(const std::vector<std::string>& items);

}  // namespace player
