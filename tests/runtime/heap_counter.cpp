/*
 * Redirects a loaded module's imports of malloc, calloc and realloc to wrappers that raise one
 * shared counter and then call the function the import pointed at before. Install finds the import
 * slots by name, saves each pointer and zeroes the counter; Uninstall writes the saved pointers
 * back. Calls that bypass that module's import table are not counted. The table holds one slot per
 * name, so one module is patched at a time, and Uninstall must come before the next Install.
 */
#include "heap_counter.h"

#include <cstdlib>
#include <cstring>

namespace lumenfall_test {
namespace {

volatile long gCount = 0;

void* (*gMalloc)(std::size_t) = nullptr;
void* (*gCalloc)(std::size_t, std::size_t) = nullptr;
void* (*gRealloc)(void*, std::size_t) = nullptr;

void* CountingMalloc(std::size_t size) { InterlockedIncrement(&gCount); return gMalloc(size); }
void* CountingCalloc(std::size_t n, std::size_t size) { InterlockedIncrement(&gCount); return gCalloc(n, size); }
void* CountingRealloc(void* p, std::size_t size) { InterlockedIncrement(&gCount); return gRealloc(p, size); }

struct Patch {
  const char* name;
  void* replacement;
  void** original;
  void** slot = nullptr;
};
Patch gPatches[] = {
    {"malloc", reinterpret_cast<void*>(&CountingMalloc), reinterpret_cast<void**>(&gMalloc)},
    {"calloc", reinterpret_cast<void*>(&CountingCalloc), reinterpret_cast<void**>(&gCalloc)},
    {"realloc", reinterpret_cast<void*>(&CountingRealloc), reinterpret_cast<void**>(&gRealloc)},
};

// Import slots may lie in read-only pages, so the page is made writable for the store and then
// gets its former protection back.
void Write(void** slot, void* value) {
  DWORD old;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

}  // namespace

bool HeapCounter::Install(HMODULE module) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  bool any = false;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    // The loader overwrites FirstThunk with addresses, so the names are read from
    // OriginalFirstThunk where there is one; both arrays run in step.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (Patch& p : gPatches) {
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), p.name) != 0 || p.slot) continue;
        // The old pointer must be saved before the slot is replaced, or a wrapper could run with
        // nothing to call.
        p.slot = reinterpret_cast<void**>(&slots->u1.Function);
        *p.original = *p.slot;
        Write(p.slot, p.replacement);
        any = true;
      }
    }
  }
  gCount = 0;
  return any;
}

void HeapCounter::Uninstall() {
  for (Patch& p : gPatches) {
    if (!p.slot) continue;
    Write(p.slot, *p.original);
    p.slot = nullptr;
  }
}

long HeapCounter::Count() { return gCount; }

}  // namespace lumenfall_test
