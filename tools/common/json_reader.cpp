/*
 * Carries a JSON value together with its JSON pointer, so that a failed check can throw a
 * JsonRefusal at the exact field. At and Item step down into a value and extend the pointer as
 * they go; Expected and ExpectObject refuse through RefuseAt. LocatedText stands apart: it takes a
 * line and a field already worked out and builds the printed message. A JsonField refers to its
 * value without copying it, so the document must outlive the fields taken from it.
 */
#include "json_reader.h"

#include <algorithm>

#include "json_lines.h"
#include "suggest.h"

namespace tools {

using nlohmann::json;

void RefuseAt(const std::string& pointer, const std::string& message) { throw JsonRefusal{pointer, message}; }

std::string LocatedText(const std::string& file, int line, int column, const std::string& field,
                        const std::string& message, bool warning) {
  std::string text = file;
  if (line > 0) {
    text += ":" + std::to_string(line);
    if (column > 0) text += ":" + std::to_string(column);
  }
  text += ": ";
  if (warning) text += "warning: ";
  if (!field.empty()) text += field + ": ";
  return text + message;
}

namespace {

// Writes the value as dump() does, but stops once `out` holds more than `limit`
// characters: a deeply nested value then costs a bounded depth, not a stack
// overflow (each level writes a bracket before it descends).
void DumpPrefix(const json& value, std::string& out, std::size_t limit) {
  if (out.size() > limit) return;
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size() && out.size() <= limit; ++i) {
      if (i > 0) out += ',';
      DumpPrefix(value[i], out, limit);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
      if (!first) out += ',';
      first = false;
      out += json(it.key()).dump() + ':';
      DumpPrefix(it.value(), out, limit);
    }
    out += '}';
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string QuotedValue(const json& value) {
  std::string text;
  DumpPrefix(value, text, 40);
  // DumpPrefix stops only past 40 characters, so a text over 40 is one that was cut or is too
  // long; 37 characters and the three dots make 40 again.
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

const char* KindName(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "true/false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number with a fraction";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "something else";
  }
}

// A missing key throws the library's own exception, not a JsonRefusal, so check Has first.
JsonField JsonField::At(const char* key) const { return JsonField(value_.at(key), Child(key), shown_); }

JsonField JsonField::Item(std::size_t index) const {
  return JsonField(value_.at(index), JsonLines::Child(pointer_, index), shown_);
}

std::string JsonField::Child(const std::string& key) const { return JsonLines::Child(pointer_, key); }

std::string JsonField::Shown() const {
  return shown_ == Shown::Value ? "got " + QuotedValue(value_) : std::string("found ") + KindName(value_);
}

void JsonField::Expected(const std::string& what) const { RefuseAt(pointer_, "expected " + what + ", " + Shown()); }

void JsonField::ExpectObject(const std::vector<std::string>& allowed, const std::string& what) const {
  ExpectObject(allowed, {}, what);
}

void JsonField::ExpectObject(const std::vector<std::string>& listed, const std::vector<std::string>& alsoTaken,
                             const std::string& what) const {
  if (!value_.is_object()) Expected("an object");
  // nlohmann's default object keeps its keys sorted: with "z" and "a" both unknown, "a" is the one
  // refused, whatever their order in the source. Missing fields are not checked here.
  for (auto it = value_.begin(); it != value_.end(); ++it) {
    if (std::find(listed.begin(), listed.end(), it.key()) != listed.end() ||
        std::find(alsoTaken.begin(), alsoTaken.end(), it.key()) != alsoTaken.end())
      continue;
    RefuseAt(Child(it.key()), "unknown field \"" + it.key() + "\"" + DidYouMean(it.key(), listed) + " (" + what +
                                  " takes " + QuotedList(listed) + ")");
  }
}

}  // namespace tools
