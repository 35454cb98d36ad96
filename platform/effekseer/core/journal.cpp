/*
 * Carries effect events out to the host as text lines and as structured records, and lets the host
 * force chosen operations to fail. The three host hooks share one static state: each is looked up
 * among the running executable's exports on first use, unless a setter has already supplied it.
 * Record formats an event into a line for the journal sink, then passes the same record to the
 * record sink. ProbeFails asks the host about an operation and sends a refusal through Record.
 * Exceptions thrown by the hooks are caught here, so callers never see them.
 */
#include "core/journal.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Effekseer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Effekseer {
namespace {

// The flags keep "not looked up yet" apart from "looked up and absent". A null pointer with its
// flag set is a final answer, so a missing export costs one lookup rather than one per event.
struct Seams {
  bool journalResolved = false;
  bool probeResolved = false;
  bool recordResolved = false;
  JournalSink journal = nullptr;
  FailureProbe probe = nullptr;
  RecordSink records = nullptr;
};

Seams& seams() {
  static Seams s;
  return s;
}

// The simulated host exports the seams from its executable; a real host does not.
template <class T>
T LookUpExport(const char* name) {
#ifdef _WIN32
  HMODULE exe = GetModuleHandleW(nullptr);
  if (!exe) return nullptr;
  // A name the executable does not export yields null here, which the callers cache as an absent
  // hook.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(exe, name)));
#else
  (void)name;
  return nullptr;
#endif
}

JournalSink journalSink() {
  Seams& s = seams();
  if (!s.journalResolved) {
    s.journal = LookUpExport<JournalSink>("LumenfallEffectJournal");
    s.journalResolved = true;
  }
  return s.journal;
}

RecordSink recordSink() {
  Seams& s = seams();
  if (!s.recordResolved) {
    s.records = LookUpExport<RecordSink>("LumenfallEffectRecord");
    s.recordResolved = true;
  }
  return s.records;
}

FailureProbe failureProbe() {
  Seams& s = seams();
  if (!s.probeResolved) {
    s.probe = LookUpExport<FailureProbe>("LumenfallEffectFailure");
    s.probeResolved = true;
  }
  return s.probe;
}

}  // namespace

void SetJournalSink(JournalSink sink) {
  seams().journal = sink;
  // Marking the hook resolved stops a later lookup from replacing it. Passing null therefore
  // switches the journal off, even when the executable exports one.
  seams().journalResolved = true;
}

void SetRecordSink(RecordSink sink) {
  seams().records = sink;
  seams().recordResolved = true;
}

void SetFailureProbe(FailureProbe probe) {
  seams().probe = probe;
  seams().probeResolved = true;
}

namespace internal {

void Journal(const char* format, ...) {
  JournalSink sink = journalSink();
  if (!sink) return;
  // A fixed buffer: journaling must not allocate (it runs inside measured frames).
  char line[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut, and the line stays terminated.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The sink is the host's code; whatever it throws stays here.
  try {
    sink(line);
  } catch (...) {
  }
}

void FormatRecord(const JournalRecord& r, char* line, std::size_t size) {
  if (size == 0) return;
  // Leaves a valid empty string if no case below writes anything.
  line[0] = 0;
  std::size_t n = 0;
  auto put = [&](const char* format, auto... args) {
    if (n + 1 >= size) return;
    int wrote = std::snprintf(line + n, size - n, format, args...);
    // snprintf returns the length it wanted, not what fitted, so n is clamped to the terminator's
    // index. With size 512, a 600-character result gives n = 511, and a further put returns at
    // once.
    if (wrote > 0) n = std::min(size - 1, n + static_cast<std::size_t>(wrote));
  };
  const unsigned long object = Id(r.object);
  const char* name = JournalEventName(r.event);
  switch (r.event) {
    case JournalEvent::kManagerCreate:
      // A failed creation has no object to name, so the address is left out. The reason must be a
      // valid string whenever failed is set, because it is compared and printed.
      if (!r.failed)
        put("%s @%08lx max=%d", name, object, r.max);
      else if (std::strcmp(r.reason, "probe") == 0)
        put("%s failed reason=probe", name);
      else
        put("%s failed reason=%s max=%d", name, r.reason, r.max);
      break;
    case JournalEvent::kManagerDestroy: put("%s @%08lx", name, object); break;
    case JournalEvent::kManagerPlay:
      if (!r.failed)
        put("%s @%08lx handle=%d", name, object, r.handle);
      else if (std::strcmp(r.reason, "full") == 0)
        put("%s @%08lx failed reason=full live=%d max=%d", name, object, r.live, r.max);
      else
        put("%s @%08lx failed reason=%s", name, object, r.reason);
      break;
    case JournalEvent::kManagerCapped:
      put("%s @%08lx handle=%d made=%.0f skipped=%.0f max=%d", name, object, r.handle, r.made, r.skipped, r.max);
      break;
    case JournalEvent::kEffectCreate:
      if (!r.failed)
        put("%s @%08lx nodes=%u", name, object, static_cast<unsigned>(r.nodes));
      else if (r.path[0])
        put("%s failed reason=%s path=%s", name, r.reason, r.path);
      else
        put("%s failed reason=%s", name, r.reason);
      break;
    case JournalEvent::kEffectLoadResource:
      put("%s failed kind=%s node=%u path=\"%s\" file=\"%s\"", name, r.kind, static_cast<unsigned>(r.node), r.path,
          r.file);
      break;
    case JournalEvent::kEffectReloadResources:
      if (!r.failed)
        put("%s @%08lx", name, object);
      else if (r.path[0])
        put("%s @%08lx failed reason=%s path=%s", name, object, r.reason, r.path);
      else
        put("%s @%08lx failed reason=%s", name, object, r.reason);
      break;
    case JournalEvent::kTextureLoad:
    case JournalEvent::kModelLoad: put("%s failed file=\"%s\" reason=%s", name, r.file, r.reason); break;
    case JournalEvent::kOther:
      // With what "x" and reason "probe", a failure reads "x failed reason=probe"; without failure
      // the line is just "x".
      put("%s%s%s", r.what, r.failed ? " failed reason=" : "", r.failed ? r.reason : "");
      break;
  }
}

void Record(const JournalRecord& record) {
  JournalSink lines = journalSink();
  RecordSink records = recordSink();
  if (lines) {
    char line[512];  // a fixed buffer: journaling must not allocate (it runs inside measured frames)
    FormatRecord(record, line, sizeof line);
    try {
      lines(line);
    } catch (...) {
    }
  }
  // Events of kind kOther exist as text only and never reach the record sink.
  if (records && record.event != JournalEvent::kOther) {
    try {
      records(&record);
    } catch (...) {
    }
  }
}

// A true result means the refusal has already been journaled; without a probe nothing is refused.
bool ProbeFails(const char* operation) {
  FailureProbe probe = failureProbe();
  if (!probe) return false;
  int refuses = 0;
  try {
    refuses = probe(operation);
  } catch (...) {
    refuses = 1;  // a probe that cannot answer refuses
  }
  if (refuses == 0) return false;
  JournalRecord record;
  // A refused creation of a manager or an effect is their event's record; any other
  // probed operation is a line only.
  const JournalEvent event = JournalEventNamed(operation);
  record.event =
      event == JournalEvent::kManagerCreate || event == JournalEvent::kEffectCreate ? event : JournalEvent::kOther;
  record.what = operation;
  record.failed = true;
  record.reason = "probe";
  Record(record);
  return true;
}

}  // namespace internal
}  // namespace Effekseer
