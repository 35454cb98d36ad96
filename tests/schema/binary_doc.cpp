// The tables of docs/effect-binary.md (the node record, the feature bits, the
// sections and the refusals) must be the ones the format's statement makes.
//
//   binary_doc [--write] docs/effect-binary.md
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "binary_reference.h"

// Returns 2 for bad usage or an unreadable document, 1 when the markers are missing or the tables
// differ, and 0 on a match or after a rewrite.
int main(int argc, char** argv) {
  const bool write = argc == 3 && std::string(argv[1]) == "--write";
  if (argc != 2 && !write) {
    std::fprintf(stderr, "usage: binary_doc [--write] docs/effect-binary.md\n");
    return 2;
  }
  const std::string doc = argv[argc - 1];
  std::ifstream in(doc, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // Tests whether the open failed. An empty document sets the fail bit on s, not on in, so it
  // passes here and is refused below for its missing markers.
  if (!in) {
    std::fprintf(stderr, "binary_doc: cannot read %s\n", doc.c_str());
    return 2;
  }
  const std::string begin = effect_compiler::kBinaryReferenceBegin, end = effect_compiler::kBinaryReferenceEnd;
  const std::string tables = begin + "\n\n" + effect_compiler::BinaryReferenceText() + "\n" + end;
  const std::size_t from = text.find(begin), to = text.find(end);
  // The order matters too: with the end marker first, the unsigned length below would wrap.
  if (from == std::string::npos || to == std::string::npos || to < from) {
    std::fprintf(stderr, "binary_doc: %s has no generated tables (their markers are missing)\n", doc.c_str());
    return 1;
  }
  if (write) {
    // The replaced span includes both markers and tables carries them again, so a later run finds
    // them.
    text.replace(from, to + end.size() - from, tables);
    std::ofstream(doc, std::ios::binary) << text;
    return 0;
  }
  if (text.compare(from, to + end.size() - from, tables) != 0) {
    std::fprintf(stderr,
                 "binary_doc: the tables of %s are not the ones the format gives; rewrite them with "
                 "binary_doc --write %s\n",
                 doc.c_str(), doc.c_str());
    return 1;
  }
  std::printf("binary_doc: the tables of %s are the format's\n", doc.c_str());
  return 0;
}
