/*
 * Swaps one pointer in a loaded module's import address table for a recording routine, and puts
 * the old pointer back on destruction. Install finds the slot by walking the module's import
 * directory, saves its value and adds the catcher to a process-wide list. MessageBoxW's signature
 * has no room for an object pointer, so Caught reaches its catcher through the end of that list. A
 * catcher must be destroyed while its module is still loaded, because the destructor writes into
 * the module's memory.
 */
#include "runtime_message_box.h"

#include <cstring>

namespace simhost {

namespace {
// The catchers installed now; the most recent one records (one host at a time).
std::vector<MessageBoxCatcher*>& Installed() {
  static std::vector<MessageBoxCatcher*> catchers;
  return catchers;
}

bool WriteSlot(void** slot, void* value) {
  DWORD protection;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) return false;
  *slot = value;
  // VirtualProtect fails when its last argument is null, so the restoring call needs a variable
  // too.
  DWORD unused;
  VirtualProtect(slot, sizeof(void*), protection, &unused);
  return true;
}

// The module's import address table entry of user32!MessageBoxW, or null.
void** FindImport(HMODULE module) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress) return nullptr;
  for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); descriptor->Name;
       ++descriptor) {
    if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), "user32.dll") != 0) continue;
    // The two thunk arrays run in parallel: entry i of one names the function whose address is in
    // entry i of the other. The loader overwrites FirstThunk with addresses, so names come from
    // OriginalFirstThunk where the module has one.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk));
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "MessageBoxW") == 0)
        return reinterpret_cast<void**>(&addresses->u1.Function);
    }
  }
  return nullptr;
}
}  // namespace

bool MessageBoxCatcher::Install(HMODULE module, std::string* error) {
  if (slot_) {
    if (error) *error = "the catcher is installed already";
    return false;
  }
  void** slot = module ? FindImport(module) : nullptr;
  if (!slot) {
    if (error) *error = "the module does not import MessageBoxW from user32.dll";
    return false;
  }
  void* original = *slot;
  if (!WriteSlot(slot, reinterpret_cast<void*>(&MessageBoxCatcher::Caught))) {
    if (error) *error = "the module's import table cannot be written";
    return false;
  }
  slot_ = slot;
  original_ = original;
  Installed().push_back(this);
  return true;
}

MessageBoxCatcher::~MessageBoxCatcher() {
  if (!slot_) return;
  WriteSlot(slot_, original_);
  auto& catchers = Installed();
  for (std::size_t i = 0; i < catchers.size(); ++i)
    if (catchers[i] == this) {
      catchers.erase(catchers.begin() + static_cast<long>(i));
      break;
    }
}

int WINAPI MessageBoxCatcher::Caught(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  // A null text or caption is recorded as an empty string, since a std::wstring cannot be built
  // from null.
  if (!Installed().empty())
    Installed().back()->records_.push_back({owner, text ? text : L"", caption ? caption : L"", flags});
  return IDOK;
}

}  // namespace simhost
