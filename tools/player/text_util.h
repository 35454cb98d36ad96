// Small text helpers of the player: UTF-8/UTF-16 conversion for the Win32 calls,
// and the "did you mean" hint of its messages (shared with the effect compiler).
#pragma once

#include <string>
#include <vector>

#include "suggest.h"

namespace player {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// A path as the user's system writes it: under wine the Unix path of a Windows
// path (Z:\\work\\x -> /work/x), elsewhere the path itself.
std::string DisplayPath(const std::string& path);

using tools::DidYouMean;
using tools::Nearest;
using tools::QuotedList;

}  // namespace player
