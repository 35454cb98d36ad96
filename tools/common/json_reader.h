// The tools' one way of reading a JSON document (an effect source, a scene): a
// value carried with its JSON pointer, so that every refusal names its field; the
// refusal thrown at that field; and the located message the tools print,
// "file:line[:column]: [warning: ]field: message". The readers built on it (the
// effect compiler's Field, the player's scene Node) add their own forms.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tools {

// Thrown by a reader at the field (a JSON pointer) that is wrong.
struct JsonRefusal {
  std::string pointer;
  std::string message;
};
[[noreturn]] void RefuseAt(const std::string& pointer, const std::string& message);

// "fire.json:12:3: warning: nodes[0].life: message": the line when known (> 0), the
// column when known, the field when there is one.
std::string LocatedText(const std::string& file, int line, int column, const std::string& field,
                        const std::string& message, bool warning = false);

// How a reader shows a value it refuses: the compiler quotes it ("got [1,2]"), the
// scene reader names its kind ("found a list").
enum class Shown { Value, Kind };

// The value as the source could write it, cut to 40 characters; deep nesting costs
// a bounded depth.
std::string QuotedValue(const nlohmann::json& value);
// "an integer", "a text", "a list", ...
const char* KindName(const nlohmann::json& value);

class JsonField {
 public:
  JsonField(const nlohmann::json& value, std::string pointer, Shown shown)
      : value_(value), pointer_(std::move(pointer)), shown_(shown) {}

  const nlohmann::json& value() const { return value_; }
  const std::string& pointer() const { return pointer_; }
  bool Has(const char* key) const { return value_.is_object() && value_.contains(key); }
  std::size_t size() const { return value_.size(); }
  // A member that is there (Has), an item within size().
  JsonField At(const char* key) const;
  JsonField Item(std::size_t index) const;
  std::string Child(const std::string& key) const;

  // "got 3" / "found an integer", as this reader shows what it refuses.
  std::string Shown() const;
  // Refuses at this field: "expected <what>, got ...".
  [[noreturn]] void Expected(const std::string& what) const;

  // An object with only the allowed fields; an unknown one is refused at itself as
  // `unknown field "x", did you mean "y"? (<what> takes "a", "b" and "c")`.
  void ExpectObject(const std::vector<std::string>& allowed, const std::string& what) const;
  // Known fields beyond `listed` (accepted, never suggested).
  void ExpectObject(const std::vector<std::string>& listed, const std::vector<std::string>& alsoTaken,
                    const std::string& what) const;

 private:
  const nlohmann::json& value_;
  std::string pointer_;
  tools::Shown shown_;
};

}  // namespace tools
