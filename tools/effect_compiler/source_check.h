// The compiler as a library for programs that check sources as they are edited
// (the effect editor): one call compiles a source text in memory with every rule
// of effect_compiler and answers with its messages, each naming its field as a
// JSON pointer. Nothing is read or written. This header is kept stable; compile.h
// is the compiler's own interface and may change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace effect_compiler {

struct SourceMessage {
  bool warning = false;  // false: the error that refused the source (at most one, and first)
  int line = 0;          // from 1; 0 when it is about the source as a whole
  int column = 0;        // syntax errors only; else 0
  std::string pointer;   // JSON pointer of the field named: "/nodes/0/spawn/count"; "" for none
  std::string field;     // the same as the messages write it: "nodes[0].spawn.count"
  std::string message;   // the message alone: "expected an integer from 0 to 1000000 ..."
  std::string text;      // as effect_compiler prints it after "effect_compiler: ":
                         // "fire.json:12: nodes[0].spawn.count: expected ..."
};

struct NamedFile {
  bool model = false;   // false: a texture (PNG); true: a model (Wavefront OBJ)
  std::string path;     // as the source writes it, relative to the compiled effect's folder
  std::string pointer;  // the first field that names it
  int line = 0;
};

struct SourceCheck {
  bool ok = false;                      // compiled: bytes hold the effect file
  std::vector<SourceMessage> messages;  // the error when not ok, then the warnings
  std::vector<std::uint8_t> bytes;      // the compiled effect, when ok
  bool container = false;               // bytes are the container form ("EFKE")
  bool unreadable = false;              // refused before any field: not UTF-8 text, not JSON
  std::vector<NamedFile> files;         // the textures and models it names, each once
};

// Compiles text (a whole source; name stands for its file in the messages).
// container: 0 the source's "container" field decides, 1 the container form, 2 the
// bare body (as for an output named .efkefc or .efk: a "container" field asking for
// the other form is warned about). Never throws but std::bad_alloc.
SourceCheck CheckSource(const std::string& text, const std::string& name, int container = 0);

// What a texture or model file's bytes are not, read as the runtime will read
// them: "" when they decode, else the reason ("not a PNG image ...").
std::string FileProblem(bool model, const std::string& bytes);

// The JSON Schema (draft 2020-12) of a source with the "x-lumenfall" annotations,
// as effect_compiler --schema writes it.
std::string SourceSchema();

}  // namespace effect_compiler
