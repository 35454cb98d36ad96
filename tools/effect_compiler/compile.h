// The effect compiler's library part: a JSON effect source in memory to the bytes
// of a binary effect file (docs/effect-binary.md). No files are touched here: the
// command line (main.cpp) reads the source, checks the resource paths this returns
// against the disk and writes the output; the fuzzer calls the same function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace effect_compiler {

enum class Form {
  FromSource,  // the source's "container" field decides (bare by default)
  Bare,        // "SKFE", whatever the source says
  Container,   // "EFKE", whatever the source says
};

struct Options {
  Form form = Form::FromSource;
  // The form is the output's name's (.efk, .efkefc): a "container" field asking for
  // the other one changes nothing and is warned about.
  bool formFromName = false;
};

// A place in the source and what is said about it.
struct Diagnostic {
  std::string file;     // the name given to Compile
  int line = 0;         // from 1; 0 when it is about the file as a whole
  int column = 0;       // syntax errors only
  std::string field;    // "nodes[0].spawn.count"; "" for the file as a whole
  std::string pointer;  // the same field as a JSON pointer: "/nodes/0/spawn/count"
  std::string message;
  // "fire.json:12: nodes[0].spawn.count: message"; with the word "warning: " after
  // the line for a warning.
  std::string Text(bool warning = false) const;
};

// A texture or model path of a node, as the source writes it (UTF-8). The runtime
// reads it relative to the compiled effect's folder; the caller checks it there.
struct Resource {
  enum class Kind { Texture, Model };
  Kind kind = Kind::Texture;
  std::string path;
  Diagnostic where;  // file, line and field; no message
  int uses = 1;      // nodes naming this same path (where is the first one)
};

struct Result {
  bool ok = false;
  // When ok: the effect file, its form, the paths it names (each distinct path
  // once) and warnings about fields that change nothing.
  std::vector<std::uint8_t> bytes;
  bool container = false;
  // When not ok: the text itself was refused (its bytes, its JSON), before any field.
  bool unreadable = false;
  std::vector<Resource> resources;
  std::vector<Diagnostic> warnings;
  // The source's "container" field: -1 absent, else its value (0 or 1), and where.
  int containerField = -1;
  Diagnostic containerWhere;
  // When not ok: why, located. selfCheck is set when the source passed every
  // check but the runtime's own reader refused what was written: a fault of the
  // compiler, not of the source.
  Diagnostic error;
  bool selfCheck = false;
};

// Compiles one source text. name stands for the file in every diagnostic. Every
// refusal (not UTF-8, not JSON, a field out of range, ...) comes back as a Result
// with ok false; nothing is thrown but std::bad_alloc.
Result Compile(const std::string& text, const std::string& name, const Options& options);

}  // namespace effect_compiler
