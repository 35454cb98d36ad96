#include "Effekseer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Effekseer {
namespace {

// A host that watches for leaks (the simulated host's soak) may export
// `void LumenfallEffectObjects(int change)` from its executable: it is told +1 when
// a runtime object is made and -1 when one is destroyed, so that it can count the
// live ones across the extension's boundary. Looked up once; a real host has none.
using ObjectCountSink = void (*)(int change);

ObjectCountSink CountSink() {
#ifdef _WIN32
  static const ObjectCountSink sink = [] {
    HMODULE exe = GetModuleHandleW(nullptr);
    return exe ? reinterpret_cast<ObjectCountSink>(
                     reinterpret_cast<void*>(GetProcAddress(exe, "LumenfallEffectObjects")))
               : nullptr;
  }();
  return sink;
#else
  return nullptr;
#endif
}

}  // namespace

ReferenceObject::ReferenceObject() {
  if (ObjectCountSink sink = CountSink()) sink(+1);
}

ReferenceObject::~ReferenceObject() {
  if (ObjectCountSink sink = CountSink()) sink(-1);
}

int ReferenceObject::AddRef() { return ++count_; }

int ReferenceObject::Release() {
  int left = --count_;
  if (left == 0) delete this;
  return left;
}

}  // namespace Effekseer
