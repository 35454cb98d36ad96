// Counts the heap allocations a loaded module makes, by redirecting its imports of
// the C runtime's allocation functions (operator new and the effect runtime's
// containers all end in them).
#pragma once

#include <windows.h>

#include <cstddef>

namespace lumenfall_test {

class HeapCounter {
 public:
  // Patches the module's imports; false when none of them was found.
  static bool Install(HMODULE module);
  static void Uninstall();
  static long Count();  // allocations since Install
};

}  // namespace lumenfall_test
