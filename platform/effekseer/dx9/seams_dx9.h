// The runtime's journal and failure probe as the backend uses them. They belong
// to the core (core/journal.h); the backend only names its operations.
#pragma once

#include <cstdint>

namespace Effekseer {
namespace internal {
void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ProbeFails(const char* operation);
}  // namespace internal
}  // namespace Effekseer

namespace EffekseerRendererDX9 {
using Effekseer::internal::Journal;
// An object's name in journal lines, printed with "@%08lx".
inline unsigned long ObjectId(const void* object) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object));
}
inline bool CreationFails(const char* operation) { return Effekseer::internal::ProbeFails(operation); }
}  // namespace EffekseerRendererDX9
