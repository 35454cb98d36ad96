// The runtime's journal and failure probe (core/journal.h), as the backend names
// its operations.
#pragma once

#include "core/journal.h"

namespace EffekseerRendererDX9 {
using Effekseer::internal::Journal;
inline unsigned long ObjectId(const void* object) { return Effekseer::internal::Id(object); }
inline bool CreationFails(const char* operation) { return Effekseer::internal::ProbeFails(operation); }
}  // namespace EffekseerRendererDX9
