// The "did you mean" hint and the quoted lists of the tools' messages, shared by
// the scene player and the effect compiler.
#pragma once

#include <string>
#include <vector>

namespace tools {

// The candidate another particle tool's word for it names ("gravity" for
// "acceleration"), else the one closest to word by edit distance, ignoring case, if
// it is close enough to be a likely typo; otherwise "".
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

// ", did you mean "X"?" or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// "a", "b" and "c"
std::string QuotedList(const std::vector<std::string>& items);

}  // namespace tools
