// The runtime's journal and failure probe, shared by the core and the backends.
// Both are off unless a sink or probe is set (SetJournalSink, SetFailureProbe) or,
// on Windows, the main executable exports LumenfallEffectJournal /
// LumenfallEffectFailure. Line format: docs/effect-runtime.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effekseer.h"

namespace Effekseer {
namespace internal {

// Writes one journal line built like printf; nothing when no sink is present.
void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Journals one typed record: its line (FormatRecord) to the journal's sink, and the
// record itself to the record sink. What the host acts on goes this way.
void Record(const JournalRecord& record);

// A record of the manager's or another object's event, named as its row in
// EFFEKSEER_JOURNAL_EVENTS names it, the fields not given left at their defaults.
inline JournalRecord MakeRecord(JournalEvent event, const void* object = nullptr, bool failed = false,
                                const char* reason = "", std::int32_t handle = -1, std::int32_t live = 0,
                                std::int32_t max = 0, double made = 0, double skipped = 0) {
  JournalRecord r;
  r.event = event;
  r.what = JournalEventName(event);
  r.object = object;
  r.failed = failed;
  r.reason = reason;
  r.handle = handle;
  r.live = live;
  r.max = max;
  r.made = made;
  r.skipped = skipped;
  return r;
}

// A failed Effect::Create, with the path it names ("" for none).
inline JournalRecord EffectRefused(const char* reason, const char* path = "") {
  JournalRecord r = MakeRecord(JournalEvent::kEffectCreate, nullptr, true, reason);
  r.path = path;
  return r;
}

// Effect::ReloadResources of `effect`: done, or failed for `reason` (with the path
// it names, "" for none).
inline JournalRecord Reloaded(const void* effect, const char* reason = nullptr, const char* path = "") {
  JournalRecord r = MakeRecord(JournalEvent::kEffectReloadResources, effect, reason != nullptr, reason ? reason : "");
  r.path = path;
  return r;
}

// The journal line of a record, cut to `size` - 1 characters.
void FormatRecord(const JournalRecord& record, char* line, std::size_t size);

// An object's name in journal lines: its address, printed with "@%08lx".
inline unsigned long Id(const void* object) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object));
}

// True when the probe asks that the named creation fail; journals
// "<operation> failed reason=probe" in that case.
bool ProbeFails(const char* operation);

}  // namespace internal
}  // namespace Effekseer
