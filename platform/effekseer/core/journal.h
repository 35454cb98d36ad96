// The runtime's journal and failure probe, shared by the core and the backends.
// Both are off unless a sink or probe is set (SetJournalSink, SetFailureProbe) or,
// on Windows, the main executable exports LumenfallEffectJournal /
// LumenfallEffectFailure. Line format: docs/effect-runtime.md.
#pragma once

#include <cstdint>

namespace Effekseer {
namespace internal {

// Writes one journal line built like printf; nothing when no sink is present.
void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An object's name in journal lines: its address, printed with "@%08lx".
inline unsigned long Id(const void* object) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object));
}

// True when the probe asks that the named creation fail; journals
// "<operation> failed reason=probe" in that case.
bool ProbeFails(const char* operation);

}  // namespace internal
}  // namespace Effekseer
