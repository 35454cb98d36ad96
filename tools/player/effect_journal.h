// The journal the effect runtime inside the extension writes for a host that asks
// for it (docs/effect-runtime.md), one line per call, split into its parts, so that
// the player can tell a user why an action did nothing.
#pragma once

#include <map>

#include "Effekseer.h"
#include <string>

namespace player {

// "Manager::Play @0042a0b0 failed reason=full live=3 max=3"
struct JournalLine {
  std::string what;    // "Manager::Play"
  std::string object;  // "0042a0b0"; "" when the line names none
  bool failed = false;
  // key=value parts. A value runs to the next key= part, so a reason or an unquoted
  // path may hold spaces; a quoted value ("...") is taken as written, quotes left out.
  std::map<std::string, std::string> fields;

  std::string Field(const std::string& key) const;
  long long Number(const std::string& key, long long otherwise = -1) const;
};

JournalLine ParseJournalLine(const std::string& line);

// One typed record of the journal (Effekseer::JournalRecord), kept past the call
// that handed it over. The player's diagnosis reacts to these, never to the text.
struct JournalEntry {
  Effekseer::JournalEvent event = Effekseer::JournalEvent::kOther;
  std::string what;    // "Manager::Play"
  std::string object;  // "0042a0b0"; "" when the record names none
  bool failed = false;
  std::string reason, kind, path, file;
  long long handle = -1, live = 0, max = 0, node = 0, nodes = 0;
  double made = 0, skipped = 0;
};

JournalEntry EntryOf(const Effekseer::JournalRecord& record);

// The record a journal line kept as text stands for (a test's lines, a saved
// journal): the event whose row names the line's start (EFFEKSEER_JOURNAL_EVENTS),
// its fields by their keys.
JournalEntry EntryOfLine(const std::string& line);

}  // namespace player
