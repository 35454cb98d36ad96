/*
 * Builds JournalEntry values by two routes: EntryOf copies a typed record, while EntryOfLine has
 * ParseJournalLine cut a text line into parts and reads them through Field and Number. Fields
 * missing from a line get the defaults of a fresh JournalEntry, so both routes give comparable
 * entries.
 */
#include "effect_journal.h"

#include <cstdio>
#include <cstdlib>

namespace player {
namespace {

// A part that starts a field: lowercase letters or '_', then '='.
std::size_t KeyLength(const std::string& line, std::size_t at) {
  // At the start of "reason=full" this gives 6; "Max=3" and "=3" give 0 and so count as plain
  // text.
  std::size_t end = at;
  while (end < line.size() && ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '_')) ++end;
  return end > at && end < line.size() && line[end] == '=' ? end - at : 0;
}

}  // namespace

std::string JournalLine::Field(const std::string& key) const {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

long long JournalLine::Number(const std::string& key, long long otherwise) const {
  std::string text = Field(key);
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The empty test is needed because strtoll reads "" as 0 with nothing left over; "3x" leaves the
  // x and so gives otherwise.
  return text.empty() || *end != '\0' ? otherwise : value;
}

JournalEntry EntryOf(const Effekseer::JournalRecord& record) {
  JournalEntry entry;
  entry.event = record.event;
  entry.what = record.what ? record.what : "";
  if (record.object) {
    char id[16];
    // Padded to eight digits, so 0x42a0b0 gives "0042a0b0", as a text line has it after the '@'.
    std::snprintf(id, sizeof id, "%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(record.object)));
    entry.object = id;
  }
  entry.failed = record.failed;
  entry.reason = record.reason ? record.reason : "";
  entry.kind = record.kind ? record.kind : "";
  entry.path = record.path ? record.path : "";
  entry.file = record.file ? record.file : "";
  entry.handle = record.handle;
  entry.live = record.live;
  entry.max = record.max;
  entry.node = record.node;
  entry.nodes = record.nodes;
  entry.made = record.made;
  entry.skipped = record.skipped;
  return entry;
}

JournalEntry EntryOfLine(const std::string& text) {
  const JournalLine line = ParseJournalLine(text);
  JournalEntry entry;
  entry.event = Effekseer::JournalEventNamed(line.what.c_str());
  entry.what = line.what;
  entry.object = line.object;
  entry.failed = line.failed;
  entry.reason = line.Field("reason");
  entry.kind = line.Field("kind");
  entry.path = line.Field("path");
  entry.file = line.Field("file");
  entry.handle = line.Number("handle");
  entry.live = line.Number("live", 0);
  entry.max = line.Number("max", 0);
  entry.node = line.Number("node", 0);
  entry.nodes = line.Number("nodes", 0);
  entry.made = static_cast<double>(line.Number("made", 0));
  entry.skipped = static_cast<double>(line.Number("skipped", 0));
  return entry;
}

JournalLine ParseJournalLine(const std::string& line) {
  JournalLine parsed;
  // In a line of one word this is npos: what takes the whole line and the loop is skipped.
  std::size_t at = line.find(' ');
  parsed.what = line.substr(0, at);
  // Entries of a std::map stay in place as others are added, so the pointer holds.
  std::string* value = nullptr;  // the field the running text belongs to
  while (at != std::string::npos && at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    if (std::size_t key = KeyLength(line, at)) {
      value = &parsed.fields[line.substr(at, key)];
      at += key + 1;
      if (at < line.size() && line[at] == '"') {
        // Without a closing quote the value takes the rest of the line and the loop ends.
        std::size_t close = line.find('"', at + 1);
        *value = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        at = close == std::string::npos ? std::string::npos : close + 1;
        // The quote closes the value, so a "failed" after it is the flag again, not more text.
        value = nullptr;
        continue;
      }
    }
    // "reason=pool is full max=3" adds three words to one value, rejoined with single spaces,
    // until max= opens the next.
    std::size_t end = line.find(' ', at);
    std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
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
