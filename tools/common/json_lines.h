// Where each value of a JSON document stands: one pass over the text that records
// the line of every JSON pointer, catches duplicate keys (which the DOM parser
// would silently merge) and, for a syntax error, names the line and the field
// being read when it went wrong.
#pragma once

#include <map>
#include <string>

namespace tools {

struct JsonProblem {
  int line = 0;
  int column = 0;
  std::string pointer;  // field being read, as a JSON pointer ("" is the document)
  std::string message;
};

class JsonLines {
 public:
  // Scans text; false when it is not a valid document (or has a duplicate key):
  // problem() then says where and why. With comments, // and /* */ comments are
  // skipped as whitespace.
  bool Scan(const std::string& text, bool comments = false);

  // Line of the value (or object member) at pointer; for a pointer that is not in
  // the document, the line of its nearest recorded ancestor; 0 if none.
  int LineOf(const std::string& pointer) const;

  const JsonProblem& problem() const { return problem_; }

  // Appends one reference token to a pointer, escaped as JSON pointers escape.
  static std::string Child(const std::string& pointer, const std::string& token);
  static std::string Child(const std::string& pointer, std::size_t index);

 private:
  friend class LineRecorder;
  std::map<std::string, int> lines_;
  JsonProblem problem_;
};

// A JSON pointer written the way a user reads a field: /events/3/params/1 becomes
// events[3].params[1]; the document itself is "(document)".
std::string FieldName(const std::string& pointer);

}  // namespace tools
