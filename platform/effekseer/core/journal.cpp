#include "core/journal.h"

#include <cstdarg>
#include <cstdio>

#include "Effekseer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Effekseer {
namespace {

struct Seams {
  bool journalResolved = false;
  bool probeResolved = false;
  JournalSink journal = nullptr;
  FailureProbe probe = nullptr;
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
  Journal("%s failed reason=probe", operation);
  return true;
}

}  // namespace internal
}  // namespace Effekseer
