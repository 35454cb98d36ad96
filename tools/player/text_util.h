// Small text helpers of the player: UTF-8/UTF-16 conversion for the Win32 calls
// and the "did you mean" hint of its messages.
#pragma once

#include <string>
#include <vector>

namespace player {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The candidate closest to word by edit distance, ignoring case, if it is close
// enough to be a likely typo; otherwise "".
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

// ", did you mean "X"?" or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// "a", "b" and "c"
std::string QuotedList(const std::vector<std::string>& items);

}  // namespace player
