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
  line[0] = 0;
  std::size_t n = 0;
  auto put = [&](const char* format, auto... args) {
    if (n + 1 >= size) return;
    int wrote = std::snprintf(line + n, size - n, format, args...);
    if (wrote > 0) n = std::min(size - 1, n + static_cast<std::size_t>(wrote));
  };
  const unsigned long object = Id(r.object);
  switch (r.event) {
    case JournalEvent::kManagerCreate:
      if (!r.failed)
        put("Manager::Create @%08lx max=%d", object, r.max);
      else if (std::strcmp(r.reason, "probe") == 0)
        put("Manager::Create failed reason=probe");
      else
        put("Manager::Create failed reason=%s max=%d", r.reason, r.max);
      break;
    case JournalEvent::kManagerDestroy: put("Manager::Destroy @%08lx", object); break;
    case JournalEvent::kManagerPlay:
      if (!r.failed)
        put("Manager::Play @%08lx handle=%d", object, r.handle);
      else if (std::strcmp(r.reason, "full") == 0)
        put("Manager::Play @%08lx failed reason=full live=%d max=%d", object, r.live, r.max);
      else
        put("Manager::Play @%08lx failed reason=%s", object, r.reason);
      break;
    case JournalEvent::kManagerCapped:
      put("Manager::Capped @%08lx handle=%d made=%.0f skipped=%.0f max=%d", object, r.handle, r.made, r.skipped, r.max);
      break;
    case JournalEvent::kEffectCreate:
      if (!r.failed)
        put("Effect::Create @%08lx nodes=%u", object, static_cast<unsigned>(r.nodes));
      else if (r.path[0])
        put("Effect::Create failed reason=%s path=%s", r.reason, r.path);
      else
        put("Effect::Create failed reason=%s", r.reason);
      break;
    case JournalEvent::kEffectLoadResource:
      put("Effect::LoadResource failed kind=%s node=%u path=\"%s\" file=\"%s\"", r.kind, static_cast<unsigned>(r.node),
          r.path, r.file);
      break;
    case JournalEvent::kEffectReloadResources:
      if (!r.failed)
        put("Effect::ReloadResources @%08lx", object);
      else if (r.path[0])
        put("Effect::ReloadResources @%08lx failed reason=%s path=%s", object, r.reason, r.path);
      else
        put("Effect::ReloadResources @%08lx failed reason=%s", object, r.reason);
      break;
    case JournalEvent::kResourceLoad: put("%s failed file=\"%s\" reason=%s", r.what, r.file, r.reason); break;
    case JournalEvent::kOther:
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
  if (records && record.event != JournalEvent::kOther) {
    try {
      records(&record);
    } catch (...) {
    }
  }
}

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
  record.event = std::strcmp(operation, "Manager::Create") == 0  ? JournalEvent::kManagerCreate
                 : std::strcmp(operation, "Effect::Create") == 0 ? JournalEvent::kEffectCreate
                                                                 : JournalEvent::kOther;
  record.what = operation;
  record.failed = true;
  record.reason = "probe";
  Record(record);
  return true;
}

}  // namespace internal
}  // namespace Effekseer
