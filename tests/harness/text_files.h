// A whole file as bytes, for the tests that write their inputs and read back what a
// program wrote ("" for a file that cannot be read).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_files
