/*
 * Splits one journal line into its leading name, an object, a failed flag and key=value fields.
 * ParseJournalLine goes from word to word and remembers the field that is open, because an
 * unquoted value runs on until the next key. Field and Number then read the result, with a
 * fallback for what is absent.
 */
#include "effect_journal.h"

#include <cstdlib>

namespace player {
namespace {

// A part that starts a field: lowercase letters or '_', then '='.
std::size_t KeyLength(const std::string& line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '_')) ++end;
  return end > at && end < line.size() && line[end] == '=' ? end - at : 0;
}

}  // namespace

std::string JournalLine::Field(const std::string& key) const {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

// The whole text has to be a number: "3" gives 3, while "3x" or a missing field gives `otherwise`.
long long JournalLine::Number(const std::string& key, long long otherwise) const {
  std::string text = Field(key);
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  return text.empty() || *end != '\0' ? otherwise : value;
}

JournalLine ParseJournalLine(const std::string& line) {
  JournalLine parsed;
  std::size_t at = line.find(' ');
  parsed.what = line.substr(0, at);
  std::string* value = nullptr;  // the field the running text belongs to
  while (at != std::string::npos && at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    if (std::size_t key = KeyLength(line, at)) {
      value = &parsed.fields[line.substr(at, key)];
      at += key + 1;
      if (at < line.size() && line[at] == '"') {
        std::size_t close = line.find('"', at + 1);
        *value = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        at = close == std::string::npos ? std::string::npos : close + 1;
        // A closing quote ends the field, so the words after it are read as parts of the line
        // again.
        value = nullptr;
        continue;
      }
    }
    std::size_t end = line.find(' ', at);
    std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // While a field is open, even "failed" or an "@" word belongs to it: "reason=load failed
    // live=3" gives the reason "load failed" and leaves the flag alone.
    if (value) {
      if (!value->empty()) *value += ' ';
      *value += part;
    } else if (part.size() > 1 && part[0] == '@' && parsed.object.empty()) {
      parsed.object = part.substr(1);
    } else if (part == "failed") {
      parsed.failed = true;
    }
    at = end;
  }
  return parsed;
}

}  // namespace player
